/*
 * Runs a WAV file through a DSP preset and logs the processing time against the audio's length.
 * The input becomes 48 kHz mono, passes block by block through a single DspChain and is written as
 * a float WAV file with the same number of samples. The chain gets its rate and parameters before
 * the first block.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "host/protocol/logf.h"
#include "host/tools/tool_input.h"
#include "host/tools/tools.h"
#include "host/wav/wav.h"
#include "voice/dsp/dsp_chain.h"
#include "voice/dsp/presets.h"

namespace {
constexpr int kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms, as the live engine's blocks
}  // namespace

int runSelftestDspTool(const ToolSelection& selection) {
  const std::string& preset = selection.args[0];
  const std::string& inPath = selection.args[1];
  const std::string& outPath = selection.args[2];

  std::vector<float> input;
  int rate = 0;
  int channels = 0;
  if (!readToolWav("[selftestdsp]", inPath, input, rate, channels)) return 2;
  std::vector<float> signal;
  if (!toolMonoAt("[selftestdsp]", input, channels, rate, kRate, signal)) return 2;

  bool found = false;
  // The preset is looked up after the input is read, so an unreadable file is reported before an
  // unknown name.
  const DspParams params = presetByName(preset, found);
  if (!found) {
    logf("[selftestdsp] unbekanntes Preset '%s'", preset.c_str());
    return 2;
  }
  DspChain chain;
  chain.init(1, static_cast<float>(kRate));
  chain.setParams(params);

  const std::size_t n = signal.size();
  std::vector<float> out(n);
  const auto begin = std::chrono::steady_clock::now();
  for (std::size_t pos = 0; pos < n; pos += kBlock) {
    // The last block may be shorter: 1000 samples run as 480, 480 and 40.
    const std::size_t len = std::min(kBlock, n - pos);
    // The chain works in place, so each block is copied first and signal stays unchanged.
    std::memcpy(out.data() + pos, signal.data() + pos, len * sizeof(float));
    chain.process(out.data() + pos, static_cast<int>(len));
  }
  const double procMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  const int latency = chain.latencySamples();
  // 48 samples make one millisecond: 96000 samples are 2000 ms, and 50 ms of processing then gives
  // a factor of 0.025.
  const double audioMs = static_cast<double>(n) / 48.0;
  // An empty input took no time for no audio; its factor is 0, not a division by zero.
  const double rtf = n > 0 ? procMs / audioMs : 0.0;
  logf("[selftestdsp] Preset '%s': %zu Samples @48 kHz (%.2f s), Latenz %d Samples (%.1f ms), Proc %.1f ms → RTF %.4f",
       preset.c_str(), n, static_cast<double>(n) / kRate, latency, latency / 48.0, procMs, rtf);

  std::string error;
  if (!wavWriteFloat(outPath, out.data(), n, kRate, error)) {
    logf("[selftestdsp] %s", error.c_str());
    return 5;
  }
  logf("[selftestdsp] Ausgabe: %s", outPath.c_str());
  return 0;
}
