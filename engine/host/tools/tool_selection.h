#pragma once

#include <map>
#include <string>
#include <vector>

// What the engine program runs for its command line.
enum class Tool { kProtocol, kList, kTest, kGenTestWav, kSelftest, kSelftestDsp, kHelp };

// The chosen tool with the arguments its keyword needs and the values of its options.
struct ToolSelection {
  Tool tool = Tool::kProtocol;
  std::vector<std::string> args;               // the arguments that the keyword takes, in order
  std::map<std::string, std::string> options;  // option name → value of its last occurrence; absent when not given
};

// Chooses the tool: the first argument from the left that is a keyword followed by enough arguments; then scans the
// positions from the keyword's second following argument to the one before last for the tool's options, a later
// occurrence winning. Protocol mode when nothing hits. Pure.
ToolSelection selectTool(int argc, const char* const* argv);
