/*
 * Maps the selected tool to its function and passes on its exit code.
 */
#include "host/tools/tools.h"

int runTool(const ToolSelection& selection) {
  switch (selection.tool) {
    case Tool::kList:
      return runListTool();
    case Tool::kHelp:
      return runHelpTool();
    case Tool::kTest:
      return runLiveTestTool(selection);
    case Tool::kGenTestWav:
      return runGenTestWavTool(selection);
    case Tool::kSelftest:
      return runSelftestTool(selection);
    case Tool::kSelftestDsp:
      return runSelftestDspTool(selection);
    // main handles protocol mode itself; if it arrives here, nothing runs and 0 is returned.
    case Tool::kProtocol:
      break;
  }
  return 0;
}
