#include <dirent.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>
#include <numbers>
#include <thread>

#include "host/audio/device_selection.h"
#include "host/audio/zp_capture.h"
#include "host/audio/zp_render.h"
#include "support/poll_with_sleeps.h"
#include "support/pulse_test_server.h"

namespace {

using Clock = std::chrono::steady_clock;

class StreamsLive : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(zptest::testServer().empty()) << "PULSE_SERVER names no test server"; }
};

// Waits (5 s at most) until `done()` holds.
template <typename Done>
bool eventually(Done done) {
  return zptest::pollWithSleepsUntil(done, std::chrono::seconds(5), std::chrono::milliseconds(10));
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Processor time of the whole process so far, in milliseconds.
double processCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Carries samples from a capture callback to a render callback. It hands out nothing before `primeSamples` have
// gathered, so the capture's larger fragments do not leave gaps in the render stream.
class SampleFifo {
 public:
  explicit SampleFifo(size_t primeSamples) : primeSamples_(primeSamples) {}

  void push(const float* samples, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    fifo_.insert(fifo_.end(), samples, samples + count);
    primed_ = primed_ || fifo_.size() >= primeSamples_;
  }
  // Fills `count` samples, silence after what there is; the samples taken.
  size_t pull(float* samples, size_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t taken = primed_ ? std::min(count, fifo_.size()) : 0;
    std::copy_n(fifo_.begin(), taken, samples);
    fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<std::ptrdiff_t>(taken));
    std::fill(samples + taken, samples + count, 0.0f);
    return taken;
  }

 private:
  const size_t primeSamples_;
  std::mutex mutex_;
  std::deque<float> fifo_;
  bool primed_ = false;
};

// One channel of interleaved stereo.
std::vector<float> channelOf(const std::vector<float>& samples, int channel) {
  std::vector<float> out(samples.size() / 2);
  for (size_t i = 0; i < out.size(); ++i) out[i] = samples[i * 2 + static_cast<size_t>(channel)];
  return out;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// Frequency from the median distance of rising zero crossings (interpolated), so a short gap does not bias it.
double toneFrequency(const std::vector<float>& x, size_t begin, size_t end) {
  std::vector<double> periods;
  double previous = -1;
  for (size_t i = begin + 1; i < end; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (previous >= 0) periods.push_back(at - previous);
      previous = at;
    }
  }
  const double period = median(periods);
  return period > 0 ? zptest::kTestRate / period : 0;
}

// Root mean square of each 10 ms window of [begin, end).
std::vector<double> windowLevels(const std::vector<float>& x, size_t begin, size_t end) {
  constexpr size_t kWindow = zptest::kTestRate / 100;
  std::vector<double> levels;
  for (size_t w = begin; w + kWindow <= end; w += kWindow) {
    double energy = 0;
    for (size_t i = w; i < w + kWindow; ++i) energy += static_cast<double>(x[i]) * x[i];
    levels.push_back(std::sqrt(energy / kWindow));
  }
  return levels;
}

