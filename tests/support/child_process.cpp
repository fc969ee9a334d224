/*
 * Starts helper programs with posix_spawnp, optionally reads their standard output through a pipe,
 * and reaps them. runProgram shows the full path: construct, read to the end of output, then wait.
 * The two free functions at the end prepare environment entries and pointer arrays for code that
 * calls posix_spawn itself.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace zptest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool captureOutput) {
  int pipeFds[2] = {-1, -1};
  if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (captureOutput) {
    // The copy on descriptor 1 does not inherit close-on-exec, so it survives into the program
    // while both original pipe ends close there.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end: while it stayed open, readSome would block instead of
  // seeing the end of output.
  if (captureOutput) {
    ::close(pipeFds[1]);
    if (started == 0) {
      output_ = pipeFds[0];
    } else {
      ::close(pipeFds[0]);
    }
  }
  if (started == 0) pid_ = pid;
}

ChildProcess::~ChildProcess() {
  stop();
  if (output_ >= 0) ::close(output_);
}

bool ChildProcess::readSome(std::string& out) {
  if (output_ < 0) return false;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The pid may be reused once reaped; clearing it turns later stop calls and the destructor's
  // into no-ops.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  wait();
}

int runProgram(const std::vector<std::string>& argv, std::string* output) {
  ChildProcess child(argv, output != nullptr);
  if (!child.running()) return -1;
  if (output) {
    // Drained before waiting, because a program that fills the pipe would block in its write and
    // never end.
    while (child.readSome(*output)) {
    }
  }
  return child.wait();
}

std::vector<std::string> changedEnvironment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const size_t eq = entry.find('=');
    // Splits at the first '=', so "A=b=c" gives name "A" and value "b=c"; an entry without '=' is
    // dropped.
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : changes) {
    if (value.empty()) {
      vars.erase(key);
    } else {
      vars[key] = value;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [key, value] : vars) entries.push_back(key + "=" + value);
  return entries;
}

std::vector<char*> spawnArray(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace zptest
