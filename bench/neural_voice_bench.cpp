// Costs of the neural voice on the stand-in models: the capture thread's block, one chunk conversion by stage, the
// work outside the three model runs, the load and the time to the first converted block. The stand-in models are
// small generated test models, not real voices: the model runs here are far cheaper than those of a real voice, so
// the figures show the pipeline's own cost around the models.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "timing_reporter.h"
#include "voice/core/polyphase_resampler.h"
#include "voice/neural/onnx_rvc_model.h"
#include "voice/neural/ort_run.h"
#include "voice/neural/rvc_converter.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kModels = ZP_STAND_IN_MODEL_DIR;
const std::string kBase = kModels + "/base";
const std::string kVoice = kModels + "/voices/voice_sine.onnx";
constexpr int kRate = 48000;
constexpr int kChannels = 2;
constexpr int kBlock = 480;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Standard error to /dev/null while the object lives: the loads log every step.
class QuietStderr {
 public:
  QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

std::unique_ptr<RvcConverter> converter() {
  QuietStderr quiet;
  auto conv = std::make_unique<RvcConverter>();
  std::string err;
  if (!conv->init(kBase, err) || !conv->loadVoice(kVoice, err)) fail(err);
  return conv;
}

std::unique_ptr<OnnxRvcModel> model() {
  QuietStderr quiet;
  auto m = std::make_unique<OnnxRvcModel>();
  m->modelDir = kBase;
  m->init(kChannels, kRate);
  std::string err;
  if (!m->load(kVoice, err)) fail(err);
  return m;
}

// A 16 kHz window of speech-like level: a 180 Hz tone with a few harmonics.
std::vector<float> window(size_t n) {
  std::vector<float> w(n);
  for (size_t i = 0; i < n; i++) {
    const double t = static_cast<double>(i) / 16000.0;
    w[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 180 * t) + 0.1 * std::sin(2 * M_PI * 360 * t) +
                              0.05 * std::sin(2 * M_PI * 540 * t));
  }
  return w;
}

