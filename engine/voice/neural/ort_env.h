#pragma once

#include <onnxruntime_c_api.h>

#include <string>

// The API table of version 19, fetched on the first call; without it the process ends with exit code 3 after the
// FATAL line. Thread-safe; never released.
const OrtApi* ortApi();

// The one environment of all sessions (log level warning, id "zp-rvc"), created on the first call after usage-data
// collection has been switched off in the process environment. Thread-safe; never released.
OrtEnv* ortEnv();

// CPU memory description for tensors over caller memory, created on the first call. Thread-safe; never released.
const OrtMemoryInfo* cpuMemInfo();

// Text of a failed call's status, which it releases; empty for a null status.
std::string ortStatusText(OrtStatus* status);
