/*
 * Prepares a converter for use: init obtains the two base models, loadVoice adds a voice and finds
 * a chunk length it accepts. The base sessions live in a process-wide cache keyed by their paths,
 * and shared pointers let several converters use them. Session pointers are assigned only once
 * their models have loaded. setChunkMs belongs before loadVoice, which tries that length first; a
 * length set afterwards is not probed.
 */
#include "voice/neural/rvc_converter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "voice/neural/base_session_cache.h"
#include "voice/neural/file_attributes.h"
#include "voice/neural/leading_digits.h"
#include "voice/neural/model_dirs.h"
#include "voice/neural/provider_pref.h"
#include "voice/neural/rvc_log.h"
#include "voice/neural/voice_model_run.h"

namespace {
constexpr int32_t kDefaultChunkSamples = 16000;
constexpr int kSamplesPerFrame = 160;                                      // 10 ms at 16 kHz
constexpr int kOutPerFrame = 400;                                          // 10 ms at 40 kHz
constexpr int kProbeCandidates[] = {0, 200, 100, 400, 300, 150, 50, 250};  // 0 stands for the chunk's own T

// The stem of a voice model path: without ".onnx" when it ends so, else the whole path.
std::string pathStem(const std::string& path) {
  const std::string ext = ".onnx";
  // The path must be longer than the extension, so a bare ".onnx" is kept whole.
  if (path.size() > ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0) {
    return path.substr(0, path.size() - ext.size());
  }
  return path;
}

// f0Factor of the voice's pitch offset file, logging a non-zero offset; 1 without a file or a number in it.
float pitchOffsetFactor(const std::string& voicePath) {
  const std::string file = pathStem(voicePath) + ".semitones";
  std::FILE* in = std::fopen(file.c_str(), "r");
  if (in == nullptr) return 1.0f;
  // The C reader also takes "inf", "nan" and out-of-range values, which the clamp and the fallback below handle.
  double s = 0;
  const bool read = std::fscanf(in, "%lf", &s) == 1;
  std::fclose(in);
  if (!read || s == 0) return 1.0f;
  // The clamp keeps a not-a-number as it is; its factor falls back to 1 below.
  s = std::clamp(s, -24.0, 24.0);
  // Twelve semitones double the frequency: 12 gives 2, -12 gives 0.5, and the limits of ±24 give 4
  // and 0.25.
  float factor = std::pow(2.0f, static_cast<float>(s) / 12.0f);
  if (std::isnan(factor)) factor = 1.0f;
  rvcLog("[rvc] Pitch-Shift %+.1f Halbtöne (%s)", s, file.c_str());
  return factor;
}

// One dummy run of the voice model with T frames; the inputs of the chunk conversion, all zeros or constants.
bool probeRun(OrtSessionImpl& session, int t, size_t& outCount, std::string& err) {
  const size_t frames = static_cast<size_t>(t);
  std::vector<float> phone(frames * kVoiceContentDim, 0.0f);
  std::vector<int64_t> pitch(frames, 100);
  std::vector<float> pitchf(frames, 150.0f);
  std::vector<float> noise(frames * kVoiceNoiseChannels, 0.0f);
  std::vector<float> out;
  std::vector<int64_t> shape;
  if (!voiceModelRun(session, phone, pitch, pitchf, noise, out, shape, err)) return false;
  outCount = out.size();
  return true;
}
}  // namespace

int32_t chunkSamplesForMs(long ms) {
  if (ms < 40) return 640;
  if (ms > 4000) return 64000;
  // Whole steps of 20 ms, 320 samples each: 50 ms gives 2 × 320 = 640, 250 ms gives 12 × 320 =
  // 3840.
  return static_cast<int32_t>(ms / 20) * 320;
}

std::string resolveBaseModel(const std::string& modelDir, const char* file) {
  const std::string p = modelDir + "/" + file;
  if (existsAndNotDirectory(p)) return p;
  return defaultBaseModelDir() + "/" + file;
}

RvcConverter::RvcConverter() : mel(MelConfig{16000, 1024, 160, 128, 30.0f, 8000.0f, 0.00001f}) {
  const char* ms = std::getenv("ZP_RVC_CHUNK_MS");
  // Set but empty or without digits counts as 0 ms, the smallest chunk.
  chunkSamples = ms != nullptr ? chunkSamplesForMs(leadingDigitsValue(ms)) : kDefaultChunkSamples;
}

RvcConverter::~RvcConverter() = default;

void RvcConverter::setChunkMs(int ms) {
  chunkSamples = chunkSamplesForMs(ms);
}

bool RvcConverter::ready() const {
  return hubert && rmvpe && voice;
}

std::string RvcConverter::voiceProvider() const {
  return voice ? voice->provider : "-";
}

