// Cost of one ortRun on tiny stand-in models: the session layer's and the runtime's overhead per call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "voice/neural/ort_run.h"
#include "voice/neural/ort_session.h"

namespace {

// Loads one model for the "cpu" device and hands back a session that is ready to run. A failed
// load prints its reason and ends the whole program, so the benchmarks need no check of their own.
// Both call it ahead of their timed loop, which keeps load time out of the figures.
std::shared_ptr<OrtSessionImpl> load(const char* file) {
  auto session = std::make_shared<OrtSessionImpl>();
  std::string err;
  if (!session->load(std::string(ZP_STAND_IN_MODEL_DIR) + "/" + file, err, "cpu")) {
    std::fprintf(stderr, "%s\n", err.c_str());
    std::exit(1);
  }
  return session;
}

// Two inputs of four elements, one float and one int64, one output fetched.
void BM_OrtRunTiny(benchmark::State& state) {
  auto session = load("misc/two_outputs.onnx");
  const std::vector<float> a = {1.0f, 2.0f, 3.0f, 4.0f};
  const std::vector<int64_t> b = {1, 2, 3, 4};
  const std::vector<int64_t> shape = {1, 4};
  // Each entry gives data, shape, rank, element count and element type, where 7 stands beside
  // int64 data and 1 beside float. The int64 tensor comes first here.
  const TensorIn in[] = {{b.data(), shape.data(), 2, 4, 7}, {a.data(), shape.data(), 2, 4, 1}};
  const std::vector<int> index = {0, 1};
  // Declared outside the loop, so storage left in them by one call can serve the next.
  std::vector<float> out;
  std::vector<int64_t> outShape;
  std::string err;
  for (auto _ : state) {
    if (!ortRun(*session, in, 2, index, 0, out, outShape, err)) state.SkipWithError(err.c_str());
  }
}

// The voice stand-in for one default chunk (T = 100): six inputs, 40000 output samples copied out.
void BM_OrtRunVoiceSine(benchmark::State& state) {
  auto session = load("voices/voice_sine.onnx");
  const int64_t t = 100;
  // The buffer sizes must match the products of the shapes below: 1 * 100 * 768 = 76800 floats
  // here, and 1 * 192 * 100 = 19200 for the noise.
  const std::vector<float> phone(static_cast<size_t>(t) * 768, 0.0f);
  const std::vector<float> pitchf(static_cast<size_t>(t), 150.0f);
  const std::vector<float> noise(static_cast<size_t>(t) * 192, 0.0f);
  const std::vector<int64_t> lengths = {t};
  const std::vector<int64_t> pitch(static_cast<size_t>(t), 100);
  const std::vector<int64_t> sid = {0};
  const std::vector<int64_t> phoneShape = {1, t, 768};
  const std::vector<int64_t> oneShape = {1};
  const std::vector<int64_t> frameShape = {1, t};
  // Frames come last here but second in phoneShape; swapping them would keep the element count and
  // still describe a different tensor.
  const std::vector<int64_t> noiseShape = {1, 192, t};
  const TensorIn in[] = {
      {phone.data(), phoneShape.data(), 3, phone.size(), 1},
      {lengths.data(), oneShape.data(), 1, 1, 7},
      {pitch.data(), frameShape.data(), 2, pitch.size(), 7},
      {pitchf.data(), frameShape.data(), 2, pitchf.size(), 1},
      {sid.data(), oneShape.data(), 1, 1, 7},
      {noise.data(), noiseShape.data(), 3, noise.size(), 1},
  };
  const std::vector<int> index = {0, 1, 2, 3, 4, 5};
  std::vector<float> out;
  std::vector<int64_t> outShape;
  std::string err;
  for (auto _ : state) {
    if (!ortRun(*session, in, 6, index, 0, out, outShape, err)) state.SkipWithError(err.c_str());
  }
}

BENCHMARK(BM_OrtRunTiny)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrtRunVoiceSine)->Unit(benchmark::kMicrosecond);

}  // namespace

// Supplies main, which runs the two benchmarks registered above.
BENCHMARK_MAIN();
