#pragma once

#include <string>

// The user's model folder: $XDG_DATA_HOME/zirpomat/models, with ~/.local/share when that variable is unset, empty or
// relative. Reads the environment; allocates.
std::string userModelDir();

// Folder of the voice models: ZP_MODEL_DIR when set and not empty, else userModelDir(). Reads the environment.
std::string defaultVoiceModelDir();

// Folder searched for the base models after the model folder: ZP_BASE_MODEL_DIR when set and not empty, else
// userModelDir(). Reads the environment.
std::string defaultBaseModelDir();
