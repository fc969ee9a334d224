#pragma once

#include <string>

#include "voice/dsp/dsp_params.h"

// The preset row of that exact (case-sensitive) name with found = true, else a default record with found = false.
// Pure; safe from any thread.
DspParams presetByName(const std::string& name, bool& found);

// The JSON array of the fourteen preset names offered to clients (all but "bypass"), without spaces.
// Pure; safe from any thread.
std::string presetListJson();
