/*
 * Logs that this build lacks neural voices and returns 3.
 */
#include "host/logf.h"
#include "host/tools.h"

int runSelftestTool(const ToolSelection&) {
  logf("[selftest] init: neuronale Stimmen fehlen in diesem Build");
  return 3;
}
