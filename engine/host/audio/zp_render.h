#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A playback stream on one output device, driven by a thread of its own that pulls every block from a callback.
// Neither copied nor moved. `open`, `close` and the destructor run on the control thread, never on the stream's thread
// or inside its callback.
class ZpRender {
 public:
  // Stream thread: fills `frames` × channels floats, the frames taken from its source first and silence after them,
  // and returns the frames taken (0 to frames). A pass plays the frames taken, and silence after them only where the
  // stream would otherwise run dry within one period and the pass came without a nudge; the rest is asked for again
  // in the next pass.
  using Pull = std::function<int(float* block, int frames)>;

  ZpRender();
  ~ZpRender();
  ZpRender(const ZpRender&) = delete;
  ZpRender& operator=(const ZpRender&) = delete;

  // Opens device `id` (empty: the server's default output) and starts its thread, which may call `pull` before open
  // returns. The stream asks for 32-bit float at `wantRate` Hz and `wantChannels` channels, each 0 meaning the
  // device's own (at most stereo), and the server converts. False with a German message in `err` (untouched on
  // success).
  bool open(const std::string& id, Pull pull, std::string& err, int wantRate = 0, int wantChannels = 0);
  // Ends the thread and releases the stream; returns after the thread has ended. Does nothing when closed.
  void close();
  // Any thread, from open to close: new audio waits at the source. The stream's thread takes it now instead of at
  // the server's next request, and a nudged stream passes mainly at nudges.
  void nudge();

  struct Impl;
  std::unique_ptr<Impl> impl;          // the stream and its thread; null while closed
  Pull pull;                           // stored by open; kept after close
  std::atomic<bool> stopFlag{false};   // set by close to end the thread
  std::atomic<bool> nudged{false};     // set by nudge, taken by the next pass
  // Silence played because the callback ran short: passes that wrote silence, and the times the server itself ran
  // the stream dry; any thread.
  std::atomic<uint32_t> underruns{0};
  bool isOpen = false;                 // from a successful open to the next close
  int sampleRate = 48000;              // the frames per second the stream runs in, set by open
  int channels = 2;                    // the samples per frame the stream runs in, set by open
  double periodMs = 10;                // the server's minimum request in milliseconds, set by open

 private:
  // One period in frames, at least 1: the least a pass leaves queued.
  int periodFrames() const;
  void threadMain();
};
