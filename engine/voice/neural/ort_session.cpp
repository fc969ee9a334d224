/*
 * Creates an inference session for a model file and records its input and output names. Loading
 * tries DirectML first unless the preference is "cpu", and falls back to the CPU when either the
 * registration or the session creation fails. The names are then read once into strings, and the
 * pointer lists that ortRun indexes refer to those strings. Failed DirectML attempts are logged;
 * only a failed CPU session makes the load fail.
 */
#include "voice/neural/ort_session.h"

#include <cstdlib>
#include <new>
#include <thread>

#include "voice/neural/cpu_cores.h"
#include "voice/neural/ort_env.h"
#include "voice/neural/ort_thread_count.h"
#include "voice/neural/rvc_log.h"

namespace {
constexpr int kAllOptimizations = 99;

using NameGetter = OrtStatus* (*)(const OrtSession*, size_t, OrtAllocator*, char**);

// Appends one entry per position, an empty one where no name came back, so that indices keep
// matching the model's order. The runtime allocates each name, so it is copied and handed back to
// the same allocator.
void readNames(OrtSession* session, size_t count, NameGetter getName, std::vector<std::string>& names) {
  const OrtApi* api = ortApi();
  OrtAllocator* allocator = nullptr;
  ortStatusText(api->GetAllocatorWithDefaultOptions(&allocator));
  for (size_t i = 0; i < count; i++) {
    char* name = nullptr;
    ortStatusText(getName(session, i, allocator, &name));
    names.emplace_back(name != nullptr ? name : "");
    if (name != nullptr) ortStatusText(api->AllocatorFree(allocator, name));
  }
}
}  // namespace

OrtSessionImpl::~OrtSessionImpl() {
  if (session != nullptr) ortApi()->ReleaseSession(session);
}

// On true the caller owns *out and must release it. False is possible only with useDml; the
// options are then already released and *out is untouched.
bool OrtSessionImpl::makeOptions(OrtSessionOptions** out, bool useDml) {
  const OrtApi* api = ortApi();
  OrtSessionOptions* options = nullptr;
  // Creating options fails only when memory runs out.
  if (OrtStatus* status = api->CreateSessionOptions(&options); status != nullptr || options == nullptr) {
    // Called to release the status; its text is not used.
    ortStatusText(status);
    throw std::bad_alloc();
  }
  ortStatusText(api->SetSessionGraphOptimizationLevel(options, static_cast<GraphOptimizationLevel>(kAllOptimizations)));
  ortStatusText(api->SetSessionExecutionMode(options, ORT_SEQUENTIAL));
  const int threads =
      intraOpThreadCount(physicalCoreCount(), std::thread::hardware_concurrency(), std::getenv("ZP_ORT_THREADS"));
  ortStatusText(api->SetIntraOpNumThreads(options, threads));
  // Sequential execution runs one node at a time, so more threads between nodes would have nothing
  // to do.
  ortStatusText(api->SetInterOpNumThreads(options, 1));
  if (useDml) {
    // Through the generic provider call: a runtime without DirectML answers with its own message.
    const char* keys[] = {"device_id"};
    const char* values[] = {"0"};
    OrtStatus* status = api->SessionOptionsAppendExecutionProvider(options, "DML", keys, values, 1);
    if (status != nullptr) {
      rvcLog("[rvc] DML-Registrierung fehlgeschlagen: %s", ortStatusText(status).c_str());
      api->ReleaseSessionOptions(options);
      return false;
    }
  }
  *out = options;
  return true;
}

// Expects a fresh object, because the names are appended and an existing session would skip the
// CPU branch.
bool OrtSessionImpl::load(const std::string& path, std::string& err, const std::string& preference) {
  const OrtApi* api = ortApi();
  OrtEnv* env = ortEnv();
  if (preference != "cpu") {
    OrtSessionOptions* options = nullptr;
    if (makeOptions(&options, true)) {
      OrtSession* created = nullptr;
      OrtStatus* status = api->CreateSession(env, path.c_str(), options, &created);
      // Released on success and failure alike; a created session does not need its options any
      // more.
      api->ReleaseSessionOptions(options);
      if (status == nullptr) {
        session = created;
        provider = "dml";
      } else {
        rvcLog("[rvc] DML-Session fehlgeschlagen (%s) — CPU-Fallback", ortStatusText(status).c_str());
      }
    }
  }
  // Still null in three cases: preference "cpu", DirectML not registered, or its session not
  // created.
  if (session == nullptr) {
    OrtSessionOptions* options = nullptr;
    // The result needs no check: without DirectML this returns true or throws.
    makeOptions(&options, false);
    OrtSession* created = nullptr;
    OrtStatus* status = api->CreateSession(env, path.c_str(), options, &created);
    api->ReleaseSessionOptions(options);
    if (status != nullptr) {
      err = "ORT CreateSession: " + ortStatusText(status);
      return false;
    }
    session = created;
    provider = "cpu";
  }

  size_t inputCount = 0;
  size_t outputCount = 0;
  ortStatusText(api->SessionGetInputCount(session, &inputCount));
  ortStatusText(api->SessionGetOutputCount(session, &outputCount));
  readNames(session, inputCount, api->SessionGetInputName, inputNames);
  readNames(session, outputCount, api->SessionGetOutputName, outputNames);
  // Pointers are taken only once the name vectors are complete, since growth could move the
  // strings and leave earlier pointers dangling.
  for (const std::string& name : inputNames) inputNamePtrs.push_back(name.c_str());
  for (const std::string& name : outputNames) outputNamePtrs.push_back(name.c_str());
  return true;
}
