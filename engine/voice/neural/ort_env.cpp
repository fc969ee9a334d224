#include "voice/neural/ort_env.h"

#include <cstdlib>

#include "voice/neural/rvc_log.h"

namespace {
constexpr uint32_t kOrtApiVersion = 19;
}  // namespace

const OrtApi* ortApi() {
  static const OrtApi* const api = [] {
    const OrtApi* table = OrtGetApiBase()->GetApi(kOrtApiVersion);
    if (table == nullptr) {
      rvcLog("[rvc] FATAL: ORT-API-Version %u nicht in dieser libonnxruntime.so", kOrtApiVersion);
      std::exit(3);
    }
    return table;
  }();
  return api;
}

OrtEnv* ortEnv() {
  static OrtEnv* const env = [] {
    // Without this the runtime writes usage-data files under the temporary and cache folders and contacts a
    // collector on the network once the first environment exists.
    ::setenv("ORT_DISABLE_TELEMETRY", "1", 1);
    OrtEnv* created = nullptr;
    ortStatusText(ortApi()->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "zp-rvc", &created));
    return created;
  }();
  return env;
}

const OrtMemoryInfo* cpuMemInfo() {
  static OrtMemoryInfo* const info = [] {
    OrtMemoryInfo* created = nullptr;
    ortStatusText(ortApi()->CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &created));
    return created;
  }();
  return info;
}

std::string ortStatusText(OrtStatus* status) {
  if (status == nullptr) return {};
  const OrtApi* api = ortApi();
  std::string text = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return text;
}
