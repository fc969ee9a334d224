#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "voice/core/mel_extractor.h"
#include "voice/neural/ort_session.h"

// Chunk length in 16 kHz samples for a requested length in ms: 640 below 40 ms, 64000 above 4000 ms, otherwise ms cut
// down to a multiple of 20 ms.
int32_t chunkSamplesForMs(long ms);

// Path of a base model file: modelDir/file when that exists and is not a directory, else baseDir/file with baseDir
// from ZP_BASE_MODEL_DIR or the user's model folder, whether it exists or not. Reads the environment.
std::string resolveBaseModel(const std::string& modelDir, const char* file);

// Turns 16 kHz speech into the voice of a voice model, one chunk at a time, with the process-wide base sessions.
// Set up and loaded on the loading thread; then converts on one thread at a time. f0Factor may be written meanwhile.
class RvcConverter {
 public:
  // No sessions; chunkSamples from ZP_RVC_CHUNK_MS (unset: 16000, 1000 ms).
  RvcConverter();
  ~RvcConverter();
  RvcConverter(const RvcConverter&) = delete;
  RvcConverter& operator=(const RvcConverter&) = delete;

  // Shares the cached content and pitch sessions for this model folder or loads and caches them, all under the cache
  // lock. False with the session layer's message; then nothing changes. Loading thread.
  bool init(const std::string& modelDir, std::string& err);

  // Loads the voice model at path, reads its ".semitones" offset into f0Factor, checks its six inputs and probes an
  // accepted sequence length (which may change chunkSamples). False with a German message; then voice and
  // chunkSamples stay. Loading thread, while no conversion runs.
  bool loadVoice(const std::string& path, std::string& err);

  // Converts one window of chunkSamples + 960 samples at 16 kHz (640 history, the chunk, 320 look-ahead) into
  // 2.5 × chunkSamples samples at 40 kHz, replacing out. False with a German message, out unchanged. One thread at a
  // time; allocates.
  bool convertChunk(const float* window, std::vector<float>& out, std::string& err);

  // Sets chunkSamples by the chunk length rule.
  void setChunkMs(int ms);

  // All three sessions are present.
  bool ready() const;

  // The voice session's provider ("dml" or "cpu"), or "-" without one.
  std::string voiceProvider() const;

  std::shared_ptr<OrtSessionImpl> hubert;
  std::shared_ptr<OrtSessionImpl> rmvpe;
  std::shared_ptr<OrtSessionImpl> voice;
  MelExtractor mel;
  int32_t chunkSamples = 16000;    // C, a multiple of 320 in 640..64000, or T × 160 after the probe
  std::atomic<float> f0Factor{1};  // applied to every voiced pitch value; relaxed loads and stores
  double melMs = 0;                // accumulated stage times, ms
  double rmvpeMs = 0;
  double hubertMs = 0;  // pitch decoding and content model
  double voiceMs = 0;   // features, noise and voice model
  int64_t chunksConverted = 0;
  uint32_t noiseState = 0x12345678;
};
