#pragma once

#include <onnxruntime_c_api.h>

#include <string>
#include <vector>

// One loaded model with its input and output names. Always held by shared pointers (one model may serve several
// converters); never copied. Loaded on the loading thread, then only read; runs may come from several threads.
class OrtSessionImpl {
 public:
  OrtSessionImpl() = default;
  OrtSessionImpl(const OrtSessionImpl&) = delete;
  OrtSessionImpl& operator=(const OrtSessionImpl&) = delete;
  ~OrtSessionImpl();

  // Session options: all graph optimisations, sequential execution, intra-op threads by the core rule and
  // ZP_ORT_THREADS, one inter-op thread; with useDml the DirectML provider on device 0. False (logged, nothing
  // written to out) when DirectML cannot be registered.
  static bool makeOptions(OrtSessionOptions** out, bool useDml);

  // Loads the model at path (UTF-8): unless preference is "cpu", DirectML first, then the CPU. False with err
  // "ORT CreateSession: …" when the CPU session fails too. Called once per object.
  bool load(const std::string& path, std::string& err, const std::string& preference);

  OrtSession* session = nullptr;
  std::string provider = "cpu";          // "dml" or "cpu"
  std::vector<std::string> inputNames;   // in the model's input order
  std::vector<std::string> outputNames;  // in the model's output order
  std::vector<const char*> inputNamePtrs;
  std::vector<const char*> outputNamePtrs;
};
