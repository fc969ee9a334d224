#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace zptest {

// A program started without a shell, with its standard input from /dev/null and its standard error discarded.
// Destroying a running one stops it (SIGTERM) and waits for it.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] looked up in PATH); with `captureOutput` its standard output is a pipe read by
  // `readSome`, otherwise discarded. `running()` tells whether the start worked.
  explicit ChildProcess(const std::vector<std::string>& argv, bool captureOutput = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Reads whatever the program has written, blocking until some bytes or the end; false at the end of output.
  bool readSome(std::string& out);
  // Waits for the program to end; its exit status (-1 when it was killed or never ran).
  int wait();
  // Asks the program to end (SIGTERM) and waits for it.
  void stop();

 private:
  pid_t pid_ = -1;
  int output_ = -1;
};

// Runs `argv` to its end; its exit status, and its standard output in `output` when given.
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// The environment of this process with `changes` applied (an empty value removes the variable), as "NAME=value"
// entries sorted by name.
std::vector<std::string> changedEnvironment(const std::map<std::string, std::string>& changes);

// Pointers to `words` followed by a null, as posix_spawn takes its argv and envp; valid while `words` is unchanged.
std::vector<char*> spawnArray(std::vector<std::string>& words);

}  // namespace zptest
