#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// A recording stream on one input device, driven by a thread of its own that pushes every packet to a callback.
// Neither copied nor moved. `open`, `close` and the destructor run on the control thread, never on the stream's thread
// or inside its callback.
class ZpCapture {
 public:
  // Stream thread: receives `frames` (at least 1) × channels floats, valid only during the call.
  using Push = std::function<void(const float* block, int frames)>;

  ZpCapture();
  ~ZpCapture();
  ZpCapture(const ZpCapture&) = delete;
  ZpCapture& operator=(const ZpCapture&) = delete;

  // Opens device `id` (empty: the default input by the rule of zpDefaultInputId) and starts its thread, which may
  // call `push` before open returns. The stream asks for 32-bit float at `wantRate` Hz and `wantChannels` channels,
  // each 0 meaning the device's own (at most stereo), and the server converts the device's audio. False with a
  // German message in `err` (untouched on success).
  bool open(const std::string& id, Push push, std::string& err, int wantRate = 0, int wantChannels = 0);
  // Ends the thread and releases the stream; returns after the thread has ended. Does nothing when closed.
  void close();

  struct Impl;
  std::unique_ptr<Impl> impl;         // the stream and its thread; null while closed
  Push push;                          // stored by open; kept after close
  // Stream thread: runs once after the packets of one wake-up were pushed, not after a wake-up without audio. Set
  // while closed.
  std::function<void()> pushed;
  std::atomic<bool> stopFlag{false};  // set by close to end the thread
  bool isOpen = false;                // from a successful open to the next close
  int sampleRate = 48000;             // the frames per second the stream runs in, set by open
  int channels = 2;                   // the samples per frame the stream runs in, set by open
  double periodMs = 10;               // the server's fragment size in milliseconds, set by open

 private:
  void threadMain();
};
