// The engine program live on the private PulseAudio test server: test microphone in, cable and speakers out.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numbers>
#include <thread>

#include "support/cable_listening.h"
#include "support/engine_process.h"
#include "support/pulse_test_server.h"
#include "voice/signals.h"

namespace {
using zptest::firstChannel;
using zptest::kTestChannels;
using zptest::kTestRate;

const std::string kMicFeed = "zp_mic_feed";
const std::string kCableMonitor = "zp_cable.monitor";
const std::string kSpeakersMonitor = "zp_speakers.monitor";

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The middle `seconds` of the part of `mono` whose magnitude exceeds `threshold`; empty when that part is shorter.
std::vector<float> activeMiddle(const std::vector<float>& mono, float threshold, double seconds, int rate) {
  size_t first = mono.size(), last = 0;
  for (size_t i = 0; i < mono.size(); ++i) {
    if (std::fabs(mono[i]) > threshold) {
      first = std::min(first, i);
      last = i;
    }
  }
  const auto want = static_cast<size_t>(seconds * rate);
  if (first >= last || last - first < want) return {};
  const size_t start = first + (last - first - want) / 2;
  return std::vector<float>(mono.begin() + static_cast<long>(start), mono.begin() + static_cast<long>(start + want));
}

// Amplitude of the component of `x` at `frequency`, measured through a Hann window (so a tone that starts or stops
// inside `x` does not leak into other frequencies); the window sums to half the length.
double magnitudeAt(const std::vector<float>& x, double frequency, int rate) {
  return testsig::magnitudeAt(x, 0, x.size(), frequency, rate) * 4.0 / static_cast<double>(x.size());
}

// The strongest frequency between lo and hi Hz, found in 1 Hz steps.
double dominantFrequency(const std::vector<float>& x, double lo, double hi, int rate) {
  double best = lo, bestMagnitude = -1;
  for (double f = lo; f <= hi; f += 1.0) {
    const double m = magnitudeAt(x, f, rate);
    if (m > bestMagnitude) {
      bestMagnitude = m;
      best = f;
    }
  }
  return best;
}

// The median of the dominant frequencies of consecutive 0.5 s windows of x: a scheduling gap in the stream disturbs
// one window, not the result.
double medianWindowFrequency(const std::vector<float>& x, double lo, double hi, int rate) {
  const size_t window = static_cast<size_t>(rate / 2);
  std::vector<double> found;
  for (size_t at = 0; at + window <= x.size(); at += window) {
    found.push_back(dominantFrequency(
        std::vector<float>(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + window)), lo, hi,
        rate));
  }
  if (found.empty()) return 0.0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

// Polls `reached` every 50 ms for up to `seconds`; true once it holds.
template <typename Reached>
bool within(double seconds, Reached reached) {
  for (int i = 0; i < static_cast<int>(seconds * 20); ++i) {
    if (reached()) return true;
    sleepMs(50);
  }
  return reached();
}

float peakOf(const std::vector<float>& x) {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The tone with 20 ms raised-cosine fades at both ends, so its start and end spread no energy to other frequencies.
std::vector<float> fadedTone(double frequency, double amplitude, double seconds) {
  std::vector<float> tone = zptest::sineTone(frequency, amplitude, seconds);
  const size_t frames = tone.size() / kTestChannels, fade = kTestRate / 50;
  for (size_t i = 0; i < fade; ++i) {
    const auto gain = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / fade));
    for (size_t c = 0; c < kTestChannels; ++c) {
      tone[i * kTestChannels + c] *= gain;
      tone[(frames - 1 - i) * kTestChannels + c] *= gain;
    }
  }
  return tone;
}

// Base64 of the samples' little-endian bytes.
std::string base64Of(const std::vector<float>& samples) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes(samples.size() * 4, '\0');
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t group = 0;
    for (size_t k = 0; k < 3; ++k) group = group << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k) text += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return text;
}

std::string sbPlayLine(const std::vector<float>& samples, const std::string& rate = "48000",
                       const std::string& ch = "2") {
  return "{\"cmd\":\"sb_play\",\"rate\":" + rate + ",\"ch\":" + ch + ",\"b64\":\"" + base64Of(samples) + "\"}";
}

