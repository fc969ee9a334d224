#pragma once
// Rules on device names, shared by the engine and the shell so that both agree on which device is the cable.
#include <string>

// A copy of `text` with exactly the bytes A to Z lowered.
std::string lower(const std::string& text);

// Whether an output device of this friendly name is the virtual cable: its name holds "cable input", or both
// "vb-audio" and "cable", in any letter case.
bool zpIsCableName(const std::string& name);
