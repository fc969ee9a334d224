/*
 * Runs the PulseAudio command line tools as child processes against the server that testServer
 * accepts. When it accepts none, the functions report failure and the objects stay without a
 * process or module. Playback hands its samples to pacat in a temporary file. Recording has a
 * thread that moves parec's output into bytes_, and its other methods read from there under the
 * same mutex.
 */
#include "support/pulse_test_server.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>

#include "support/poll_with_sleeps.h"

namespace zptest {

namespace {

// Callers check testServer first, since an empty result would leave the option without a server.
std::string serverArg() {
  return "--server=" + testServer();
}

std::vector<std::string> streamArgs(const char* tool, const std::string& device, int rate, int channels,
                                    int latencyMs) {
  return {tool,
          serverArg(),
          "--device=" + device,
          "--raw",
          "--format=float32le",
          "--rate=" + std::to_string(rate),
          "--channels=" + std::to_string(channels),
          "--latency-msec=" + std::to_string(latencyMs)};
}

}  // namespace

std::string testServer() {
  const char* server = std::getenv("PULSE_SERVER");
  if (!server) return {};
  const std::string value = server;
  // The rfind from position 0 tests only the start of the text. "unix:/tmp/zp-pulse-ab12cd/native"
  // passes, while "unix:/run/user/1000/pulse/native" counts as no server.
  if (value.rfind("unix:", 0) != 0 || value.find("/zp-pulse-") == std::string::npos) return {};
  return value;
}

bool pactl(const std::vector<std::string>& args, std::string* output) {
  if (testServer().empty()) return false;
  std::vector<std::string> argv = {"pactl", serverArg()};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, output) == 0;
}

int loadModule(const std::string& module, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"load-module", module};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  if (!pactl(argv, &output)) return -1;
  // pactl prints the index of the new module on a line; atoi stops at the line break, so "23\n"
  // gives 23.
  return std::atoi(output.c_str());
}

bool unloadModule(int index) {
  return pactl({"unload-module", std::to_string(index)});
}

ScopedNullSink::ScopedNullSink(const std::string& name, const std::string& description, int rate, int channels) {
  // Two levels of quoting: the module arguments, then the property list inside them.
  std::string quoted;
  // A backslash keeps a double quote or backslash from being read as part of the outer quoting: 5"
  // mic is sent as 5\" mic. A single quote would end the inner quoting, hence the limit on the
  // description.
  for (char c : description) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  module_ = loadModule("module-null-sink",
                       {"sink_name=" + name, "rate=" + std::to_string(rate), "channels=" + std::to_string(channels),
                        "norewinds=1", "sink_properties=\"device.description='" + quoted + "'\""});
}

void ScopedNullSink::unload() {
  if (module_ < 0) return;
  unloadModule(module_);
  // Makes the destructor's call do nothing after an earlier unload.
  module_ = -1;
}

std::vector<float> sineTone(double frequency, double amplitude, double seconds, int rate, int channels) {
  // A fraction of a frame is cut off. Half a second at 48000 Hz gives 24000 frames, which in
  // stereo are 48000 floats.
  const auto frames = static_cast<size_t>(seconds * rate);
  std::vector<float> samples(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < frames; ++i) {
    const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    for (int c = 0; c < channels; ++c) samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = value;
  }
  return samples;
}

Playback::Playback(const std::string& sink, const std::vector<float>& samples, int rate, int channels) {
  if (testServer().empty()) return;
  char name[] = "/tmp/zp-playback-XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return;
  ::close(fd);
  file_ = name;
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before pacat opens it.
  std::ofstream(file_, std::ios::binary)
      .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
  // A deep client buffer, so a busy machine does not starve the player and cut gaps into the tone.
  std::vector<std::string> argv = streamArgs("pacat", sink, rate, channels, 200);
  // The option goes right behind the tool's name, and the file must be the last argument.
  argv.insert(argv.begin() + 1, "--playback");
  argv.push_back(file_);
  process_ = std::make_unique<ChildProcess>(argv);
}

Playback::~Playback() {
  // The player goes first, so that its file is not removed while it still plays.
  process_.reset();
  if (!file_.empty()) std::remove(file_.c_str());
}

bool Playback::finish() {
  return process_ && process_->wait() == 0;
}

bool playWav(const std::string& sink, const std::string& path) {
  if (testServer().empty()) return false;
  return runProgram({"paplay", serverArg(), "--device=" + sink, "--latency-msec=200", path}) == 0;
}

Recording::Recording(const std::string& source, int rate, int channels) : rate_(rate), channels_(channels) {
  if (testServer().empty()) return;
  process_ = std::make_unique<ChildProcess>(streamArgs("parec", source, rate, channels, 20), true);
  // Without a running recorder no thread is started, and stop then has nothing to join.
  if (!process_->running()) return;
  reader_ = std::thread([this] {
    std::string chunk;
    // The read waits for output without holding the mutex; only the append is locked, so other
    // methods are not held up while the recorder is silent.
    while (process_->readSome(chunk)) {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_ += chunk;
      chunk.clear();
    }
  });
}

bool Recording::waitForData() {
  return pollWithSleepsUntil(
      [this] {
        std::lock_guard<std::mutex> lock(mutex_);
        return !bytes_.empty();
      },
      std::chrono::seconds(5), std::chrono::milliseconds(10));
}

double Recording::seconds() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Four bytes per float: in stereo at 48000 Hz, 384000 bytes make one second.
  return static_cast<double>(bytes_.size()) / (4.0 * channels_ * rate_);
}

// Destroying a std::thread that is still joinable would end the program, so the reader is joined
// here at the latest.
Recording::~Recording() {
  stop();
}

std::vector<float> Recording::samplesSoFar() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The division drops a sample that has only partly arrived: 4098 bytes give 1024 floats, and the
  // last 2 bytes wait for the rest.
  std::vector<float> samples(bytes_.size() / 4);
  std::memcpy(samples.data(), bytes_.data(), samples.size() * 4);
  return samples;
}

std::vector<float> Recording::stop() {
  // The order matters: the reader's loop ends once the stopped recorder's output does, and only
  // then can the join return. The mutex must not be held here, as the reader may still need it to
  // append. After a first stop the thread is no longer joinable, and a second call returns the
  // same samples.
  if (process_) process_->stop();
  if (reader_.joinable()) reader_.join();
  return samplesSoFar();
}

}  // namespace zptest
