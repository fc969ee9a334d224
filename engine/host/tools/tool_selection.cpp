#include "host/tools/tool_selection.h"

#include <cstring>
#include <initializer_list>

namespace {

struct Keyword {
  const char* word;
  int argCount;
  Tool tool;
  std::initializer_list<const char*> options;
};

// Tested in this order at each position.
const Keyword kKeywords[] = {
    {"--list", 0, Tool::kList, {}},
    {"--test", 1, Tool::kTest, {"--seconds"}},
    {"--gen-test-wav", 1, Tool::kGenTestWav, {"--seconds"}},
    {"--selftest", 1, Tool::kSelftest, {"--voice", "--out", "--model-dir"}},
    {"--selftestdsp", 3, Tool::kSelftestDsp, {}},
    {"--help", 0, Tool::kHelp, {}},
};

}  // namespace

ToolSelection selectTool(int argc, const char* const* argv) {
  ToolSelection selection;
  for (int pos = 1; pos < argc; ++pos) {
    for (const Keyword& keyword : kKeywords) {
      if (std::strcmp(argv[pos], keyword.word) != 0 || pos + keyword.argCount >= argc) continue;
      selection.tool = keyword.tool;
      selection.args.assign(argv + pos + 1, argv + pos + 1 + keyword.argCount);
      // The argument right after the keyword is never an option, and an option in the last position has no value.
      for (int i = pos + 2; i <= argc - 2; ++i) {
        for (const char* option : keyword.options) {
          if (std::strcmp(argv[i], option) == 0) selection.options[option] = argv[i + 1];
        }
      }
      return selection;
    }
  }
  return selection;
}
