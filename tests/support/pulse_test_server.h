#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"

// Helpers for tests against the private PulseAudio server that the test run starts (pulse_server.sh). Its devices:
// sink "zp_speakers" (default output), sink "zp_mic_feed" feeding the source "zp_mic" (default input), and the
// virtual cable, sink "zp_cable"; all at 48000 Hz stereo. Every helper refuses to act on any other server.
namespace zptest {

inline constexpr int kTestRate = 48000;
inline constexpr int kTestChannels = 2;

// PULSE_SERVER when it names the private test server's socket; empty otherwise.
std::string testServer();

// Runs pactl on the test server with `args`; true on success, its output in `output` when given.
bool pactl(const std::vector<std::string>& args, std::string* output = nullptr);

// Loads a module with its arguments (each one word, quoted for the server where needed); its index, or -1.
int loadModule(const std::string& module, const std::vector<std::string>& args);
bool unloadModule(int index);

// A null sink loaded for one test and unloaded with it (or earlier, by `unload`). Its monitor source is
// `<name>.monitor`, an input at the same rate and channel count.
class ScopedNullSink {
 public:
  // `description` may hold any text but a line break or a single quote.
  ScopedNullSink(const std::string& name, const std::string& description, int rate = kTestRate,
                 int channels = kTestChannels);
  ~ScopedNullSink() { unload(); }
  ScopedNullSink(const ScopedNullSink&) = delete;
  ScopedNullSink& operator=(const ScopedNullSink&) = delete;

  bool loaded() const { return module_ >= 0; }
  void unload();

 private:
  int module_ = -1;
};

// `seconds` of a sine of `frequency` Hz and peak `amplitude` in every channel, interleaved.
std::vector<float> sineTone(double frequency, double amplitude, double seconds, int rate = kTestRate,
                            int channels = kTestChannels);

// Plays interleaved float samples into a sink, starting at construction; destroying it stops the playback.
class Playback {
 public:
  Playback(const std::string& sink, const std::vector<float>& samples, int rate = kTestRate,
           int channels = kTestChannels);
  ~Playback();
  bool started() const { return process_ && process_->running(); }
  // Waits until everything was played; true when the player ended normally.
  bool finish();

 private:
  std::string file_;
  std::unique_ptr<ChildProcess> process_;
};

// Plays a WAV file into a sink and waits for its end; true when it played.
bool playWav(const std::string& sink, const std::string& path);

// Records a source (for example "zp_cable.monitor") as interleaved floats from construction to `stop`.
class Recording {
 public:
  explicit Recording(const std::string& source, int rate = kTestRate, int channels = kTestChannels);
  ~Recording();
  bool started() const { return process_ && process_->running(); }
  // Waits up to 5 s for the first recorded bytes, which show the recorder is connected; true when they came.
  bool waitForData();
  // Seconds of sound recorded so far.
  double seconds();
  // The samples recorded so far; the recording goes on.
  std::vector<float> samplesSoFar();
  // Ends the recording; the samples recorded so far.
  std::vector<float> stop();

 private:
  int rate_;
  int channels_;
  std::unique_ptr<ChildProcess> process_;
  std::thread reader_;
  std::mutex mutex_;
  std::string bytes_;  // guarded by mutex_
};

}  // namespace zptest
