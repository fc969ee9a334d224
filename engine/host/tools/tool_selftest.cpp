/*
 * Runs a WAV file through RvcConverter chunk by chunk and logs how the conversion time compares
 * with the audio's length. The input becomes 16 kHz mono and is cut into overlapping windows, and
 * the converted pieces are joined into one 40 kHz float WAV file. The chunk size is read only
 * after init and loadVoice have succeeded. A failing stage ends the run with an exit code for its
 * kind, and the output is written only once the whole signal has been converted.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host/engine/model_dir.h"
#include "host/protocol/logf.h"
#include "host/tools/tool_input.h"
#include "host/tools/tools.h"
#include "host/wav/wav.h"
#include "voice/neural/rvc_converter.h"

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kHistory = 640;    // samples before the chunk that each window carries
constexpr std::size_t kLookAhead = 320;  // samples after it

std::string option(const ToolSelection& selection, const char* name, const std::string& fallback) {
  // The caller builds the fallback even when the option is present, so defaultModelDir() runs on
  // each start of the tool.
  const auto found = selection.options.find(name);
  return found == selection.options.end() ? fallback : found->second;
}

// A voice with a path separator is a file path as given; a bare name is a model file in the model directory.
std::string modelPath(const std::string& voice, const std::string& modelDir) {
  if (voice.find_first_of("/\\") != std::string::npos) return voice;
  std::string path = modelDir + "/" + voice;
  // With the directory m, both jonas and jonas.onnx give m/jonas.onnx.
  if (!path.ends_with(".onnx")) path += ".onnx";
  return path;
}

}  // namespace

int runSelftestTool(const ToolSelection& selection) {
  const std::string& inPath = selection.args[0];
  const std::string voice = option(selection, "--voice", "jonas");
  const std::string outPath = option(selection, "--out", inPath + ".rvc.wav");
  const std::string modelDir = option(selection, "--model-dir", defaultModelDir());

  std::vector<float> input;
  int rate = 0;
  int channels = 0;
  if (!readToolWav("[selftest]", inPath, input, rate, channels)) return 2;
  logf("[selftest] Eingabe: %s (%d Hz, %d ch, %.2f s)", inPath.c_str(), rate, channels,
       static_cast<double>(input.size()) / channels / rate);
  std::vector<float> signal;
  if (!toolMonoAt("[selftest]", input, channels, rate, kRate, signal)) return 2;

  std::string error;
  RvcConverter converter;
  if (!converter.init(modelDir, error)) {
    logf("[selftest] init: %s", error.c_str());
    return 3;
  }
  if (!converter.loadVoice(modelPath(voice, modelDir), error)) {
    logf("[selftest] voice: %s", error.c_str());
    return 3;
  }

  const std::size_t chunk = static_cast<std::size_t>(converter.chunkSamples);
  const std::size_t n = signal.size();
  std::vector<float> out;
  out.reserve(n * 5 / 2 + 8192);
  std::vector<float> window(chunk + kHistory + kLookAhead);
  std::vector<float> converted;
  // The clock starts after set-up, so loading the models does not count towards the real-time
  // factor.
  const auto begin = std::chrono::steady_clock::now();
  for (std::size_t pos = 0; pos < n; pos += chunk) {
    // The window covers pos - 640 .. pos + C + 320, zeros outside the signal.
    for (std::size_t i = 0; i < window.size(); ++i) {
      const std::size_t at = pos + i;
      // Testing at >= kHistory first keeps the unsigned subtraction from wrapping. At pos 0 the
      // first 640 entries are zeros and window[640] is signal[0].
      window[i] = at >= kHistory && at - kHistory < n ? signal[at - kHistory] : 0.0f;
    }
    if (!converter.convertChunk(window.data(), converted, error)) {
      logf("[selftest] convert @%.2fs: %s", static_cast<double>(pos) / kRate, error.c_str());
      return 4;
    }
    // Never longer in all than 2.5 output samples per input sample.
    const std::size_t room = 5 * (n - pos) / 2;
    // The cap cuts the zero-padded tail of the last chunk: with 1000 input samples left, room is
    // 2500, the same time span at 40 kHz.
    out.insert(out.end(), converted.begin(), converted.begin() + static_cast<long>(std::min(room, converted.size())));
  }
  const double wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();

  // 16 samples make one millisecond at 16 kHz.
  const int chunkMs = static_cast<int>(chunk / 16);
  const double stagesMs = converter.melMs + converter.rmvpeMs + converter.hubertMs + converter.voiceMs;
  logf("[selftest] %ld Chunks à %d ms | Stage-Zeiten gesamt: mel %.0f ms, rmvpe %.0f ms, hubert %.0f ms, voice %.0f ms",
       static_cast<long>(converter.chunksConverted), chunkMs, converter.melMs, converter.rmvpeMs, converter.hubertMs,
       converter.voiceMs);
  const double audioSeconds = static_cast<double>(n) / kRate;
  // An empty input converted nothing in no time; its factor is 0, not a division by zero.
  const double rtf = n > 0 ? wallMs / (1000.0 * audioSeconds) : 0.0;
  // This averages the four stage times alone; filling the windows and appending the output count
  // only in wallMs.
  const double perChunkMs =
      converter.chunksConverted > 0 ? stagesMs / static_cast<double>(converter.chunksConverted) : 0.0;
  logf("[selftest] Wall %.0f ms für %.2f s Audio → RTF %.2f (%.0f ms Inferenz pro %d ms Chunk)", wallMs, audioSeconds,
       rtf, perChunkMs, chunkMs);

  // 2.5 output samples per input sample turn 16 kHz into 40 kHz. With no samples the file holds
  // just its header.
  if (!wavWriteFloat(outPath, out.data(), out.size(), 40000, error)) {
    logf("[selftest] %s", error.c_str());
    return 5;
  }
  logf("[selftest] Ausgabe: %s (%zu Samples @40 kHz)", outPath.c_str(), out.size());
  return 0;
}