// Gives a sink of the test server a new description, through the server's command line interface (pactl has no
// command for it); true when the server lists the new description.
bool describeSink(const std::string& sink, const std::string& description) {
  const std::string server = zptest::testServer();
  const std::string socketPath = server.substr(5, server.rfind('/') - 5) + "/cli-engine-test";
  const int module = zptest::loadModule("module-cli-protocol-unix", {"socket=" + socketPath});
  if (module < 0) return false;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  bool sent = false;
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string command = "update-sink-proplist " + sink + " device.description=\"" + description + "\"\n";
    sent = write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
  }
  bool listed = false;
  for (int i = 0; sent && !listed && i < 50; ++i) {
    std::string sinks;
    listed = zptest::pactl({"list", "sinks"}, &sinks) && sinks.find("Description: " + description) != std::string::npos;
    if (!listed) sleepMs(20);
  }
  if (fd >= 0) close(fd);
  zptest::unloadModule(module);
  return listed;
}

// The running engine programs that this process started, by their process ids.
std::vector<pid_t> engineChildren() {
  const std::filesystem::path program = std::filesystem::canonical(enginePath());
  std::vector<pid_t> pids;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid; list >> pid;) {
      std::error_code failed;
      const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
      if (!failed && exe == program) pids.push_back(pid);
    }
  }
  return pids;
}

class EngineLive : public ::testing::Test {
 protected:
  void SetUp() override {
    if (zptest::testServer().empty()) GTEST_SKIP() << "PULSE_SERVER names no private test server";
  }

  // An engine started on the default devices of the test server with `voice`.
  std::unique_ptr<EngineProcess> startEngine(const std::string& voice = "original") {
    auto engine = std::make_unique<EngineProcess>(enginePath(),
                                                  std::map<std::string, std::string>{{"ZP_MODEL_DIR", "/nonexistent"}});
    EXPECT_EQ(engine->request("{\"cmd\":\"set_voice\",\"id\":\"" + voice + "\"}"),
              "{\"ok\":true,\"voice\":\"" + voice + "\"}");
    EXPECT_EQ(engine->request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
    return engine;
  }

  // What `source` records while `samples` play into the test microphone (and a little after).
  static std::vector<float> recordWhilePlaying(const std::string& source, const std::vector<float>& samples,
                                               int rate = kTestRate, int channels = kTestChannels) {
    zptest::Recording recording(source, rate, channels);
    EXPECT_TRUE(recording.waitForData());
    zptest::Playback playback(kMicFeed, samples);
    EXPECT_TRUE(playback.finish());
    sleepMs(400);
    return recording.stop();
  }
};
}  // namespace

