#pragma once

// Intra-op thread count of a session: cores (4 when 0, unknown) with up to two more when the hardware has more
// threads than cores; a value of ZP_ORT_THREADS (envValue, may be null) whose leading digits are a number above 0
// replaces it. Pure.
int intraOpThreadCount(int cores, unsigned hardwareThreads, const char* envValue);
