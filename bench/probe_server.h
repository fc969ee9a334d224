#pragma once

#include <string>

// The probe devices, one six-channel null sink "zp_probe" whose monitor records everything on one clock: the source
// "zp_probe_mic" hears channels 0-1, the sink "zp_probe_out" lands on channels 2-3 and the sink "zp_probe_cable" (the
// virtual cable the engine finds; the server's own cable is unloaded) on 4-5. True when all were loaded.
bool loadProbe();

// The index of the first module whose line in the server's short module list contains `needle`, or -1.
int moduleWith(const std::string& needle);
