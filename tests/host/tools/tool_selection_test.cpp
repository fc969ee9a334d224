#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/tools/tool_selection.h"

namespace {

struct Case {
  std::vector<std::string> words;  // the arguments after the program name
  Tool tool;
  std::vector<std::string> args;
  std::map<std::string, std::string> options;
};

ToolSelection select(const std::vector<std::string>& words) {
  std::vector<const char*> argv{"engine"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  return selectTool(static_cast<int>(words.size() + 1), argv.data());
}

const Case kCases[] = {
    // No keyword, or a keyword without enough arguments after it: protocol mode.
    {{}, Tool::kProtocol, {}, {}},
    {{"--seconds", "5"}, Tool::kProtocol, {}, {}},
    {{"--test"}, Tool::kProtocol, {}, {}},
    {{"--selftestdsp", "a", "b"}, Tool::kProtocol, {}, {}},
    {{"--LIST"}, Tool::kProtocol, {}, {}},
    {{"--list "}, Tool::kProtocol, {}, {}},
    // The first position that hits wins, whatever the table order.
    {{"foo", "--list"}, Tool::kList, {}, {}},
    {{"--help", "--list"}, Tool::kHelp, {}, {}},
    {{"--list", "--help"}, Tool::kList, {}, {}},
    // The arguments a keyword takes may themselves be keywords.
    {{"--selftest", "--list"}, Tool::kSelftest, {"--list"}, {}},
    {{"--test", "--list"}, Tool::kTest, {"--list"}, {}},
    {{"--selftestdsp", "--list", "b", "c"}, Tool::kSelftestDsp, {"--list", "b", "c"}, {}},
    // A keyword passed over for lack of arguments lets a later one hit.
    {{"--selftestdsp", "a", "--help"}, Tool::kHelp, {}, {}},
    {{"--test", "--gen-test-wav"}, Tool::kTest, {"--gen-test-wav"}, {}},
    {{"--gen-test-wav", "x", "--selftestdsp"}, Tool::kGenTestWav, {"x"}, {}},
    {{"--selftestdsp", "p", "in.wav", "out.wav", "extra"}, Tool::kSelftestDsp, {"p", "in.wav", "out.wav"}, {}},
    // Options: later occurrences win; one in the last position has no value.
    {{"--test", "roboter", "--seconds", "3"}, Tool::kTest, {"roboter"}, {{"--seconds", "3"}}},
    {{"--test", "roboter", "--seconds", "3", "--seconds", "5"}, Tool::kTest, {"roboter"}, {{"--seconds", "5"}}},
    {{"--test", "roboter", "--seconds"}, Tool::kTest, {"roboter"}, {}},
    {{"--test", "roboter", "--seconds", "3", "--seconds"}, Tool::kTest, {"roboter"}, {{"--seconds", "3"}}},
    // The argument right after the keyword is never an option.
    {{"--test", "--seconds", "3"}, Tool::kTest, {"--seconds"}, {}},
    {{"--gen-test-wav", "--seconds", "--seconds", "2"}, Tool::kGenTestWav, {"--seconds"}, {{"--seconds", "2"}}},
    // Options before the keyword are not scanned; the scan counts from the keyword's own position.
    {{"--seconds", "2", "--test", "v"}, Tool::kTest, {"v"}, {}},
    {{"x", "--test", "v", "--seconds", "2"}, Tool::kTest, {"v"}, {{"--seconds", "2"}}},
    // Each tool takes only its own options.
    {{"--test", "v", "--out", "o.wav"}, Tool::kTest, {"v"}, {}},
    {{"--gen-test-wav", "o.wav", "--voice", "x", "--seconds", "1.5"},
     Tool::kGenTestWav,
     {"o.wav"},
     {{"--seconds", "1.5"}}},
    {{"--selftest", "in.wav", "--seconds", "2"}, Tool::kSelftest, {"in.wav"}, {}},
    {{"--selftestdsp", "p", "in.wav", "out.wav", "--seconds", "2"}, Tool::kSelftestDsp, {"p", "in.wav", "out.wav"}, {}},
    {{"--selftest", "in.wav", "--voice", "a", "--out", "o.wav", "--model-dir", "d"},
     Tool::kSelftest,
     {"in.wav"},
     {{"--voice", "a"}, {"--out", "o.wav"}, {"--model-dir", "d"}}},
    // Every position is compared, values included: a value that is an option name is also read as that option.
    {{"--selftest", "in.wav", "--voice", "--out", "x"},
     Tool::kSelftest,
     {"in.wav"},
     {{"--voice", "--out"}, {"--out", "x"}}},
    {{"--selftest", "in.wav", "--voice", "a", "--voice", "b", "--voice"},
     Tool::kSelftest,
     {"in.wav"},
     {{"--voice", "b"}}},
};

TEST(ToolSelection, CommandLineTable) {
  for (const Case& c : kCases) {
    std::string line;
    for (const std::string& word : c.words) line += " " + word;
    SCOPED_TRACE("engine" + line);
    const ToolSelection selection = select(c.words);
    EXPECT_EQ(selection.tool, c.tool);
    EXPECT_EQ(selection.args, c.args);
    EXPECT_EQ(selection.options, c.options);
  }
}

}  // namespace
