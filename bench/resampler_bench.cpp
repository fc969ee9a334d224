// PolyphaseResampler::push against libsoxr (high quality) on the engine's two ways at 48 and 44.1 kHz: device to
// 16 kHz in 10 ms blocks, and the model's 40 kHz output to the device in 40000-sample chunks. Prints the time ratio
// and each one's stop-band level for a tone that the conversion must remove. Then, for every device rate, the memory
// of the neural voice's two resamplers and the time of one chunk's resampling (one second of device input to 16 kHz
// and the chunk's 40000 converted samples to the device rate).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <soxr.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "timing_reporter.h"
#include "voice/core/polyphase_resampler.h"

namespace {

struct Way {
  const char* name;
  int inRate;
  int outRate;
  int tapsPerPhase;
  size_t block;
  double probeHz;    // input tone outside the band that survives
  double residueHz;  // where what is left of it lands in the output
};

// 8.4 kHz lies above the new Nyquist of 8 kHz and folds to 7.6 kHz; a 19 kHz tone at 40 kHz leaves an image at
// 21 kHz, just above the old Nyquist, in the 48 kHz output.
const Way kWays[] = {
    {"48000_to_16000_block480", 48000, 16000, 16, 480, 8400.0, 7600.0},
    {"40000_to_48000_block40000", 40000, 48000, 12, 40000, 19000.0, 21000.0},
    {"44100_to_16000_block441", 44100, 16000, 16, 441, 8400.0, 7600.0},
    {"40000_to_44100_block40000", 40000, 44100, 12, 40000, 19000.0, 21000.0},
};

// The rates a user's device may run at.
const int kDeviceRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
constexpr int kConvRate = 16000;
constexpr int kVoiceRate = 40000;
constexpr size_t kChunkAtVoiceRate = 40000;  // one chunk of 1000 ms, as converted

// Heap bytes in use, by the C library's count (mapped blocks included).
size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap bytes of a resampler as the neural voice builds it: its object, filter tables and reserved history.
size_t resamplerBytes(int inRate, int outRate, int tapsPerPhase) {
  const size_t before = heapInUse();
  const auto r = std::make_unique<PolyphaseResampler>(inRate, outRate, tapsPerPhase);
  return heapInUse() - before;
}

std::vector<float> tone(double hz, int rate, size_t n) {
  std::vector<float> x(n);
  for (size_t i = 0; i < n; i++) {
    x[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return x;
}

struct SoxrDeleter {
  void operator()(soxr_t s) const { soxr_delete(s); }
};
using Soxr = std::unique_ptr<std::remove_pointer_t<soxr_t>, SoxrDeleter>;

Soxr makeSoxr(const Way& way) {
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_error_t error = nullptr;
  Soxr s(soxr_create(way.inRate, way.outRate, 1, &error, &io, &quality, nullptr));
  if (error != nullptr) {
    std::fprintf(stderr, "soxr_create: %s\n", error);
    std::exit(1);
  }
  return s;
}

// Streams one second of input through in blocks of the way's size.
std::vector<float> throughPolyphase(const Way& way, const std::vector<float>& in) {
  PolyphaseResampler r(way.inRate, way.outRate, way.tapsPerPhase);
  std::vector<float> out;
  for (size_t pos = 0; pos < in.size(); pos += way.block)
    r.push(in.data() + pos, std::min(way.block, in.size() - pos), out);
  return out;
}

std::vector<float> throughSoxr(const Way& way, const std::vector<float>& in) {
  Soxr s = makeSoxr(way);
  std::vector<float> out;
  std::vector<float> buffer(way.block * static_cast<size_t>(way.outRate) / static_cast<size_t>(way.inRate) + 1024);
  for (size_t pos = 0; pos < in.size(); pos += way.block) {
    size_t done = 0;
    soxr_process(s.get(), in.data() + pos, std::min(way.block, in.size() - pos), nullptr, buffer.data(), buffer.size(),
                 &done);
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(done));
  }
  return out;
}

// Level in dB of the component at hz, over 0.5 s after the first 0.25 s.
double levelDb(const std::vector<float>& y, double hz, int rate) {
  const size_t from = static_cast<size_t>(rate / 4);
  const size_t count = static_cast<size_t>(rate / 2);
  double c = 0.0;
  double s = 0.0;
  for (size_t i = from; i < from + count && i < y.size(); i++) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    c += y[i] * std::cos(w);
    s += y[i] * std::sin(w);
  }
  return 20.0 * std::log10(2.0 * std::hypot(c, s) / static_cast<double>(count) + 1e-12);
}

void BM_Polyphase(benchmark::State& state, const Way& way) {
  PolyphaseResampler r(way.inRate, way.outRate, way.tapsPerPhase);
  const std::vector<float> in = tone(440.0, way.inRate, way.block);
  std::vector<float> out;
  out.reserve(way.block * 2 + 64);
  for (auto _ : state) {
    out.clear();
    r.push(in.data(), in.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * way.block));
}

void BM_Soxr(benchmark::State& state, const Way& way) {
  Soxr s = makeSoxr(way);
  const std::vector<float> in = tone(440.0, way.inRate, way.block);
  std::vector<float> out(way.block * 2 + 1024);
  for (auto _ : state) {
    size_t done = 0;
    soxr_process(s.get(), in.data(), in.size(), nullptr, out.data(), out.size(), &done);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * way.block));
}

