// End-to-end delay of the engine program with effect presets, measured with clicks on a private PulseAudio server.
// One six-channel null sink is the probe: its first two channels feed the microphone, the engine's monitor output
// and its cable land (through remap sinks) on the other four, so one recording of the probe's monitor shows every
// click going in and coming out on the same clock.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "probe_server.h"
#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"

namespace {
constexpr int kRate = 48000;
constexpr int kProbeChannels = 6;
constexpr int kClicks = 8;
constexpr double kClickSpacing = 1.0;  // seconds; longer than any delay, so no click is taken for the next
constexpr double kLead = 1.0;          // silence before the first click, seconds

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Silence, then kClicks clicks of 1 ms (a raised-cosine bump) on the microphone's two channels.
std::vector<float> clickTrain() {
  const auto frames = static_cast<size_t>((kLead + kClicks * kClickSpacing) * kRate);
  std::vector<float> samples(frames * kProbeChannels, 0.0f);
  const int width = kRate / 1000;
  for (int k = 0; k < kClicks; ++k) {
    const auto start = static_cast<size_t>((kLead + k * kClickSpacing) * kRate);
    for (int i = 0; i < width; ++i) {
      const auto v = static_cast<float>(0.9 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / width)));
      samples[(start + static_cast<size_t>(i)) * kProbeChannels + 0] = v;
      samples[(start + static_cast<size_t>(i)) * kProbeChannels + 1] = v;
    }
  }
  return samples;
}

// Frame of the first sample of `channel` in [from, to) whose magnitude reaches a quarter of that range's peak; -1
// when the range holds nothing above the noise.
long onset(const std::vector<float>& rec, int channel, size_t from, size_t to) {
  const size_t frames = rec.size() / kProbeChannels;
  to = std::min(to, frames);
  float peak = 0;
  for (size_t f = from; f < to; ++f) peak = std::max(peak, std::fabs(rec[f * kProbeChannels + channel]));
  if (peak < 0.01f) return -1;
  for (size_t f = from; f < to; ++f) {
    if (std::fabs(rec[f * kProbeChannels + channel]) >= 0.25f * peak) return static_cast<long>(f);
  }
  return -1;
}

// "median (min..max)" of the delays in ms.
std::string spread(std::vector<double> v) {
  if (v.empty()) return "-";
  std::sort(v.begin(), v.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ms (%.1f..%.1f)", v[v.size() / 2], v.front(), v.back());
  return text;
}

// Runs the click train through the engine with `preset` and prints the measured delays beside latencyMs.
void measure(const std::string& preset) {
  zptest::Recording recording("zp_probe.monitor", kRate, kProbeChannels);
  if (!recording.waitForData()) {
    std::printf("%-8s recording of the probe did not start\n", preset.c_str());
    return;
  }
  EngineProcess engine(enginePath(), {{"ZP_MODEL_DIR", "/nonexistent"}});
  engine.request("{\"cmd\":\"set_input\",\"id\":\"zp_probe_mic\"}");
  engine.request("{\"cmd\":\"set_output\",\"id\":\"zp_probe_out\"}");
  engine.request("{\"cmd\":\"set_voice\",\"id\":\"" + preset + "\"}");
  const std::string started = engine.request("{\"cmd\":\"start\"}");
  if (started != "{\"ok\":true,\"cableActive\":true}") {
    std::printf("%-8s start failed: %s\n", preset.c_str(), started.c_str());
    return;
  }
  engine.request("{\"cmd\":\"set_monitor\",\"value\":1}");
  sleepMs(300);
  zptest::Playback playback("zp_probe", clickTrain(), kRate, kProbeChannels);
  // The engine's estimate while the clicks run, the last one read.
  std::string latency;
  for (int i = 0; i < 20; ++i) {
    sleepMs(400);
    latency = engine.request("{\"cmd\":\"get_latency\"}");
  }
  playback.finish();
  sleepMs(300);
  const std::vector<float> rec = recording.stop();

  std::vector<double> toMonitor, toCable;
  const auto spacing = static_cast<size_t>(kClickSpacing * kRate);
  for (size_t from = 0;;) {
    const long in = onset(rec, 0, from, from + spacing);
    if (in < 0) {
      from += spacing;
      if (from * kProbeChannels >= rec.size()) break;
      continue;
    }
    const auto start = static_cast<size_t>(in);
    const long out = onset(rec, 2, start, start + spacing * 19 / 20);
    const long cable = onset(rec, 4, start, start + spacing * 19 / 20);
    if (out >= 0) toMonitor.push_back((out - in) * 1000.0 / kRate);
    if (cable >= 0) toCable.push_back((cable - in) * 1000.0 / kRate);
    from = start + spacing / 2;
  }
  double latencyMs = NAN;
  std::sscanf(latency.c_str(), "{\"ok\":true,\"latencyMs\":%lf", &latencyMs);
  std::printf(
      "%-8s microphone to monitor %s, to cable %s, median (min..max) of %zu and %zu clicks; engine latencyMs %.1f\n",
      preset.c_str(), spread(toMonitor).c_str(), spread(toCable).c_str(), toMonitor.size(), toCable.size(), latencyMs);
}
}  // namespace

int main() {
  const zptest::PrivateAudioServer server(zptest::AudioServerScript::PulseAudio, {}, "zp-pulse-bench-");
  if (!server.started()) {
    std::printf("latency: private PulseAudio server did not start\n");
    return 1;
  }
  if (!loadProbe()) {
    std::printf("latency: probe devices could not be loaded\n");
    return 1;
  }
  for (const char* preset : {"studio", "tief"}) measure(preset);
  return 0;
}