bool RvcConverter::init(const std::string& modelDir, std::string& err) {
  // Held while loading too, so a second converter waits and then finds the sessions of the first
  // instead of loading its own.
  std::lock_guard<std::mutex> lock(g_baseMtx);
  const std::string hub = resolveBaseModel(modelDir, "hubert_v2.onnx");
  const std::string rmv = resolveBaseModel(modelDir, "rmvpe.onnx");
  // Both paths count, since either file alone may come from the model folder.
  const std::string key = hub + "|" + rmv;
  if (g_hubert && g_rmvpe && g_baseDir == key) {
    hubert = g_hubert;
    rmvpe = g_rmvpe;
    return true;
  }
  auto newHubert = std::make_shared<OrtSessionImpl>();
  auto newRmvpe = std::make_shared<OrtSessionImpl>();
  const std::string preference = providerPrefEnv("ZP_RVC_PROVIDER_BASE", "cpu");
  rvcLog("[rvc] lade %s …", hub.c_str());
  if (!newHubert->load(hub, err, preference)) return false;
  rvcLog("[rvc] lade %s …", rmv.c_str());
  if (!newRmvpe->load(rmv, err, preference)) return false;
  // The pointers stay valid during logging because the sessions own the names.
  auto first = [](const std::vector<std::string>& names) { return names.empty() ? "" : names[0].c_str(); };
  rvcLog("[rvc] provider=%s | hubert in=%s out=%s | rmvpe in=%s out=%s", newHubert->provider.c_str(),
         first(newHubert->inputNames), first(newHubert->outputNames), first(newRmvpe->inputNames),
         first(newRmvpe->outputNames));
  // Sessions replaced here live on as long as another converter still holds them.
  g_hubert = newHubert;
  g_rmvpe = newRmvpe;
  g_baseDir = key;
  hubert = newHubert;
  rmvpe = newRmvpe;
  return true;
}

bool RvcConverter::loadVoice(const std::string& path, std::string& err) {
  const std::string p1 = providerPrefEnv("ZP_RVC_PROVIDER", "auto");
  // The voice variable wins, then the general one, then "auto"; an unknown word counts as unset.
  const std::string p2 = providerPrefEnv("ZP_RVC_PROVIDER_VOICE", p1.c_str());
  rvcLog("[rvc] lade Stimme %s …", path.c_str());
  auto session = std::make_shared<OrtSessionImpl>();
  if (!session->load(path, err, p2)) return false;
  rvcLog("[rvc] Stimme provider=%s", session->provider.c_str());

  f0Factor.store(pitchOffsetFactor(path), std::memory_order_relaxed);

  // voiceModelRun looks these names up without a check of its own, so a model lacking one must be
  // refused before the probe.
  for (const char* name : kVoiceModelInputs) {
    const auto& names = session->inputNames;
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      err = std::string("Voice-Modell ohne Input '") + name + "' — Export-Vertrag verletzt";
      return false;
    }
  }

  int accepted = 0;
  int previous = 0;
  size_t outCount = 0;
  for (int candidate : kProbeCandidates) {
    const int t = candidate == 0 ? chunkSamples / kSamplesPerFrame : candidate;
    // T must be even because 320 samples make one content frame. A value equal to the one just
    // tried is skipped: 32000 chunk samples give T = 200, so the listed 200 drops out.
    if (t < 1 || (t * kSamplesPerFrame) % 320 != 0 || t == previous) continue;
    previous = t;
    std::string runErr;
    if (probeRun(*session, t, outCount, runErr)) {
      accepted = t;
      break;
    }
    rvcLog("[rvc] Probe T=%d fehlgeschlagen: %.120s", t, runErr.c_str());
  }
  if (accepted == 0) {
    err =
        "Voice-Modell akzeptiert keines der getesteten T (Export wahrscheinlich mit fixer Sequenzlänge getraced — "
        "Re-Export nötig)";
    return false;
  }
  // A differing length is only logged, because convertChunk stretches any non-empty output to T ×
  // 400 samples.
  if (outCount != static_cast<size_t>(accepted) * kOutPerFrame) {
    rvcLog("[rvc] Hinweis: T=%d → %zu Ausgangssamples (erwartet %d)", accepted, outCount, accepted * kOutPerFrame);
  }
  // convertChunk sizes its buffers by chunkSamples, so it must match the accepted T: 200 sets
  // 32000 samples. Callers have to read chunkSamples again after loading.
  if (accepted * kSamplesPerFrame != chunkSamples) {
    rvcLog("[rvc] Chunk angepasst: T=%d → %d Samples @16 kHz (%d ms)", accepted, accepted * kSamplesPerFrame,
           accepted * 10);
    chunkSamples = accepted * kSamplesPerFrame;
  }
  // Set last, so a failed check or probe leaves the earlier voice in use.
  voice = session;
  return true;
}