TEST_F(EngineLive, StatusBeforeAndAfterStart) {
  EngineProcess engine(enginePath());
  const std::string before = engine.request("{\"cmd\":\"status\"}");
  EXPECT_EQ(
      before.rfind("{\"ok\":true,\"running\":false,\"engine\":\"dsp\",\"voice\":\"original\",\"sampleRate\":48000,"
                   "\"channels\":2,\"cableActive\":false,",
                   0),
      0u)
      << before;
  EXPECT_EQ(engine.request("{\"cmd\":\"list_devices\"}"),
            "{\"ok\":true,\"inputs\":[{\"id\":\"zp_mic\",\"name\":\"Mikrofon (Test)\",\"default\":true}],"
            "\"outputs\":[{\"id\":\"zp_speakers\",\"name\":\"Lautsprecher (Test)\",\"default\":true},"
            "{\"id\":\"zp_mic_feed\",\"name\":\"Mikrofon-Zuspielung (Test)\"},"
            "{\"id\":\"zp_cable\",\"name\":\"CABLE Input (Zirpomat Test)\"}],\"cable\":true}");
  EXPECT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  EXPECT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  const std::string status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_EQ(status.rfind("{\"ok\":true,\"running\":true,\"engine\":\"dsp\",\"voice\":\"original\",\"sampleRate\":48000,"
                         "\"channels\":2,\"cableActive\":true,\"latencyMs\":",
                         0),
            0u)
      << status;
  EXPECT_NE(status.find(",\"muted\":false,\"monitor\":false}"), std::string::npos) << status;
  EXPECT_EQ(engine.request("{\"cmd\":\"stop\"}"), "{\"ok\":true}");
  EXPECT_NE(engine.request("{\"cmd\":\"status\"}").find("\"running\":false"), std::string::npos);
  EXPECT_EQ(engine.request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
  EXPECT_EQ(engine.wait(), 0);
}

TEST_F(EngineLive, VoiceReachesTheCableUnchangedOrShifted) {
  struct Case {
    const char* voice;
    double factor;
  };
  for (const Case c : {Case{"original", 1.0}, Case{"chipmunk", 1.55}}) {
    auto engine = startEngine(c.voice);
    const std::vector<float> recorded = recordWhilePlaying(kCableMonitor, zptest::sineTone(440, 0.5, 3.5));
    const std::vector<float> middle = activeMiddle(firstChannel(recorded, kTestChannels), 0.05f, 2.5, kTestRate);
    ASSERT_FALSE(middle.empty()) << c.voice << ": no tone in the cable";
    // Searched within a fifth of the expected pitch either way: a wrong pitch ends at the search's edge.
    const double expected = 440 * c.factor;
    EXPECT_NEAR(medianWindowFrequency(middle, expected * 0.8, expected * 1.25, kTestRate), expected, expected * 0.01)
        << c.voice;
    if (c.factor == 1.0) {
      EXPECT_NEAR(peakOf(middle), 0.5f, 0.02f);
    }
  }
}

TEST_F(EngineLive, LevelFollowsTheMicrophone) {
  auto engine = startEngine();
  float level = 0, db = 0;
  const auto readLevel = [&] {
    return std::sscanf(engine->request("{\"cmd\":\"get_level\"}").c_str(), "{\"ok\":true,\"level\":%f,\"db\":%f}",
                       &level, &db) == 2;
  };
  zptest::Playback tone(kMicFeed, zptest::sineTone(440, 0.5, 6.0));
  EXPECT_TRUE(within(5.0, [&] { return readLevel() && std::fabs(level - 0.5f) <= 0.03f; })) << level;
  EXPECT_NEAR(db, -6.0f, 0.5f);
  EXPECT_TRUE(tone.finish());
  EXPECT_TRUE(within(5.0, [&] { return readLevel() && level < 0.01f; })) << level;  // falls by 0.92 per block
  const std::string latency = engine->request("{\"cmd\":\"get_latency\"}");
  EXPECT_EQ(latency.rfind("{\"ok\":true,\"latencyMs\":", 0), 0u) << latency;
  EXPECT_NE(latency.find(",\"procUsPerBlock\":"), std::string::npos) << latency;
}

TEST_F(EngineLive, MuteGivesSilence) {
  auto engine = startEngine();
  EXPECT_EQ(engine->request("{\"cmd\":\"set_mute\",\"value\":1}"), "{\"ok\":true,\"muted\":true}");
  const std::vector<float> recorded = recordWhilePlaying(kCableMonitor, zptest::sineTone(440, 0.5, 1.0));
  EXPECT_LT(peakOf(recorded), 1e-4f);
  EXPECT_EQ(engine->request("{\"cmd\":\"get_level\"}"), "{\"ok\":true,\"level\":0.0000,\"db\":-120.0}");
}

TEST_F(EngineLive, MonitorCarriesTheVoiceOnlyWhenMonitoringIsOn) {
  auto engine = startEngine();
  EXPECT_EQ(engine->request("{\"cmd\":\"sb_vol\",\"value\":0.5}"), "{\"ok\":true,\"vol\":0.50}");
  for (const bool monitoring : {false, true}) {
    EXPECT_EQ(engine->request(std::string("{\"cmd\":\"set_monitor\",\"value\":") + (monitoring ? "1" : "0") + "}"),
              std::string("{\"ok\":true,\"monitor\":") + (monitoring ? "true" : "false") + "}");
    zptest::Recording recording(kSpeakersMonitor);
    ASSERT_TRUE(recording.waitForData());
    zptest::Playback voice(kMicFeed, zptest::sineTone(440, 0.4, 1.5));
    sleepMs(200);
    EXPECT_EQ(engine->request(sbPlayLine(fadedTone(1000, 0.8, 1.0))), "{\"ok\":true,\"seconds\":1.00}");
    EXPECT_TRUE(voice.finish());
    sleepMs(400);
    const std::vector<float> mono = firstChannel(recording.stop(), kTestChannels);
    // The strongest 0.1 s window of each tone, wherever the two fall in the recording.
    double voiceLevel = 0, soundLevel = 0;
    const size_t window = kTestRate / 10;
    for (size_t at = 0; at + window <= mono.size(); at += window / 2) {
      const std::vector<float> part(mono.begin() + static_cast<long>(at),
                                    mono.begin() + static_cast<long>(at + window));
      voiceLevel = std::max(voiceLevel, magnitudeAt(part, 440, kTestRate));
      soundLevel = std::max(soundLevel, magnitudeAt(part, 1000, kTestRate));
    }
    EXPECT_NEAR(soundLevel, 0.4, 0.04) << monitoring;
    if (monitoring) {
      EXPECT_NEAR(voiceLevel, 0.4, 0.04);
    } else {
      // The voice would stand at 0.4; a click of a late render pass spreads a little energy everywhere.
      EXPECT_LT(voiceLevel, 0.02);
    }
  }
}

TEST_F(EngineLive, SoundboardIsHeardInTheCableAtItsVolume) {
  auto engine = startEngine();
  EXPECT_EQ(engine->request("{\"cmd\":\"sb_vol\",\"value\":0.5}"), "{\"ok\":true,\"vol\":0.50}");
  zptest::Recording recording(kCableMonitor);
  ASSERT_TRUE(recording.waitForData());
  EXPECT_EQ(engine->request(sbPlayLine(zptest::sineTone(1000, 0.8, 1.0))), "{\"ok\":true,\"seconds\":1.00}");
  sleepMs(1500);
  const std::vector<float> mono = firstChannel(recording.stop(), kTestChannels);
  const std::vector<float> middle = activeMiddle(mono, 0.05f, 0.8, kTestRate);
  ASSERT_FALSE(middle.empty()) << "the sound did not last a second";
  EXPECT_NEAR(peakOf(middle), 0.4f, 0.02f);
  EXPECT_NEAR(dominantFrequency(middle, 500, 1500, kTestRate), 1000, 5);
}

TEST_F(EngineLive, SoundboardChecks) {
  auto engine = startEngine();
  const std::string wrongFormat = "{\"ok\":false,\"error\":\"Samplerate/Kanäle passen nicht zur Engine\"}";
  const std::string badData = "{\"ok\":false,\"error\":\"ungültige PCM-Daten\"}";
  const std::vector<float> one = {0.25f};
  struct Case {
    std::string request, reply;
  };
  const Case cases[] = {
      {sbPlayLine(one, "44100"), wrongFormat},
      {sbPlayLine(one, "48000", "1"), wrongFormat},
      {sbPlayLine(one, "1e999"), wrongFormat},
      {sbPlayLine(one, "-1e999"), wrongFormat},
      {sbPlayLine(one, "4294967296048000"), wrongFormat},  // 48000 modulo 2^32, beyond the int range
      {sbPlayLine(one, "\"48000\""), wrongFormat},
      {sbPlayLine(one, "48000.7", "2.9"), "{\"ok\":true,\"seconds\":0.00}"},
      {"{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2,\"b64\":\"\"}", badData},
      {"{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2}", badData},
      {"{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2,\"b64\":\"AAAA\"}", badData},
      {"{\"cmd\":\"sb_play\",\"rate\":48000,\"ch\":2,\"b64\":\"AACA\\nPw==xyz\"}", "{\"ok\":true,\"seconds\":0.00}"},
      {sbPlayLine(std::vector<float>(48000 * 2, 0.1f)), "{\"ok\":true,\"seconds\":1.00}"},
      {sbPlayLine(std::vector<float>(48000 * 2 * 30 + 1, 0.1f)),
       "{\"ok\":false,\"error\":\"Sound zu lang (max 30 s)\"}"},
      {"{\"cmd\":\"sb_stop\"}", "{\"ok\":true}"},
  };
  for (const Case& c : cases) EXPECT_EQ(engine->request(c.request), c.reply) << c.request.substr(0, 80);
}

TEST_F(EngineLive, ThirtySecondStereoSoundIsAccepted) {
  auto engine = startEngine();
  const std::string line = sbPlayLine(zptest::sineTone(300, 0.3, 30.0));
  EXPECT_GT(line.size(), 15000000u);
  EXPECT_EQ(engine->request(line), "{\"ok\":true,\"seconds\":30.00}");
  EXPECT_EQ(engine->request("{\"cmd\":\"sb_stop\"}"), "{\"ok\":true}");
}

TEST_F(EngineLive, NonFiniteSoundSamplesPlayAsSilence) {
  auto engine = startEngine();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> samples(48000 * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = i % 3 == 0 ? inf : i % 3 == 1 ? -inf : std::numeric_limits<float>::quiet_NaN();
  }
  zptest::Recording recording(kCableMonitor);
  ASSERT_TRUE(recording.waitForData());
  EXPECT_EQ(engine->request("{\"cmd\":\"set_monitor\",\"value\":1}"), "{\"ok\":true,\"monitor\":true}");
  EXPECT_EQ(engine->request(sbPlayLine(samples)), "{\"ok\":true,\"seconds\":1.00}");
  sleepMs(1300);
  const std::vector<float> recorded = recording.stop();
  for (float v : recorded) ASSERT_TRUE(std::isfinite(v));
  EXPECT_LT(peakOf(recorded), 1e-4f);
  const std::string status = engine->request("{\"cmd\":\"status\"}");
  EXPECT_EQ(status.find("nan"), std::string::npos) << status;
  EXPECT_EQ(status.find("inf"), std::string::npos) << status;
}

// The server converts the microphone to the speakers' format, the engine's format.
TEST_F(EngineLive, MicrophoneInAnotherFormatRunsInTheSpeakersFormat) {
  zptest::ScopedNullSink mic44("zp_mic44", "Mikrofon 44,1 kHz (Test)", 44100, 1);
  ASSERT_TRUE(mic44.loaded());
  EngineProcess engine(enginePath());
  EXPECT_EQ(engine.request("{\"cmd\":\"set_input\",\"id\":\"zp_mic44.monitor\"}"), "{\"ok\":true}");
  EXPECT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  const std::string status = engine.request("{\"cmd\":\"status\"}");
  EXPECT_NE(status.find("\"running\":true,"), std::string::npos) << status;
  EXPECT_NE(status.find("\"sampleRate\":48000,\"channels\":2,\"cableActive\":true,"), std::string::npos) << status;
}

TEST_F(EngineLive, AudioPiledUpAfterStallsIsGivenBack) {
  auto engine = startEngine("roboter");
  const auto latency = [&] {
    double ms = -1;
    const std::string reply = engine->request("{\"cmd\":\"get_latency\"}");
    EXPECT_EQ(std::sscanf(reply.c_str(), "{\"ok\":true,\"latencyMs\":%lf", &ms), 1) << reply;
    return ms;
  };
  const std::vector<pid_t> children = engineChildren();
  ASSERT_EQ(children.size(), 1u);
  // The lowest of some readings, so one taken while the engine was descheduled does not set the bar.
  double settled = latency();
  for (int i = 0; i < 10; ++i) {
    sleepMs(50);
    settled = std::min(settled, latency());
  }
  // While the engine is paused the server keeps recording; on resume the capture catches up in one burst, far more
  // than the render streams take.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(kill(children[0], SIGSTOP), 0);
    sleepMs(300);
    ASSERT_EQ(kill(children[0], SIGCONT), 0);
    sleepMs(300);
  }
  // The rings keep at most three 20 ms spans, so the bursts do not add up: the delay comes back down at once, where
  // rings that kept the bursts would hold over 900 ms for good.
  double after = 0;
  EXPECT_TRUE(within(3.0, [&] { return (after = latency()) < settled + 80.0; })) << after << " against " << settled;
}

