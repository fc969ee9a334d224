#include "core/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "core/process/system_text.h"

extern char** environ;

namespace zp::shell {
namespace {

// Spawn attributes giving the child default signal handling and an empty signal mask: the shell ignores SIGPIPE
// and its threads may block signals, neither of which a child should inherit.
class CleanSignalAttributes {
 public:
  CleanSignalAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigmask(&attributes_, &empty);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  ~CleanSignalAttributes() { posix_spawnattr_destroy(&attributes_); }
  CleanSignalAttributes(const CleanSignalAttributes&) = delete;
  CleanSignalAttributes& operator=(const CleanSignalAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

void wait_for(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool spawn_piped(const std::string& program, PipedChild& child, std::string& error) {
  int input_pipe[2];
  int output_pipe[2];
  if (::pipe2(input_pipe, O_CLOEXEC) != 0) {
    error = system_text(errno);
    return false;
  }
  UniqueFd input_read(input_pipe[0]), input_write(input_pipe[1]);
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
    error = system_text(errno);
    return false;
  }
  UniqueFd output_read(output_pipe[0]), output_write(output_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDOUT_FILENO);
  CleanSignalAttributes attributes;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, program.c_str(), &actions, attributes.get(), argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (status != 0) {
    error = system_text(status);
    return false;
  }
  child.pid = pid;
  child.input = std::move(input_write);
  child.output = std::move(output_read);
  return true;
}

void kill_and_wait(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  wait_for(pid);
}

bool spawn_detached(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  CleanSignalAttributes attributes;
  pid_t pid = -1;
  const int status = ::posix_spawnp(&pid, words[0], nullptr, attributes.get(), words.data(), environ);
  if (status != 0) {
    error = system_text(status);
    return false;
  }
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the child still runs and stays a zombie after it ends, which beats failing a
    // start that has already happened.
  }
  return true;
}

}  // namespace zp::shell
