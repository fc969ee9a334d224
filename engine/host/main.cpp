#include <csignal>

#include "host/protocol/protocol_mode.h"
#include "host/tools/tools.h"

int main(int argc, char** argv) {
  // A write to a closed pipe must be an error result, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  const ToolSelection selection = selectTool(argc, argv);
  if (selection.tool != Tool::kProtocol) return runTool(selection);
  return runProtocolMode();
}
