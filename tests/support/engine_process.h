#pragma once

#include <sys/types.h>

#include <map>
#include <string>

// The engine program run as a child with piped standard input and output, as the desktop shell runs it.
// Its standard error goes to this process's. One thread.
class EngineProcess {
 public:
  // Starts `program` with the environment of this process changed by `env` (an empty value removes the variable).
  explicit EngineProcess(const std::string& program, const std::map<std::string, std::string>& env = {});
  // Kills the child when it still runs and reaps it.
  ~EngineProcess();

  EngineProcess(const EngineProcess&) = delete;
  EngineProcess& operator=(const EngineProcess&) = delete;

  // Writes `bytes` to the child's input unchanged.
  void send(const std::string& bytes);
  // The next line of the child's output without its line feed; "" with `eof` set when the output ended.
  std::string readLine(bool* eof = nullptr);
  // Sends `line` and a line feed and returns the reply line.
  std::string request(const std::string& line);
  // Everything the child still writes until it closes its output.
  std::string readRest();
  // Closes the child's input.
  void closeInput();
  // Closes the reading end of the child's output, so its later writes fail.
  void closeOutput();
  // Waits for the child to end; its exit code, or -1 when it did not exit normally.
  int wait();

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
};

// Path of the engine program under test.
std::string enginePath();