TEST_F(StreamsLive, ToneFromMicrophoneReachesCable) {
  zptest::Recording recording("zp_cable.monitor");
  ASSERT_TRUE(recording.waitForData());

  std::string cableId;
  std::string cableName;
  ASSERT_TRUE(zpFindCable(cableId, cableName));
  SampleFifo fifo(zptest::kTestRate / 10 * zptest::kTestChannels);  // 100 ms
  ZpRender cable;
  std::string err;
  ASSERT_TRUE(cable.open(
      cableId,
      [&fifo, &cable](float* block, int frames) {
        const size_t perFrame = static_cast<size_t>(cable.channels);
        return static_cast<int>(fifo.pull(block, static_cast<size_t>(frames) * perFrame) / perFrame);
      },
      err))
      << err;
  // As the engine does: the microphone in the cable stream's format, whatever its own, converted by the server.
  ZpCapture mic;
  ASSERT_TRUE(mic.open(
      "",
      [&fifo, &mic](const float* block, int frames) { fifo.push(block, static_cast<size_t>(frames * mic.channels)); },
      err, cable.sampleRate, cable.channels))
      << err;
  ASSERT_EQ(mic.channels, cable.channels);
  ASSERT_EQ(mic.sampleRate, zptest::kTestRate);

  constexpr double kHz = 1000.0;
  constexpr double kPeak = 0.5;
  zptest::Playback tone("zp_mic_feed", zptest::sineTone(kHz, kPeak, 1.5));
  ASSERT_TRUE(tone.started());
  ASSERT_TRUE(tone.finish());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  mic.close();
  cable.close();
  const std::vector<float> samples = recording.stop();
  std::cout << "[report] capture period " << mic.periodMs << " ms, render period " << cable.periodMs << " ms, "
            << cable.underruns << " cable underruns\n";

  // Per channel: the tone is where the 10 ms windows are loud; its length, level and frequency as played.
  for (int channel = 0; channel < 2; ++channel) {
    const std::vector<float> x = channelOf(samples, channel);
    const std::vector<double> levels = windowLevels(x, 0, x.size());
    const double loud = kPeak / std::numbers::sqrt2 / 2;
    const auto first = std::find_if(levels.begin(), levels.end(), [loud](double l) { return l > loud; });
    ASSERT_NE(first, levels.end()) << "no tone in channel " << channel << " of " << x.size() << " frames";
    const auto last = std::find_if(levels.rbegin(), levels.rend(), [loud](double l) { return l > loud; }).base();
    const auto gaps = std::count_if(first, last, [loud](double l) { return l <= loud; });
    // The tone's own length is its loud windows: a descheduled stream thread pads quiet windows into the span.
    const double seconds = static_cast<double>(last - first - gaps) / 100.0;
    const size_t begin = static_cast<size_t>(first - levels.begin()) * (zptest::kTestRate / 100);
    const size_t end = static_cast<size_t>(last - levels.begin()) * (zptest::kTestRate / 100);
#ifndef ZP_INSTRUMENTED
    // An instrumented capture thread can fall behind real time and lose packets; there only the tone is checked.
    EXPECT_NEAR(seconds, 1.5, 0.1) << "channel " << channel;
#endif
    EXPECT_NEAR(median(windowLevels(x, begin, end)) * std::numbers::sqrt2, kPeak, 0.03) << "channel " << channel;
    EXPECT_NEAR(toneFrequency(x, begin, end), kHz, 2.0) << "channel " << channel;
    std::cout << "[report] channel " << channel << ": tone of " << seconds << " s with " << gaps
              << " quiet 10 ms windows inside\n";
  }
}

TEST_F(StreamsLive, VanishedDeviceIsNotFound) {
  zptest::ScopedNullSink gone("zp_gone", "Verschwindet (Test)");
  ASSERT_TRUE(gone.loaded());
  gone.unload();
  std::string err;
  ZpRender render;
  EXPECT_FALSE(render.open(
      "zp_gone", [](float*, int frames) { return frames; }, err));
  EXPECT_EQ(err, "Render-Endpoint nicht gefunden: zp_gone");
  ZpCapture capture;
  EXPECT_FALSE(capture.open(
      "zp_gone.monitor", [](const float*, int) {}, err));
  EXPECT_EQ(err, "Capture-Endpoint nicht gefunden: zp_gone.monitor");
}

// Shuts down every connection of this process to the test server, as a server that goes away would; true when
// there was one.
bool dropOwnConnections() {
  const std::string socketPath = zptest::testServer().substr(std::strlen("unix:"));
  int dropped = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return false;
  while (const dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
    if (peer.sun_family == AF_UNIX && socketPath == peer.sun_path && shutdown(fd, SHUT_RDWR) == 0) ++dropped;
  }
  closedir(dir);
  return dropped > 0;
}

