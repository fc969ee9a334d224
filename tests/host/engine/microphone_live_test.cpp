// The engine program with the microphones a desktop has, against stereo 48 kHz speakers, on a private PulseAudio
// server and on a private PipeWire instance that each suite starts once for all its cases: microphones of other
// formats, a default input that is the cable's own output, and no microphone at all. The neural voice uses the
// stand-in models (the stand-in voice turns any input into a sine at the pitch the stand-in pitch model reports).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/cable_listening.h"
#include "support/child_process.h"
#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"
#include "support/stand_in_voice.h"
#include "voice/signals.h"

namespace {
namespace fs = std::filesystem;
using zptest::awaitCableFrequency;
using zptest::firstChannel;
using zptest::kKeepsRealTime;
using zptest::kStandInHz;
using zptest::kTestChannels;
using zptest::kTestRate;
using zptest::recordCableSecond;

const std::string kModels = ZP_STAND_IN_MODEL_DIR;
// PipeWire matches the clocks of the feed and the cable by resampling, which on a loaded machine moves a tone by up to
// 2 % for seconds at a time; a stream in the wrong rate moves it by 8 % or more.
constexpr double kClockMatching = 0.03;

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

float peakOf(const std::vector<float>& x) {
  float peak = 0;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// The median of the strongest frequencies between lo and hi Hz of the 0.5 s windows of x that carry sound: a gap of
// a starved machine disturbs one window, not the result. 0 without such a window.
double medianToneFrequency(const std::vector<float>& x, double lo, double hi) {
  const size_t window = kTestRate / 2;
  std::vector<double> found;
  for (size_t at = 0; at + window <= x.size(); at += window) {
    const std::vector<float> part(x.begin() + static_cast<long>(at), x.begin() + static_cast<long>(at + window));
    if (peakOf(part) < 0.05f) continue;
    found.push_back(testsig::peakFrequency(part, 0, part.size(), kTestRate, lo, hi));
  }
  if (found.empty()) return 0.0;
  std::sort(found.begin(), found.end());
  return found[found.size() / 2];
}

// Index of the loaded module whose arguments name `argument` (for example "source_name=zp_mic"); -1 when none.
int moduleWith(const std::string& argument) {
  std::string list;
  if (!zptest::pactl({"list", "short", "modules"}, &list)) return -1;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(argument + " ") != std::string::npos || line.find(argument + "\t") != std::string::npos ||
        line.ends_with(argument)) {
      return std::atoi(line.c_str());
    }
  }
  return -1;
}

// A source over the monitor of `master`, in `rate` Hz and `channels`, described as `description` (no quotes). The
// property sets the rate on PipeWire, which ignores the module's own rate argument. Unloaded with the object.
class ScopedRemapSource {
 public:
  ScopedRemapSource(const std::string& name, const std::string& master, const std::string& description, int rate,
                    int channels) {
    module_ = zptest::loadModule(
        "module-remap-source",
        {"source_name=" + name, "master=" + master, "rate=" + std::to_string(rate),
         "channels=" + std::to_string(channels),
         "source_properties='device.description=\"" + description + "\" audio.rate=" + std::to_string(rate) + "'"});
  }
  ~ScopedRemapSource() {
    if (module_ >= 0) zptest::unloadModule(module_);
  }
  ScopedRemapSource(const ScopedRemapSource&) = delete;
  ScopedRemapSource& operator=(const ScopedRemapSource&) = delete;
  bool loaded() const { return module_ >= 0; }

 private:
  int module_ = -1;
};

// A silent stream into `sink` in its own format, so the idle sink neither delays its audio nor changes its rate.
std::unique_ptr<zptest::ChildProcess> keepAlive(const std::string& sink, int rate, int channels) {
  return std::make_unique<zptest::ChildProcess>(std::vector<std::string>{
      "pacat", "--server=" + zptest::testServer(), "--playback", "--device=" + sink, "--raw", "--format=s16le",
      "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "--latency-msec=10",
      "--stream-name=zp-keepalive", "/dev/zero"});
}

// `kRemapKeepsRate`: a remap source runs at the rate asked for and carries audio there. PipeWire 0.3.65's runs at
// another rate than the graph's, but delivers only silence: there the microphone is the feed sink's monitor, chosen
// by its id as a user may choose any source.
struct PulseAudioServer {
  static constexpr bool kRemapKeepsRate = true;
  static std::unique_ptr<zptest::PrivateAudioServer> start() {
    return std::make_unique<zptest::PrivateAudioServer>(zptest::AudioServerScript::PulseAudio,
                                                        std::vector<std::string>{}, "zp-pulse-mic-");
  }
};

struct PipeWireServer {
  static constexpr bool kRemapKeepsRate = false;
  static std::unique_ptr<zptest::PrivateAudioServer> start() {
    return std::make_unique<zptest::PrivateAudioServer>(zptest::AudioServerScript::PipeWire,
                                                        std::vector<std::string>{"devices"}, "zp-pulse-mic-");
  }
};

