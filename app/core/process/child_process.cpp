#include "core/process/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <utility>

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

// File actions that leave a child only the standard streams: GLib and WebKit open descriptors without close-on-exec,
// and none of them is the child's business. Each redirection makes its first descriptor the child's second one.
class StandardStreamsOnly {
 public:
  explicit StandardStreamsOnly(std::initializer_list<std::pair<int, int>> redirections = {}) {
    posix_spawn_file_actions_init(&actions_);
    for (const auto& [fd, target] : redirections) posix_spawn_file_actions_adddup2(&actions_, fd, target);
    posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
  }
  ~StandardStreamsOnly() { posix_spawn_file_actions_destroy(&actions_); }
  StandardStreamsOnly(const StandardStreamsOnly&) = delete;
  StandardStreamsOnly& operator=(const StandardStreamsOnly&) = delete;
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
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
  // Only the shell's end: a child that stops reading must not be able to hold a write for ever.
  if (::fcntl(input_write.get(), F_SETFL, O_NONBLOCK) != 0) {
    error = system_text(errno);
    return false;
  }
  if (::pipe2(output_pipe, O_CLOEXEC) != 0) {
    error = system_text(errno);
    return false;
  }
  UniqueFd output_read(output_pipe[0]), output_write(output_pipe[1]);

  const StandardStreamsOnly actions({{input_read.get(), STDIN_FILENO}, {output_write.get(), STDOUT_FILENO}});
  CleanSignalAttributes attributes;
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int status = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv, environ);
  if (status != 0) {
    error = system_text(status);
    return false;
  }
  child.pid = pid;
  child.input = std::move(input_write);
  child.output = std::move(output_read);
  return true;
}

void kill_child(pid_t pid) {
  if (pid > 0) ::kill(pid, SIGKILL);
}

void kill_and_wait(pid_t pid) {
  if (pid <= 0) return;
  kill_child(pid);
  wait_for(pid);
}

bool spawn_detached(const std::vector<std::string>& argv, std::string& error) {
  std::vector<char*> words;
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  const StandardStreamsOnly actions;
  CleanSignalAttributes attributes;
  pid_t pid = -1;
  const int status = ::posix_spawnp(&pid, words[0], actions.get(), attributes.get(), words.data(), environ);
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