TEST_F(StreamsLive, LostStreamsFallSilent) {
  // The device is unplugged, or the connections to the server end.
  struct Case {
    const char* label;
    bool dropConnections;
  };
  const Case cases[] = {{"device unloaded", false}, {"connection lost", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    zptest::ScopedNullSink vanishing("zp_vanish", "Verschwindet (Test)");
    ASSERT_TRUE(vanishing.loaded());
    std::atomic<int> pulls{0};
    std::atomic<int> pushes{0};
    ZpRender render;
    ZpCapture capture;
    std::string err;
    ASSERT_TRUE(render.open(
        "zp_vanish",
        [&pulls](float*, int frames) {
          ++pulls;
          return frames;
        },
        err))
        << err;
    ASSERT_TRUE(capture.open(
        "zp_vanish.monitor", [&pushes](const float*, int) { ++pushes; }, err))
        << err;
    ASSERT_TRUE(eventually([&] { return pulls > 10 && pushes > 10; }));

    if (c.dropConnections) {
      ASSERT_TRUE(dropOwnConnections());
    } else {
      vanishing.unload();
    }
    // Once the server has dropped the streams, no callback comes any more.
    int pullsBefore = -1;
    int pushesBefore = -1;
    ASSERT_TRUE(eventually([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const bool still = pulls == pullsBefore && pushes == pushesBefore;
      pullsBefore = pulls;
      pushesBefore = pushes;
      return still;
    }));
    EXPECT_TRUE(render.isOpen);

    // The failed streams' threads wait rather than spin: over half a second the process uses little processor time.
    const double cpuBefore = processCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double cpuUsed = processCpuMs() - cpuBefore;
    EXPECT_LT(cpuUsed, 250.0);
    std::cout << "[report] " << c.label << ": processor time of the failed streams over 500 ms: " << cpuUsed << " ms\n";

    const auto start = Clock::now();
    render.close();
    const double renderCloseMs = millisecondsSince(start);
    capture.close();
    std::cout << "[report] " << c.label << ": close after the loss: render " << renderCloseMs << " ms, both "
              << millisecondsSince(start) << " ms\n";
    EXPECT_FALSE(render.isOpen);
    EXPECT_FALSE(capture.isOpen);
  }
}

TEST_F(StreamsLive, EmptyPullPlaysSilenceAndCountsIt) {
  std::atomic<uint32_t> passes{0};
  ZpRender render;
  std::string err;
  ASSERT_TRUE(render.open(
      "zp_speakers",
      [&passes, &render](float* block, int frames) {
        std::fill_n(block, frames * render.channels, 0.0f);
        ++passes;
        return 0;
      },
      err))
      << err;
  // Once the silent pre-fill has played, every pass finds the stream about to run dry and plays silence.
  ASSERT_TRUE(eventually([&] { return render.underruns >= 10; }));
  render.close();
  // Each pass counts its own silence; the server reports a stream that ran dry once, and it fills again only at a
  // pass.
  EXPECT_LE(render.underruns, 2 * passes + 1);
  std::cout << "[report] " << render.underruns << " underruns in " << passes << " passes at a period of "
            << render.periodMs << " ms\n";
}

// A nudged stream writes no silence of its own: when its source has nothing, the server plays the silence, and the
// stream counts what the server reports.
TEST_F(StreamsLive, ANudgedStreamCountsTheServersSilence) {
  ZpRender render;
  std::string err;
  ASSERT_TRUE(render.open(
      "zp_speakers",
      [&render](float* block, int frames) {
        std::fill_n(block, frames * render.channels, 0.0f);
        return 0;
      },
      err))
      << err;
  ASSERT_TRUE(eventually([&] {
    render.nudge();
    return render.underruns >= 1;
  }));
  render.close();
}

// Context switches of one thread of this process so far: its wake-ups and preemptions.
long switchesOf(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);) {
    long value = 0;
    if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &value) == 1 ||
        std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &value) == 1) {
      total += value;
    }
  }
  return total;
}

