#pragma once

#include <map>
#include <string>
#include <vector>

// One run of the engine program as a command-line tool.
struct ToolRun {
  int exitCode = -1;  // -1 when it did not exit normally
  std::string out;    // everything written to standard output
  std::string err;    // everything written to standard error
};

// Runs the engine program with `args` (after the program name), standard input from /dev/null and the environment
// of this process changed by `env` (an empty value removes the variable); waits for its end.
ToolRun runEngineTool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});
