#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "voice/core/polyphase_resampler.h"
#include "voice/core/ring_buffer.h"
#include "voice/neural/rvc_converter.h"
#include "voice/voice_model.h"

// The neural voice: the capture thread feeds 16 kHz mono input into inRing and plays converted samples from outRing
// on every channel; a worker thread converts chunks with 40 ms history and 20 ms look-ahead between the two and joins
// them with a 10 ms crossfade. Blocks pass unchanged until the first chunk is done.
// Main thread: every operation but process; the engine serialises process, init and setPitchSemitones.
class OnnxRvcModel : public VoiceModel {
 public:
  static constexpr uint64_t kInRingFloats = 131073;      // 8.19 s at 16 kHz
  static constexpr uint64_t kOutRingMinFloats = 262145;  // 5.46 s at 48 kHz; more for three long chunks
  static constexpr int kHistory = 640;                   // 16 kHz samples before a chunk
  static constexpr int kLookAhead = 320;                 // 16 kHz samples after a chunk
  static constexpr int kFadeSamples = 400;               // 10 ms at 40 kHz

  // Model folder from ZP_MODEL_DIR or the user's model folder; rings empty; no voice, no worker.
  OnnxRvcModel();
  // Stops the worker (waiting for a conversion in progress), then frees everything.
  ~OnnxRvcModel() override;
  OnnxRvcModel(const OnnxRvcModel&) = delete;
  OnnxRvcModel& operator=(const OnnxRvcModel&) = delete;

  // Loads the voice `name` (a bare name in modelDir, or a path when it holds a slash), probes it and runs a warm-up
  // conversion; starts the worker when the resamplers exist. False with a German message: not ready, no worker.
  bool load(const std::string& name, std::string& err) override;
  // Capture thread: mono mix resampled into inRing; once a chunk is done the block becomes outRing's samples on every
  // channel, else it stays unchanged. Never waits, allocates or logs.
  void process(float* interleaved, int frames) override;
  // Builds the resamplers for the device format and starts afresh: both rings and the chunk state emptied; a loaded
  // voice passes unchanged again until its next chunk. A rate the resamplers refuse is logged and leaves no resamplers.
  void init(int channels, float sampleRate) override;
  // Delay in device samples: once converted audio plays, the frames both rings kept less the converted frames played,
  // the delay of the audio taken in now; before, the delay to come: chunk and look-ahead, inRing's fill and the last
  // conversion time.
  // 0 without a voice or while the device rate is refused.
  int latencySamples() const override;
  std::string kind() const override { return "rvc-onnx"; }
  std::string current() const override { return currentPath; }

  // The user's pitch shift in semitones, clamped to -12..12, multiplied with the voice's own offset.
  void setPitchSemitones(float semitones);
  // Stops the worker: a flag, a wake-up and a join; a conversion in progress is finished first.
  void stopWorker();

  RvcConverter conv;
  std::string modelDir;
  std::string currentPath;
  bool ready = false;
  int channels = 2;
  float sampleRate = 48000;
  std::unique_ptr<PolyphaseResampler> inRs;   // device rate to 16 kHz, 16 taps per phase
  std::unique_ptr<PolyphaseResampler> outRs;  // 40 kHz to the device rate, 12 taps per phase
  std::unique_ptr<RingBuffer> inRing;         // 16 kHz mono, capture thread to worker
  std::unique_ptr<RingBuffer> outRing;        // device-rate mono, worker to capture thread
  std::thread worker;
  std::atomic<bool> running{false};
  std::atomic<bool> wake{false};
  std::vector<float> history;  // the 640 samples before the next chunk
  std::vector<float> pending;  // input from the start of the next chunk on
  std::vector<float> tail;     // the last 400 output samples of the previous chunk
  bool hasTail = false;
  std::atomic<int32_t> chunksDone{0};
  std::atomic<double> lastChunkMs{0};
  float basePitchFactor = 1;
  float pitchSemitones = 0;
  std::atomic<uint64_t> inDropped{0};  // input samples inRing could not take, logged by the worker
  // Device frames process took in since the streams were reset, less those whose audio inRing or, once converted,
  // outRing refused: what will play or has played.
  std::atomic<int64_t> framesIn{0};
  std::atomic<int64_t> convertedOut{0};  // converted frames process played from outRing since then

 private:
  static constexpr int kPieceFrames = 4096;  // process works in pieces of this many frames

  void workerMain();
  void startWorker();
  // Empties both rings (outRing sized for three chunks at the device rate), the chunk state and the resamplers.
  void resetStreams();
  // Worker: logs the dropped input at most once a second.
  void reportInputDrops();

  std::vector<float> mono_;       // kPieceFrames mono samples
  std::vector<float> resampled_;  // inRs output of one piece
  std::vector<float> played_;     // kPieceFrames samples read from outRing
  std::chrono::steady_clock::time_point lastDropLog_{};
  uint64_t inRefused_ = 0;       // 16 kHz samples inRing refused since the streams were reset
  int64_t inRefusedFrames_ = 0;  // device frames taken off framesIn for them
};