// One chunk's resampling at a device rate: one second of device input in 10 ms blocks to 16 kHz, as the capture
// thread does it, and the chunk's converted 40 kHz samples to the device rate, as the worker does it.
void BM_Chunk(benchmark::State& state, int rate) {
  PolyphaseResampler toModel(rate, kConvRate, 16);
  PolyphaseResampler toDevice(kVoiceRate, rate, 12);
  const size_t block = static_cast<size_t>(rate / 100);
  const std::vector<float> in = tone(440.0, rate, static_cast<size_t>(rate));
  const std::vector<float> converted = tone(440.0, kVoiceRate, kChunkAtVoiceRate);
  std::vector<float> resampled;
  resampled.reserve(block * 2 + 64);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(rate) + 64);
  for (auto _ : state) {
    for (size_t pos = 0; pos + block <= in.size(); pos += block) {
      resampled.clear();
      toModel.push(in.data() + pos, block, resampled);
      benchmark::DoNotOptimize(resampled.data());
    }
    out.clear();
    toDevice.push(converted.data(), converted.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
}

std::string chunkName(int rate) {
  return "Chunk/" + std::to_string(rate);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Way& way : kWays) {
    benchmark::RegisterBenchmark((std::string("Polyphase/") + way.name).c_str(), BM_Polyphase, way);
    benchmark::RegisterBenchmark((std::string("Soxr_HQ/") + way.name).c_str(), BM_Soxr, way);
  }
  for (const int rate : kDeviceRates) benchmark::RegisterBenchmark(chunkName(rate).c_str(), BM_Chunk, rate);
  benchmark::Initialize(&argc, argv);
  TimingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\n%-28s %12s %12s %12s %14s %14s\n", "way", "polyphase_us", "soxr_hq_us", "ratio", "stop_polyphase",
              "stop_soxr_hq");
  for (const Way& way : kWays) {
    const double ours = reporter.seconds(std::string("Polyphase/") + way.name);
    const double theirs = reporter.seconds(std::string("Soxr_HQ/") + way.name);
    const std::vector<float> probe = tone(way.probeHz, way.inRate, static_cast<size_t>(way.inRate));
    const double stopOurs = levelDb(throughPolyphase(way, probe), way.residueHz, way.outRate);
    const double stopTheirs = levelDb(throughSoxr(way, probe), way.residueHz, way.outRate);
    std::printf("%-28s %12.2f %12.2f %12.3f %11.1f dB %11.1f dB\n", way.name, ours * 1e6, theirs * 1e6,
                theirs > 0.0 ? ours / theirs : 0.0, stopOurs, stopTheirs);
  }
  std::printf("ratio = polyphase time / soxr time; stop = level of a 0 dB tone of %.0f / %.0f Hz at %.0f / %.0f Hz\n",
              kWays[0].probeHz, kWays[1].probeHz, kWays[0].residueHz, kWays[1].residueHz);

  std::printf("\n%-8s %12s %12s %12s %12s %10s\n", "rate", "in_up/down", "out_up/down", "in_bytes", "out_bytes",
              "chunk_us");
  for (const int rate : kDeviceRates) {
    const PolyphaseResampler toModel(rate, kConvRate, 16);
    const PolyphaseResampler toDevice(kVoiceRate, rate, 12);
    const std::string in = std::to_string(toModel.up()) + "/" + std::to_string(toModel.down());
    const std::string out = std::to_string(toDevice.up()) + "/" + std::to_string(toDevice.down());
    std::printf("%-8d %12s %12s %12zu %12zu %10.1f\n", rate, in.c_str(), out.c_str(),
                resamplerBytes(rate, kConvRate, 16), resamplerBytes(kVoiceRate, rate, 12),
                reporter.seconds(chunkName(rate)) * 1e6);
  }
  const double at48 = reporter.seconds(chunkName(48000));
  std::printf(
      "bytes = heap of one resampler as the neural voice builds it (filter tables and reserved history); "
      "chunk = 1 s of device input to 16 kHz in 10 ms blocks plus 40000 samples at 40 kHz to the device\n");
  std::printf("chunk resampling at 44100 Hz against 48000 Hz: %.3f\n",
              at48 > 0.0 ? reporter.seconds(chunkName(44100)) / at48 : 0.0);
  return 0;
}
