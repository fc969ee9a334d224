#pragma once

#include "host/tools/tool_selection.h"

// The engine program's command-line tools. Each runs once on the main thread, logs through logf and returns the
// process exit code.

// Runs the selected tool; not for protocol mode.
int runTool(const ToolSelection& selection);

// Writes the device list reply to standard output; always 0.
int runListTool();
// Writes the help text to standard error; always 0.
int runHelpTool();
// Live test of the voice args[0] on the default devices for "--seconds"; 0, 2 (devices, voice) or 3 (start).
int runLiveTestTool(const ToolSelection& selection);
// Writes the synthetic test signal to args[0]; 0, or 1 for a refused duration or a failed write.
int runGenTestWavTool(const ToolSelection& selection);
// Converts the WAV file args[0] through a neural voice; 0, 2 (input), 3 (set-up, voice), 4 (chunk) or 5 (write).
int runSelftestTool(const ToolSelection& selection);
// Converts args[1] through the preset args[0] into args[2]; 0, 2 (input, preset) or 5 (write).
int runSelftestDspTool(const ToolSelection& selection);