// The suite's server holds the devices of the test scripts: speakers zp_speakers and the cable zp_cable at 48 kHz
// stereo (default output: the speakers) and the test microphone zp_mic over the sink zp_mic_feed (default input).
template <class Server>
class MicrophoneLive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = Server::start(); }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(server_ && server_->started()) << "the private server did not start";
    ASSERT_FALSE(zptest::testServer().empty());
    dir_ = fs::temp_directory_path() / ("zp-mic-live-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    fs::copy_file(kModels + "/voices/voice_sine.onnx", dir_ / "stimme.onnx", fs::copy_options::overwrite_existing);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<EngineProcess> engine() {
    return std::make_unique<EngineProcess>(
        enginePath(),
        std::map<std::string, std::string>{
            {"ZP_MODEL_DIR", dir_.string()}, {"ZP_BASE_MODEL_DIR", kModels + "/base"}, {"ZP_RVC_CHUNK_MS", ""}});
  }

  // What the cable carries while `samples` play into `sink` (and a little after), first channel.
  static std::vector<float> cableWhilePlaying(const std::string& sink, const std::vector<float>& samples, int rate,
                                              int channels) {
    zptest::Recording recording("zp_cable.monitor");
    EXPECT_TRUE(recording.waitForData());
    zptest::Playback playback(sink, samples, rate, channels);
    EXPECT_TRUE(playback.finish());
    sleepMs(400);
    return firstChannel(recording.stop());
  }

  static inline std::unique_ptr<zptest::PrivateAudioServer> server_;
  fs::path dir_;
};

using Servers = ::testing::Types<PulseAudioServer, PipeWireServer>;
class ServerNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, PulseAudioServer> ? "PulseAudio" : "PipeWire";
  }
};
TYPED_TEST_SUITE(MicrophoneLive, Servers, ServerNames);

TYPED_TEST(MicrophoneLive, EveryMicrophoneFormatStartsAndCarriesPresetAndNeuralVoice) {
  struct Microphone {
    int rate;
    int channels;
  };
  for (const Microphone mic :
       {Microphone{44100, 1}, Microphone{16000, 1}, Microphone{44100, 2}, Microphone{96000, 2}}) {
    const std::string label = std::to_string(mic.rate) + " Hz/" + std::to_string(mic.channels) + " ch";
    SCOPED_TRACE(label);
    zptest::ScopedNullSink feed("zp_mic_other_feed", "Zuspielung", mic.rate, mic.channels);
    ASSERT_TRUE(feed.loaded());
    const auto alive = keepAlive("zp_mic_other_feed", mic.rate, mic.channels);
    std::unique_ptr<ScopedRemapSource> source;
    std::string micId = "zp_mic_other_feed.monitor";
    if (TypeParam::kRemapKeepsRate) {
      source = std::make_unique<ScopedRemapSource>("zp_mic_other", "zp_mic_other_feed.monitor", "Headset-Mikrofon",
                                                   mic.rate, mic.channels);
      ASSERT_TRUE(source->loaded());
      micId = "zp_mic_other";
    }
    std::string sources;
    ASSERT_TRUE(zptest::pactl({"list", "short", "sources"}, &sources));
    const std::string format = std::to_string(mic.channels) + "ch " + std::to_string(mic.rate) + "Hz";
    const size_t at = sources.find("\t" + micId + "\t");
    ASSERT_NE(at, std::string::npos) << sources;
    ASSERT_NE(sources.substr(at, sources.find('\n', at) - at).find(format), std::string::npos) << sources;

    auto engine = this->engine();
    EXPECT_EQ(engine->request("{\"cmd\":\"set_input\",\"id\":\"" + micId + "\"}"), "{\"ok\":true}");
    EXPECT_EQ(engine->request("{\"cmd\":\"set_voice\",\"id\":\"chipmunk\"}"), "{\"ok\":true,\"voice\":\"chipmunk\"}");
    const std::string started = engine->request("{\"cmd\":\"start\"}");
    std::cout << "[report] " << label << ": start answers " << started << "\n";
    EXPECT_EQ(started, "{\"ok\":true,\"cableActive\":true}");
    if (started != "{\"ok\":true,\"cableActive\":true}") continue;
    const std::string status = engine->request("{\"cmd\":\"status\"}");
    EXPECT_NE(status.find("\"sampleRate\":48000,\"channels\":2,"), std::string::npos) << status;

    const std::vector<float> shifted = this->cableWhilePlaying(
        "zp_mic_other_feed", zptest::sineTone(440, 0.5, 3.0, mic.rate, mic.channels), mic.rate, mic.channels);
    // Searched within a fifth of the expected pitch either way: a wrong pitch ends at the search's edge.
    const double expected = 440 * 1.55;
    const double found = medianToneFrequency(shifted, expected * 0.8, expected * 1.25);
    EXPECT_NEAR(found, expected, expected * kClockMatching);
    std::cout << "[report] " << label << ": chipmunk in the cable at " << found << " Hz\n";

    EXPECT_EQ(engine->request("{\"cmd\":\"set_voice\",\"id\":\"stimme\"}"), "{\"ok\":true,\"voice\":\"stimme\"}");
    zptest::Playback tone("zp_mic_other_feed", zptest::sineTone(440, 0.5, 40.0, mic.rate, mic.channels), mic.rate,
                          mic.channels);
    ASSERT_TRUE(tone.started());
    if (kKeepsRealTime) {
      const double converted = awaitCableFrequency(kStandInHz, kStandInHz * kClockMatching, 25.0);
      EXPECT_NEAR(converted, kStandInHz, kStandInHz * kClockMatching);
      std::cout << "[report] " << label << ": neural stand-in in the cable at " << converted << " Hz\n";
    } else {
      EXPECT_GT(peakOf(recordCableSecond()), 0.01f);
    }
    EXPECT_EQ(engine->request("{\"cmd\":\"quit\"}"), "{\"ok\":true,\"bye\":true}");
    EXPECT_EQ(engine->wait(), 0);
  }
}