TEST_F(EngineLive, TwentyStartsAndStopsInARow) {
  EngineProcess engine(enginePath());
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(engine.request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}") << i;
    ASSERT_EQ(engine.request("{\"cmd\":\"stop\"}"), "{\"ok\":true}") << i;
  }
  auto started = startEngine();
  const std::vector<float> recorded = recordWhilePlaying(kCableMonitor, zptest::sineTone(440, 0.5, 1.0));
  EXPECT_FALSE(activeMiddle(firstChannel(recorded, kTestChannels), 0.05f, 0.5, kTestRate).empty());
}

TEST_F(EngineLive, CableAt441kHzCarriesTheVoiceAtItsTruePitch) {
  // Our own cable at 44.1 kHz becomes the first cable found while the server's cable goes by another name.
  ASSERT_TRUE(describeSink("zp_cable", "Kabel (ausgeblendet)"));
  struct Restore {
    ~Restore() { describeSink("zp_cable", "CABLE Input (Zirpomat Test)"); }
  } restore;
  zptest::ScopedNullSink cable44("zp_cable44", "CABLE Input (44,1 kHz Test)", 44100, 2);
  ASSERT_TRUE(cable44.loaded());
  // A silent stream keeps the idle sink at its own rate.
  zptest::Playback keepAlive("zp_cable44", std::vector<float>(44100 * 2 * 10, 0.0f), 44100, 2);

  auto engine = startEngine();
  const std::vector<float> recorded =
      recordWhilePlaying("zp_cable44.monitor", zptest::sineTone(440, 0.5, 1.5), 44100, 2);
  const std::vector<float> middle = activeMiddle(firstChannel(recorded, 2), 0.05f, 0.5, 44100);
  ASSERT_FALSE(middle.empty()) << "no tone in the 44.1 kHz cable";
  EXPECT_NEAR(dominantFrequency(middle, 200, 2000, 44100), 440, 4.4);
}