// Each stream thread wakes about once per period of 20 ms, counted against the audio it moved: a second of audio
// costs each far fewer than 150 wake-ups, even on a loaded machine.
TEST_F(StreamsLive, StreamThreadsWakeAboutOncePerPeriod) {
  // Devices of their own: nothing else asks the server for short periods on them.
  zptest::ScopedNullSink out("zp_wake_out", "Wecker-Ausgang (Test)");
  zptest::ScopedNullSink in("zp_wake_in", "Wecker-Eingang (Test)");
  ASSERT_TRUE(out.loaded() && in.loaded());
  std::atomic<pid_t> renderTid{0};
  std::atomic<pid_t> captureTid{0};
  std::atomic<long> played{0};
  std::atomic<long> recorded{0};
  ZpRender render;
  ZpCapture capture;
  std::string err;
  ASSERT_TRUE(render.open(
      "zp_wake_out",
      [&](float* block, int frames) {
        renderTid = gettid();
        std::fill_n(block, frames * render.channels, 0.1f);
        played += frames;
        return frames;
      },
      err))
      << err;
  ASSERT_TRUE(capture.open(
      "zp_wake_in.monitor",
      [&](const float*, int frames) {
        captureTid = gettid();
        recorded += frames;
      },
      err))
      << err;
  ASSERT_TRUE(eventually([&] { return renderTid != 0 && captureTid != 0; }));
  const long renderStart = switchesOf(renderTid);
  const long captureStart = switchesOf(captureTid);
  const long playedStart = played;
  const long recordedStart = recorded;
  // Two seconds of audio each; the bound of a few seconds per wait is stretched, as a loaded machine needs.
  for (int i = 0;
       i < 3 && (played - playedStart < 2 * zptest::kTestRate || recorded - recordedStart < 2 * zptest::kTestRate);
       ++i) {
    eventually([&] {
      return played - playedStart >= 2 * zptest::kTestRate && recorded - recordedStart >= 2 * zptest::kTestRate;
    });
  }
  const double renderWakes = static_cast<double>(switchesOf(renderTid) - renderStart) * zptest::kTestRate /
                             static_cast<double>(played - playedStart);
  const double captureWakes = static_cast<double>(switchesOf(captureTid) - captureStart) * zptest::kTestRate /
                              static_cast<double>(recorded - recordedStart);
  capture.close();
  render.close();
  ASSERT_GE(played - playedStart, 2 * zptest::kTestRate);
  ASSERT_GE(recorded - recordedStart, 2 * zptest::kTestRate);
  EXPECT_LT(renderWakes, 150.0);
  EXPECT_LT(captureWakes, 150.0);
  std::cout << "[report] wake-ups per second of audio: render " << renderWakes << ", capture " << captureWakes
            << " (periods " << render.periodMs << " and " << capture.periodMs << " ms)\n";
}

TEST_F(StreamsLive, DeviceOfAnotherFormat) {
  zptest::ScopedNullSink mono("zp_mono44", "Mono 44,1 kHz (Test)", 44100, 1);
  ASSERT_TRUE(mono.loaded());
  std::string err;
  ZpRender render;
  ASSERT_TRUE(render.open(
      "zp_mono44", [](float*, int frames) { return frames; }, err))
      << err;
  EXPECT_EQ(render.sampleRate, 44100);
  EXPECT_EQ(render.channels, 1);
  ZpCapture capture;
  std::atomic<int> pushes{0};
  ASSERT_TRUE(capture.open(
      "zp_mono44.monitor", [&pushes](const float*, int) { ++pushes; }, err))
      << err;
  EXPECT_EQ(capture.sampleRate, 44100);
  EXPECT_EQ(capture.channels, 1);
  EXPECT_TRUE(eventually([&] { return pushes > 0; }));

  // The cable's way: the stream in a format of the caller's choice, converted by the server.
  std::atomic<int> pulls{0};
  ZpRender converted;
  ASSERT_TRUE(converted.open(
      "zp_mono44",
      [&pulls](float*, int frames) {
        ++pulls;
        return frames;
      },
      err, 48000, 2))
      << err;
  EXPECT_EQ(converted.sampleRate, 48000);
  EXPECT_EQ(converted.channels, 2);
  EXPECT_TRUE(eventually([&] { return pulls > 0; }));
}

size_t entriesIn(const char* folder) {
  size_t count = 0;
  if (DIR* dir = opendir(folder)) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST_F(StreamsLive, OpenCloseCyclesLeakNothing) {
  std::string err;
  // Render and capture streams in turn.
  auto cycle = [&err](int i) {
    if (i % 2 == 0) {
      ZpRender render;
      const bool opened = render.open(
          "zp_speakers", [](float*, int frames) { return frames; }, err);
      render.close();
      return opened;
    }
    ZpCapture capture;
    const bool opened = capture.open(
        "zp_mic", [](const float*, int) {}, err);
    capture.close();
    return opened;
  };
  ASSERT_TRUE(cycle(0)) << err;
  ASSERT_TRUE(cycle(1)) << err;
  const size_t threads = entriesIn("/proc/self/task");
  const size_t fds = entriesIn("/proc/self/fd");
  const auto start = Clock::now();
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(cycle(i)) << "cycle " << i << ": " << err;
  std::cout << "[report] 1000 open/close cycles in " << millisecondsSince(start) << " ms\n";
  EXPECT_EQ(entriesIn("/proc/self/task"), threads);
  EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
}

}  // namespace
