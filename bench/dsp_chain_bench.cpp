// Effect chain per preset on 480-frame stereo blocks at 48 kHz (10 ms each), and the same pitch shift of the same
// signal in the same blocks by two established pitch-shifting libraries, for comparison.

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "voice/dsp/dsp_chain.h"
#include "voice/dsp/presets.h"

namespace {

// A frame is one sample per channel, so a block holds 960 floats.
constexpr int kFrames = 480;
constexpr int kChannels = 2;
constexpr double kSampleRate = 48000.0;
constexpr double kBlockSeconds = kFrames / kSampleRate;
// The signal is 480000 floats, a whole multiple of a block. The read position therefore wraps to
// exactly 0 and no block reaches past the end; keep this when changing the sizes.
constexpr int kSignalBlocks = 500;  // 5 s of signal, then it repeats

// Each name yields four benchmarks and one row of the closing table.
const char* const kPresets[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                                "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};

// A voiced sound: a 140 Hz tone with twelve falling harmonics and a slow vibrato, plus a little noise.
const std::vector<float>& voiceSignal() {
  // Built once, on the first call. The benchmarks fetch it before their timed loop, so the
  // synthesis is not measured.
  static const std::vector<float> signal = [] {
    std::vector<float> s(static_cast<size_t>(kSignalBlocks) * kFrames * kChannels);
    double phase = 0.0;
    uint32_t seed = 1;
    for (size_t f = 0; f < s.size() / kChannels; f++) {
      const double t = static_cast<double>(f) / kSampleRate;
      // The phase is summed up step by step, so the vibrato (137.2 to 142.8 Hz, five times a
      // second) bends the pitch without jumps. Five seconds hold 700 tone periods and 25 vibrato
      // periods, so the tone also joins up where the signal repeats.
      phase += 2.0 * std::numbers::pi * 140.0 * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / kSampleRate;
      double x = 0.0;
      // The harmonics' amplitudes add up to at most about 0.78, so with the noise the signal stays
      // within ±1.
      for (int h = 1; h <= 12; h++) x += std::sin(h * phase) * 0.25 / h;
      // Unsigned overflow wraps by definition, and the fixed seed makes the noise the same in
      // every run.
      seed = seed * 1664525u + 1013904223u;
      // The upper 24 bits divided by 2^23 lie in 0 to just under 2; less 1 and scaled, the noise
      // lies between -0.01 and 0.01.
      x += 0.01 * (static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
      s[f * kChannels] = static_cast<float>(x);
      s[f * kChannels + 1] = static_cast<float>(0.8 * x);
    }
    return s;
  }();
  return signal;
}

// `found` is dropped, so a name the presets don't know is not reported here.
DspParams presetParams(const std::string& name) {
  bool found = false;
  return presetByName(name, found);
}

// Call it after the timed loop, when the iteration count is final. 1000 blocks are 10 s of audio;
// done in 0.05 s they give 0.005. The library takes CPU time for this rate, whereas the closing
// table uses real time.
void setRealTimeShare(benchmark::State& state) {
  // Seconds spent per second of audio.
  state.counters["rt_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One chain runs through all blocks, so its state carries over as in a continuous stream; set-up
// stays outside the timing.
void runChain(benchmark::State& state, const DspParams& params) {
  DspChain chain;
  chain.init(kChannels, static_cast<float>(kSampleRate));
  chain.setParams(params);
  const std::vector<float>& signal = voiceSignal();
  std::vector<float> block(kFrames * kChannels);
  size_t pos = 0;
  for (auto _ : state) {
    // process() gets a writable buffer, so each turn starts from a fresh copy of the shared
    // signal. The copy is part of the measured time.
    std::copy(signal.begin() + pos, signal.begin() + pos + block.size(), block.begin());
    chain.process(block.data(), kFrames);
    benchmark::DoNotOptimize(block.data());
    pos = (pos + block.size()) % signal.size();
  }
  setRealTimeShare(state);
}

void chainBench(benchmark::State& state, std::string preset) {
  runChain(state, presetParams(preset));
}

void pitchOnlyBench(benchmark::State& state, std::string preset) {
  DspParams p;
  // The other parameters keep their defaults, so the gap to the full chain shows what the rest of
  // the preset costs.
  p.pitchRatio = presetParams(preset).pitchRatio;
  runChain(state, p);
}

void rubberBandBench(benchmark::State& state, std::string preset) {
  const double ratio = presetParams(preset).pitchRatio;
  // The time ratio of 1.0 keeps the duration; only the pitch is scaled.
  RubberBand::RubberBandStretcher stretcher(static_cast<size_t>(kSampleRate), kChannels,
                                            RubberBand::RubberBandStretcher::OptionProcessRealTime, 1.0, ratio);
  stretcher.setMaxProcessSize(kFrames);
  const std::vector<float>& signal = voiceSignal();
  std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
  std::vector<std::vector<float>> out(kChannels, std::vector<float>(8 * kFrames));
  const float* inPtr[kChannels] = {in[0].data(), in[1].data()};
  float* outPtr[kChannels] = {out[0].data(), out[1].data()};
  size_t pos = 0;
  for (auto _ : state) {
    // Rubber Band wants one array per channel, so the interleaved signal is split first, within
    // the measured time.
    for (int f = 0; f < kFrames; f++) {
      for (int c = 0; c < kChannels; c++) in[c][f] = signal[pos + f * kChannels + c];
    }
    stretcher.process(inPtr, kFrames, false);
    int avail = stretcher.available();
    // The output of one block may be nothing at first or more than a block later. Taking all of
    // it, at most 3840 frames at a time to fit `out`, keeps it from piling up in the stretcher.
    while (avail > 0) {
      avail -= static_cast<int>(stretcher.retrieve(outPtr, std::min<size_t>(avail, 8 * kFrames)));
    }
    benchmark::DoNotOptimize(out[0].data());
    pos = (pos + kFrames * kChannels) % signal.size();
  }
  setRealTimeShare(state);
}

void soundTouchBench(benchmark::State& state, std::string preset) {
  soundtouch::SoundTouch st;
  st.setSampleRate(static_cast<unsigned>(kSampleRate));
  st.setChannels(kChannels);
  st.setPitch(presetParams(preset).pitchRatio);
  const std::vector<float>& signal = voiceSignal();
  std::vector<float> out(8 * kFrames * kChannels);
  size_t pos = 0;
  for (auto _ : state) {
    st.putSamples(signal.data() + pos, kFrames);
    // Drains until nothing is ready; each call overwrites `out`, as only the time counts.
    // SoundTouch reads interleaved samples, so no split is needed here.
    while (st.receiveSamples(out.data(), 8 * kFrames) > 0) {
    }
    benchmark::DoNotOptimize(out.data());
    pos = (pos + kFrames * kChannels) % signal.size();
  }
  setRealTimeShare(state);
}

// Keeps the console output and remembers each benchmark's time per block, for the closing table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // Aggregates such as mean or median are left out. With repetitions, the last one reported
      // overwrites the earlier ones.
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        // The accumulated time is in seconds over all iterations: 0.5 s for 100000 blocks is 5 µs
        // per block.
        microseconds[run.benchmark_name()] = run.real_accumulated_time * 1e6 / static_cast<double>(run.iterations);
      }
    }
  }
  std::map<std::string, double> microseconds;
};

}  // namespace

