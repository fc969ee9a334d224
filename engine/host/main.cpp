#include <csignal>

#include "host/protocol_mode.h"
#include "host/tools.h"

int main(int argc, char** argv) {
  // A write to a closed pipe must be an error result, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  const ToolSelection selection = selectTool(argc, argv);
  if (selection.tool != Tool::kProtocol) return runTool(selection);
  return runProtocolMode();
}