std::vector<float> stereoBlock(int index) {
  std::vector<float> b(static_cast<size_t>(kBlock) * kChannels);
  for (int f = 0; f < kBlock; f++) {
    const float x =
        0.3f * std::sin(2.0f * static_cast<float>(M_PI) * 220.0f * static_cast<float>(index * kBlock + f) / kRate);
    b[2 * f] = x;
    b[2 * f + 1] = x;
  }
  return b;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

// One 1000 ms chunk through the whole converter; the stage times per chunk as counters.
void BM_ConvertChunk(benchmark::State& state) {
  auto conv = converter();
  const std::vector<float> w = window(static_cast<size_t>(conv->chunkSamples) + 960);
  std::vector<float> out;
  std::string err;
  for (auto _ : state) {
    if (!conv->convertChunk(w.data(), out, err)) state.SkipWithError(err.c_str());
  }
  const double n = static_cast<double>(conv->chunksConverted);
  state.counters["mel_ms"] = conv->melMs / n;
  state.counters["rmvpe_ms"] = conv->rmvpeMs / n;
  state.counters["decode+hubert_ms"] = conv->hubertMs / n;
  state.counters["feat+noise+voice_ms"] = conv->voiceMs / n;
}

// The three model runs alone, with the tensors one chunk feeds them.
void BM_ModelRuns(benchmark::State& state) {
  auto conv = converter();
  const int t = conv->chunkSamples / 160;
  const std::vector<float> w = window(static_cast<size_t>(conv->chunkSamples) + 960);
  std::vector<float> mel;
  const int f = conv->mel.compute(w.data(), static_cast<int>(w.size()), mel);
  const int fp = 32 * (1 + (f - 1) / 32);
  std::vector<float> pitchIn(static_cast<size_t>(128) * fp, 0.0f);
  for (int m = 0; m < 128; m++) std::copy_n(mel.data() + m * f, f, pitchIn.data() + m * fp);
  const int64_t pitchShape[] = {1, 128, fp};
  const int64_t audioShape[] = {1, static_cast<int64_t>(w.size())};
  const TensorIn pitchT{pitchIn.data(), pitchShape, 3, pitchIn.size(), 1};
  const TensorIn audioT{w.data(), audioShape, 2, w.size(), 1};
  std::vector<float> phone(static_cast<size_t>(t) * 768, 0.1f), pitchf(t, 150.0f), noise(192 * t, 0.0f);
  std::vector<int64_t> pitch(t, 60);
  const int64_t lengths = t, sid = 0;
  const int64_t phoneShape[] = {1, t, 768}, one[] = {1}, frame[] = {1, t}, noiseShape[] = {1, 192, t};
  const TensorIn voiceT[] = {{phone.data(), phoneShape, 3, phone.size(), 1},
                             {&lengths, one, 1, 1, 7},
                             {pitch.data(), frame, 2, pitch.size(), 7},
                             {pitchf.data(), frame, 2, pitchf.size(), 1},
                             {&sid, one, 1, 1, 7},
                             {noise.data(), noiseShape, 3, noise.size(), 1}};
  std::vector<float> out;
  std::vector<int64_t> shape;
  std::string err;
  for (auto _ : state) {
    bool ok = ortRun(*conv->rmvpe, &pitchT, 1, {0}, 0, out, shape, err);
    ok = ok && ortRun(*conv->hubert, &audioT, 1, {0}, 0, out, shape, err);
    ok = ok && ortRun(*conv->voice, voiceT, 6, {0, 1, 2, 3, 4, 5}, 0, out, shape, err);
    if (!ok) state.SkipWithError(err.c_str());
  }
}

// The worker's and the capture thread's resampling for one 1000 ms chunk at 48 kHz: 48000 samples in, 40000 out.
void BM_ChunkResampling(benchmark::State& state) {
  PolyphaseResampler in(kRate, 16000, 16);
  PolyphaseResampler out(40000, kRate, 12);
  std::vector<float> deviceIn(kRate, 0.1f), voiceOut(40000, 0.1f), a, b;
  a.reserve(20000);
  b.reserve(50000);
  for (auto _ : state) {
    a.clear();
    b.clear();
    for (size_t at = 0; at < deviceIn.size(); at += kBlock) in.push(deviceIn.data() + at, kBlock, a);
    out.push(voiceOut.data(), voiceOut.size(), b);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
  }
}

// OnnxRvcModel::process on the capture side, one 10 ms stereo block at 48 kHz, timed call by call while the worker
// converts beside it; blocks come ten times faster than real time.
void processFigures() {
  auto m = model();
  std::vector<double> dry, wet;
  std::vector<float> block;
  for (int i = 0; i < 3000; i++) {
    block = stereoBlock(i);
    const bool playing = m->chunksDone.load() > 0;
    const auto t0 = Clock::now();
    m->process(block.data(), kBlock);
    const double us = msSince(t0) * 1000.0;
    (playing ? wet : dry).push_back(us);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("OnnxRvcModel::process, 480 frames stereo at 48 kHz:\n");
  std::printf("  passing unchanged (%4zu blocks): median %7.2f us, 99th percentile %7.2f us\n", dry.size(),
              percentile(dry, 0.5), percentile(dry, 0.99));
  std::printf("  playing converted (%4zu blocks): median %7.2f us, 99th percentile %7.2f us\n", wet.size(),
              percentile(wet, 0.5), percentile(wet, 0.99));
}

// The load: base models (first and cached), voice session with its probe, warm-up; five loads each, medians.
void loadFigures() {
  std::vector<double> baseFirst, baseCached, voice, warmUp, whole;
  for (int i = 0; i < 5; i++) {
    QuietStderr quiet;
    std::string dir = kBase;
    for (int k = 0; k <= i; k++) dir += "/.";  // a new cache key: the base models load again
    RvcConverter conv;
    std::string err;
    auto t0 = Clock::now();
    if (!conv.init(dir, err)) fail(err);
    baseFirst.push_back(msSince(t0));
    RvcConverter again;
    t0 = Clock::now();
    if (!again.init(dir, err)) fail(err);
    baseCached.push_back(msSince(t0));
    t0 = Clock::now();
    if (!conv.loadVoice(kVoice, err)) fail(err);
    voice.push_back(msSince(t0));
    const std::vector<float> silence(static_cast<size_t>(conv.chunkSamples) + 960, 0.0f);
    std::vector<float> out;
    t0 = Clock::now();
    if (!conv.convertChunk(silence.data(), out, err)) fail(err);
    warmUp.push_back(msSince(t0));
    OnnxRvcModel m;
    m.modelDir = dir;
    m.init(kChannels, kRate);
    t0 = Clock::now();
    if (!m.load(kVoice, err)) fail(err);
    whole.push_back(msSince(t0));
  }
  std::printf("Load (medians of 5):\n");
  std::printf("  base models, first load   %8.1f ms\n", percentile(baseFirst, 0.5));
  std::printf("  base models, from cache   %8.3f ms\n", percentile(baseCached, 0.5));
  std::printf("  voice session and probe   %8.1f ms\n", percentile(voice, 0.5));
  std::printf("  warm-up conversion        %8.1f ms\n", percentile(warmUp, 0.5));
  std::printf("  OnnxRvcModel::load        %8.1f ms (base models cached)\n", percentile(whole, 0.5));
}

// Blocks at real-time pace from a fresh load until the first converted block; three runs, median.
void firstBlockFigures() {
  std::vector<double> wall, audio;
  for (int run = 0; run < 3; run++) {
    auto m = model();
    std::vector<float> block;
    const auto start = Clock::now();
    for (int i = 0;; i++) {
      std::this_thread::sleep_until(start + std::chrono::microseconds(10000LL * i));
      block = stereoBlock(i);
      const bool playing = m->chunksDone.load() > 0;
      m->process(block.data(), kBlock);
      if (playing) {
        wall.push_back(msSince(start));
        audio.push_back(10.0 * i);
        break;
      }
    }
  }
  std::printf(
      "First input to the first converted block, blocks at real-time pace (median of 3): %.1f ms wall, "
      "%.0f ms of audio fed\n",
      percentile(wall, 0.5), percentile(audio, 0.5));
}

}  // namespace

BENCHMARK(BM_ConvertChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModelRuns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkResampling)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  std::printf(
      "Neural voice on stand-in models (generated test models, not real voices; their model runs cost far "
      "less than a real voice's). Chunk 1000 ms, device 48 kHz stereo.\n\n");
  benchmark::Initialize(&argc, argv);
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double chunk = reporter.seconds("BM_ConvertChunk") * 1e3;
  const double runs = reporter.seconds("BM_ModelRuns") * 1e3;
  const double resampling = reporter.seconds("BM_ChunkResampling") * 1e3;
  std::printf("\nPer 1000 ms chunk: conversion %.2f ms, of it the three model runs %.2f ms; resampling %.2f ms\n",
              chunk, runs, resampling);
  if (chunk > 0) {
    std::printf(
        "Share of a chunk's work outside the three model runs (resampling, mel, pitch decoding, features, "
        "noise; the 10 ms crossfade is 400 multiply-adds): %.1f %%\n\n",
        100.0 * (chunk - runs + resampling) / (chunk + resampling));
  }
  processFigures();
  loadFigures();
  firstBlockFigures();
  return 0;
}