int main(int argc, char** argv) {
  for (const char* preset : kPresets) {
    const std::string name(preset);
    // The prefixes before the slash are the keys the closing table looks up; change them in both
    // places.
    benchmark::RegisterBenchmark(("DspChain/" + name).c_str(), chainBench, name)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("PitchOnly/" + name).c_str(), pitchOnlyBench, name)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("RubberBand/" + name).c_str(), rubberBandBench, name)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("SoundTouch/" + name).c_str(), soundTouchBench, name)->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n480-frame stereo blocks at 48 kHz (10 ms of audio each); times in microseconds per block\n");
  std::printf("%-9s %6s %9s %8s %9s %9s %9s %10s %10s %10s %10s\n", "preset", "ratio", "chain", "chain_rt", "pitch",
              "rubberbd", "soundtch", "chain/rb", "chain/st", "pitch/rb", "pitch/st");
  for (const char* preset : kPresets) {
    const std::string name(preset);
    const auto get = [&](const std::string& kind) {
      const auto it = reporter.microseconds.find(kind + "/" + name);
      // A benchmark that was filtered out or failed gives NaN, which carries through the ratios
      // and shows as nan in its columns.
      return it == reporter.microseconds.end() ? std::nan("") : it->second;
    };
    const double chain = get("DspChain");
    const double pitch = get("PitchOnly");
    const double rb = get("RubberBand");
    const double st = get("SoundTouch");
    // A block lasts 10000 µs, so 50 µs of chain time print as 0.500% of real time. A ratio below 1
    // means that the chain, or its pitch shift alone, took less time than the library.
    std::printf("%-9s %6.2f %9.2f %7.3f%% %9.2f %9.2f %9.2f %10.3f %10.3f %10.3f %10.3f\n", preset,
                presetParams(name).pitchRatio, chain, 100.0 * chain / (kBlockSeconds * 1e6), pitch, rb, st, chain / rb,
                chain / st, pitch / rb, pitch / st);
  }
  return 0;
}