TYPED_TEST(MicrophoneLive, CableOutputAsTheDefaultInputRecordsTheMicrophone) {
  ScopedRemapSource cableOut("zp_cable_out", "zp_cable.monitor", "CABLE Output (Zirpomat)", kTestRate, kTestChannels);
  ASSERT_TRUE(cableOut.loaded());
  ASSERT_TRUE(zptest::pactl({"set-default-source", "zp_cable_out"}));
  struct Restore {
    ~Restore() { zptest::pactl({"set-default-source", "zp_mic"}); }
  } restore;

  auto engine = this->engine();
  const std::string devices = engine->request("{\"cmd\":\"list_devices\"}");
  // The cable's output stays a choice of its own, but the microphone is the default.
  EXPECT_NE(devices.find("{\"id\":\"zp_mic\",\"name\":\"Mikrofon (Test)\",\"default\":true}"), std::string::npos)
      << devices;
  EXPECT_NE(devices.find("{\"id\":\"zp_cable_out\",\"name\":\"CABLE Output (Zirpomat)\"}"), std::string::npos)
      << devices;
  ASSERT_EQ(engine->request("{\"cmd\":\"start\"}"), "{\"ok\":true,\"cableActive\":true}");
  const std::vector<float> recorded =
      this->cableWhilePlaying("zp_mic_feed", zptest::sineTone(440, 0.5, 2.0), kTestRate, kTestChannels);
  const float peak = peakOf(recorded);
  std::cout << "[report] cable output as the default input: the microphone's tone reaches the cable at peak " << peak
            << "\n";
  EXPECT_NEAR(peak, 0.5f, 0.03f);
  EXPECT_NEAR(medianToneFrequency(recorded, 300, 600), 440, 440 * kClockMatching);
}

TYPED_TEST(MicrophoneLive, WithoutAMicrophoneNothingFromTheSpeakersReachesTheCable) {
  // The test microphone goes, and the server's default source becomes the speakers' monitor; both come back after.
  const int micModule = moduleWith("source_name=zp_mic");
  ASSERT_GE(micModule, 0);
  ASSERT_TRUE(zptest::unloadModule(micModule));
  ASSERT_TRUE(zptest::pactl({"set-default-source", "zp_speakers.monitor"}));
  struct Restore {
    ~Restore() {
      zptest::loadModule("module-remap-source",
                         {"source_name=zp_mic", "master=zp_mic_feed.monitor", "rate=48000", "channels=2",
                          "source_properties='device.description=\"Mikrofon (Test)\" audio.rate=48000'"});
      zptest::pactl({"set-default-source", "zp_mic"});
    }
  } restore;

  auto engine = this->engine();
  EXPECT_EQ(engine->request("{\"cmd\":\"list_devices\"}"),
            "{\"ok\":true,\"inputs\":[],\"outputs\":[{\"id\":\"zp_speakers\",\"name\":\"Lautsprecher (Test)\","
            "\"default\":true},{\"id\":\"zp_mic_feed\",\"name\":\"Mikrofon-Zuspielung (Test)\"},"
            "{\"id\":\"zp_cable\",\"name\":\"CABLE Input (Zirpomat Test)\"}],\"cable\":true}");
  const std::string started = engine->request("{\"cmd\":\"start\"}");
  std::cout << "[report] no microphone: start answers " << started << "\n";
  EXPECT_EQ(started, "{\"ok\":false,\"error\":\"Capture: Capture-Endpoint nicht gefunden: (Standard)\"}");

  // What the user hears must not reach the chat.
  const std::vector<float> recorded =
      this->cableWhilePlaying("zp_speakers", zptest::sineTone(880, 0.5, 2.0), kTestRate, kTestChannels);
  const float peak = peakOf(recorded);
  std::cout << "[report] no microphone: a tone on the speakers reaches the cable at peak " << peak << "\n";
  EXPECT_LT(peak, 1e-4f);
}

}  // namespace
