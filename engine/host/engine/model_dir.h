#pragma once

#include <string>

// The model directory to use: ZP_MODEL_DIR when set and not empty, else $XDG_DATA_HOME/zirpomat/models (the
// XDG default ~/.local/share when that variable is unset, empty or relative). Reads the environment; main thread.
std::string defaultModelDir();
