#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/audio/priority_inheriting_mutex.h"
#include "host/audio/zp_capture.h"
#include "host/audio/zp_render.h"
#include "voice/core/ring_buffer.h"
#include "voice/dsp/dsp_chain.h"
#include "voice/voice_model.h"

// The real-time audio graph: capture stream, monitor and cable render streams with a ring in front of each, the
// current voice model, the post chain for neural voices, the soundboard, the meters and the settings.
// Every operation runs on the main thread unless its comment says otherwise; the dispatcher reads and writes the
// fields directly.
class Engine {
 public:
  static constexpr uint64_t kRingFloats = 524289;  // 2^19 usable floats, about 5.46 s of 48 kHz stereo
  static constexpr int kMaxBlockFrames = 8192;     // larger capture blocks are dropped
  // A render ring holding more than kRingTrimSpans trim spans is cut back to one span by its pull, so the audio that
  // piles up after a capture stall is given back instead of delaying the voice for good. The span is the capture
  // period, at least kRingTrimMinMs; in normal running the fill stays below one span.
  static constexpr int kRingTrimMinMs = 20;
  static constexpr int kRingTrimSpans = 3;

  // Voice "original", 48000 Hz, 2 channels, model directory from ZP_MODEL_DIR or the user's data folder; no stream.
  Engine();
  // Stops, then frees everything.
  ~Engine();

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Opens the monitor, then the cable when found and the capture in the monitor's format (the server converts),
  // adopts the capture's format and starts audio.
  // True when audio runs; false with a German message in err, everything closed again.
  bool start(std::string& err);
  // Closes the capture, then the render streams, then frees the rings; never fails.
  void stop();
  // Capture device for the next start (empty: the default device).
  void setInput(const std::string& id);
  // Monitor device for the next start (empty: the default device).
  void setOutput(const std::string& id);

  // Capture thread: processes one block of interleaved frames in the engine's format into the rings. Takes the
  // model lock, then the soundboard lock, never both; allocates nothing.
  void onCapture(const float* block, int frames);
  // Replaces the sound playing with these interleaved samples in the engine's format, from their start.
  void sbPlay(std::vector<float>&& samples);
  // Ends the sound playing.
  void sbStop();
  // Any thread: samples of the current sound remain.
  bool sbPlaying();
  // Estimated delay from microphone to monitor in ms: model, both periods and the monitor ring's fill.
  double latencyMs() const;
  // Underruns of the open render streams since the last start.
  uint32_t underruns() const;

  // Switches to the voice of that name; on success `voice` = name, otherwise model and `voice` stay.
  bool setVoice(const std::string& name, std::string& err);
  // Sets "gain" (0..2) or one effect or pitch parameter of the current voice; false with a German message.
  bool setParam(const std::string& name, double value, std::string& err);

  // Sizes the block path's working buffers for `channels`; main thread, while no block is processed.
  void prepareBlockBuffers();

  ZpCapture capture;
  std::unique_ptr<ZpRender> monitorOut;
  std::unique_ptr<ZpRender> cableOut;
  std::unique_ptr<RingBuffer> monitorRing;
  std::unique_ptr<RingBuffer> cableRing;
  std::unique_ptr<VoiceModel> model;
  DspChain post;
  PriorityInheritingMutex modelMtx;  // taken by the real-time capture thread and the main thread
  std::mutex sbMtx;
  std::vector<float> sb;
  uint64_t sbPos = 0;
  std::atomic<float> sbVol{0.8f};
  std::string inputId;
  std::string outputId;
  std::string voice = "original";
  std::string modelDir;
  std::atomic<bool> running{false};
  std::atomic<float> level{0.0f};
  std::atomic<double> procUs{0.0};
  std::atomic<bool> muted{false};
  std::atomic<float> monitorGain{0.0f};
  std::atomic<float> gain{1.0f};
  bool useCable = true;
  bool cableActive = false;
  int32_t sampleRate = 48000;
  int32_t channels = 2;
  double captureMs = 10.0;
  double renderMs = 10.0;

 private:
  // Main thread; under the model lock the effect model takes the preset. After a neural voice a new effect model
  // takes it outside the lock and is swapped in under it; the neural model is destroyed after the lock is released.
  bool switchToPreset(const std::string& name, std::string& err);

  // One trim span in frames of the capture format, set by start once the capture is open; 0 trims nothing.
  std::atomic<uint64_t> ringTrimFrames_{0};

  // Working buffers of the block path, kMaxBlockFrames × channels floats each, made before audio runs.
  std::vector<float> work_;
  std::vector<float> chunk_;
  std::vector<float> monitorBlock_;
};

// Render thread: fills frames × channels floats of dst from `ring`, silence after what it holds, and returns the
// frames taken. A ring holding more than kRingTrimSpans × spanFrames frames first loses its oldest frames down to
// spanFrames (0: never). Never waits, allocates or logs.
int renderPull(RingBuffer& ring, float* dst, int frames, int channels, uint64_t spanFrames);

// Maps a parameter name to DspParams fields of `chain` and applies them; false with a German message for an
// unknown name or a value that gives a non-finite field, the chain unchanged. Main thread, under the model lock.
bool applyDspParam(DspChain& chain, const std::string& name, double value, std::string& err);
