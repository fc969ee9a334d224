// What the engine's audio path costs on a private PulseAudio server, beside the server's own loopback doing the same
// routing (microphone to cable and to speakers at 20 ms): processor time of the engine and the server's extra over
// its idle, wake-ups per second of every engine thread, the gaps of the path's own and the microphone-to-cable delay.
// A continuous two-tone plays into the microphone. The costs and the gaps are measured on three devices of their own,
// each on its own clock as on a desktop: a microphone fed by a null sink, speakers and a cable, the microphone and the
// cable recorded beside each other; a silence in the cable that the microphone did not have is a gap of the path's
// own. The delay is measured on the probe (see probe_server.h), where the feed and the cable share one recording, with
// a short pause in the tone about every second marking an onset (the loopback cannot run there: its rate control
// follows its own output round and round).
//   ZP_BENCH_SECONDS  length of each measured run (60 unless given)
//   ZP_BENCH_ENGINE   engine program to measure, a file named "engine" (the one built beside this program unless
//                     given)
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "probe_server.h"
#include "support/engine_process.h"
#include "support/private_audio_server.h"
#include "support/pulse_test_server.h"

namespace {
constexpr int kRate = 48000;
constexpr int kProbeChannels = 6;
constexpr int kFeedChannel = 0;
constexpr int kMonitorChannel = 2;
constexpr int kCableChannel = 4;
constexpr double kSettleSeconds = 1.5;    // from the start of the tone to the start of the measured span
constexpr int kPauseMs = 40;              // the tone's pause at the end of each cycle, which marks its next onset
// One cycle of the paused tone: a second and 7 ms, so that the onsets fall at every phase of the engine's 20 ms period
// in turn (with whole seconds they all fell at one phase, and the delay moved in steps of a period from run to run).
constexpr int kCycleFrames = kRate + kRate * 7 / 1000;
constexpr float kSilence = 1e-4f;         // below this magnitude a sample is silent
constexpr int kGapFrames = kRate / 1000;  // silent runs of 1 ms or more count

void sleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

std::string loadAverage() {
  std::ifstream file("/proc/loadavg");
  double one = 0, five = 0, fifteen = 0;
  file >> one >> five >> fifteen;
  char text[64];
  std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
  return text;
}

// One thread's counters: processor time in ns and context switches (each a wake-up or a preemption).
struct TaskCounters {
  std::string name;
  double cpuNs = 0;
  long switches = 0;
};

std::map<int, TaskCounters> readTasks(pid_t pid) {
  std::map<int, TaskCounters> tasks;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return tasks;
  while (const dirent* entry = readdir(dir)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    const std::string base = folder + "/" + entry->d_name;
    TaskCounters counters;
    std::ifstream(base + "/comm") >> counters.name;
    std::ifstream(base + "/schedstat") >> counters.cpuNs;
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
      long value = 0;
      if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &value) == 1 ||
          std::sscanf(line.c_str(), "nonvoluntary_ctxt_switches: %ld", &value) == 1) {
        counters.switches += value;
      }
    }
    tasks[tid] = counters;
  }
  closedir(dir);
  return tasks;
}

double cpuNsOf(const std::map<int, TaskCounters>& tasks) {
  double total = 0;
  for (const auto& [tid, counters] : tasks) total += counters.cpuNs;
  return total;
}

// Processor use between two readings as percent of one core over `seconds`.
double percentOfCore(double beforeNs, double afterNs, double seconds) {
  return (afterNs - beforeNs) / (seconds * 1e9) * 100.0;
}

// The engine child of this process: the one whose name is "engine".
pid_t findEngine() {
  std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
  for (pid_t child = 0; children >> child;) {
    std::string name;
    std::ifstream("/proc/" + std::to_string(child) + "/comm") >> name;
    if (name == "engine") return child;
  }
  return -1;
}

// The tone: two sines on the microphone channels, paused for kPauseMs at the end of every cycle.
std::vector<float> toneWithPauses(double seconds) {
  const auto frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> samples(frames * kProbeChannels, 0.0f);
  const auto pauseFrom = static_cast<size_t>(kCycleFrames - kRate * kPauseMs / 1000);
  for (size_t f = 0; f < frames; ++f) {
    if (f % kCycleFrames >= pauseFrom) continue;
    const double t = static_cast<double>(f) / kRate;
    const auto v = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                      0.25 * std::sin(2 * std::numbers::pi * 347.0 * t + 1.0));
    samples[f * kProbeChannels + 0] = v;
    samples[f * kProbeChannels + 1] = v;
  }
  return samples;
}

struct Run {
  size_t start;
  size_t length;
};

// Silent runs of kGapFrames or more in one channel that end before the recording does: the silence after the tone
// would otherwise pair with the output's own as an onset of no delay.
std::vector<Run> silentRuns(const std::vector<float>& rec, int channel) {
  std::vector<Run> runs;
  const size_t frames = rec.size() / kProbeChannels;
  size_t from = 0;
  for (size_t f = 0; f < frames; ++f) {
    if (std::fabs(rec[f * kProbeChannels + static_cast<size_t>(channel)]) < kSilence) continue;
    if (f - from >= static_cast<size_t>(kGapFrames)) runs.push_back({from, f - from});
    from = f + 1;
  }
  return runs;
}

struct Delay {
  size_t outputAt;  // frame of the output's onset
  long frames;      // its delay behind the feed's onset
};

// The delay of every onset after a pause of the feed: to the end of the output's own pause (a silent run at least
// half as long, beginning within half a second). An output whose pauses are filled (a reverberating voice) has none.
std::vector<Delay> onsetDelays(const std::vector<Run>& feedRuns, const std::vector<Run>& outputRuns) {
  std::vector<Delay> delays;
  for (const Run& pause : feedRuns) {
    if (pause.length > static_cast<size_t>(kRate)) continue;  // the lead or the tail
    for (const Run& out : outputRuns) {
      if (out.start >= pause.start && out.start < pause.start + kRate / 2 && out.length >= pause.length / 2) {
        const size_t onset = out.start + out.length;
        delays.push_back({onset, static_cast<long>(onset) - static_cast<long>(pause.start + pause.length)});
        break;
      }
    }
  }
  return delays;
}

struct Gaps {
  int count = 0;
  double totalMs = 0;
  double longestMs = 0;
};

std::string gapText(const Gaps& gaps) {
  char text[64];
  if (gaps.count == 0) return "0";
  std::snprintf(text, sizeof text, "%d (%.1f ms, longest %.1f)", gaps.count, gaps.totalMs, gaps.longestMs);
  return text;
}

std::string delayText(const std::vector<Delay>& delays) {
  if (delays.empty()) return "-";
  std::vector<double> ms;
  for (const Delay& d : delays) ms.push_back(d.frames * 1000.0 / kRate);
  std::sort(ms.begin(), ms.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.1f ms (%.1f..%.1f)", ms[ms.size() / 2], ms.front(), ms.back());
  return text;
}

// What one measured span gives.
struct Span {
  double serverNs = 0;
  double engineNs = 0;
  std::map<int, TaskCounters> engineTasks;
};

Span readSpan(pid_t server, pid_t engine) {
  Span span;
  span.serverNs = cpuNsOf(readTasks(server));
  if (engine > 0) {
    span.engineTasks = readTasks(engine);
    span.engineNs = cpuNsOf(span.engineTasks);
  }
  return span;
}

// The wake-ups per second of every engine thread but the main one, in the order the threads were made (for the
// engine: monitor, cable, capture).
std::string wakeText(const Span& before, const Span& after, double seconds) {
  std::ostringstream text;
  bool first = true;
  for (const auto& [tid, counters] : after.engineTasks) {
    const auto was = before.engineTasks.find(tid);
    if (was == before.engineTasks.end() || tid == after.engineTasks.begin()->first) continue;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.0f", (counters.switches - was->second.switches) / seconds);
    text << (first ? "" : " ") << figure;
    first = false;
  }
  return first ? "-" : text.str();
}

// The devices of the cost runs, each a null sink on its own clock: "zp_sep_feed" feeding the microphone
// "zp_sep_mic", the speakers "zp_sep_out" and the cable "zp_sep_cable". The probe's cable goes first, so that this
// cable is the one the engine finds.
bool loadSeparateDevices() {
  const int probeCable = moduleWith("sink_name=zp_probe_cable ");
  return probeCable >= 0 && zptest::unloadModule(probeCable) &&
         zptest::loadModule("module-null-sink", {"sink_name=zp_sep_feed", "rate=48000", "channels=2", "norewinds=1"}) >=
             0 &&
         zptest::loadModule("module-remap-source", {"source_name=zp_sep_mic", "master=zp_sep_feed.monitor",
                                                    "channels=2", "channel_map=front-left,front-right"}) >= 0 &&
         zptest::loadModule("module-null-sink", {"sink_name=zp_sep_out", "rate=48000", "channels=2", "norewinds=1"}) >=
             0 &&
         zptest::loadModule("module-null-sink", {"sink_name=zp_sep_cable", "rate=48000", "channels=2", "norewinds=1",
                                                 "sink_properties=\"device.description='CABLE Input (Bench)'\""}) >= 0;
}

// A continuous two-tone on two channels.
std::vector<float> stereoTone(double seconds) {
  const auto frames = static_cast<size_t>(seconds * kRate);
  std::vector<float> samples(frames * 2);
  for (size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const auto v = static_cast<float>(0.25 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                      0.25 * std::sin(2 * std::numbers::pi * 347.0 * t + 1.0));
    samples[f * 2] = v;
    samples[f * 2 + 1] = v;
  }
  return samples;
}

// Silent runs of the left channel of a stereo recording inside the span where it plays the tone (from half a second
// after its first sound to half a second before its last), as frames from that first sound.
std::vector<Run> silencesInTone(const std::vector<float>& stereo) {
  std::vector<float> asProbe(stereo.size() / 2 * kProbeChannels, 0.0f);
  for (size_t f = 0; f < stereo.size() / 2; ++f) asProbe[f * kProbeChannels] = stereo[f * 2];
  const std::vector<Run> runs = silentRuns(asProbe, 0);
  const size_t frames = stereo.size() / 2;
  size_t first = 0;
  while (first < frames && std::fabs(stereo[first * 2]) < kSilence) ++first;
  size_t last = frames;
  while (last > first && std::fabs(stereo[(last - 1) * 2]) < kSilence) --last;
  std::vector<Run> inside;
  for (const Run& run : runs) {
    if (run.start >= first + kRate / 2 && run.start + run.length + kRate / 2 <= last)
      inside.push_back({run.start - first, run.length});
  }
  return inside;
}

// Silences of the cable that the microphone did not have within 20 ms of the same time since its first sound.
Gaps gapsOfThePath(const std::vector<Run>& cable, const std::vector<Run>& mic) {
  Gaps gaps;
  const long margin = kRate / 50;
  for (const Run& run : cable) {
    const bool inMic = std::any_of(mic.begin(), mic.end(), [&](const Run& m) {
      return static_cast<long>(
          m.start)<static_cast<long>(run.start + run.length) + margin&& static_cast<long>(m.start + m.length) +
                   margin> static_cast<long>(run.start);
    });
    if (inMic) continue;
    const double ms = run.length * 1000.0 / kRate;
    ++gaps.count;
    gaps.totalMs += ms;
    gaps.longestMs = std::max(gaps.longestMs, ms);
  }
  return gaps;
}

// Starts the engine program with `preset` on these devices, monitoring on, so that it routes what the loopback does;
// null with the reason printed when it did not start.
std::unique_ptr<EngineProcess> startEngine(const std::string& program, const std::string& preset,
                                           const std::string& mic, const std::string& out) {
  auto process =
      std::make_unique<EngineProcess>(program, std::map<std::string, std::string>{{"ZP_MODEL_DIR", "/nonexistent"}});
  process->request("{\"cmd\":\"set_input\",\"id\":\"" + mic + "\"}");
  process->request("{\"cmd\":\"set_output\",\"id\":\"" + out + "\"}");
  process->request("{\"cmd\":\"set_voice\",\"id\":\"" + preset + "\"}");
  const std::string started = process->request("{\"cmd\":\"start\"}");
  if (started != "{\"ok\":true,\"cableActive\":true}") {
    std::printf("%-9s start failed: %s\n", preset.c_str(), started.c_str());
    return nullptr;
  }
  process->request("{\"cmd\":\"set_monitor\",\"value\":1}");
  return process;
}

class Bench {
 public:
  Bench(const zptest::PrivateAudioServer& server, double seconds, std::string engine)
      : server_(server.pid()), seconds_(seconds), engine_(std::move(engine)) {}

  static void header() {
    std::printf("%-9s %-6s %-7s %-7s %-7s %-14s %-28s %-10s %s\n", "run", "engine", "server", "total", "(idle)",
                "wake-ups/s", "own gaps in the cable", "mic gaps", "load average (start .. end)");
  }

  // The server with the tone playing and the devices recorded, nothing else: its processor use is the idle.
  void idle() { cost("idle", nullptr); }

  // The engine program with `preset` on the separate devices.
  void engine(const std::string& preset) {
    std::unique_ptr<EngineProcess> process = startEngine(engine_, preset, "zp_sep_mic", "zp_sep_out");
    if (process) cost(preset, process.get());
  }

  // The server's own loopback from the microphone to the cable and to the speakers. Unloading a loopback crashes
  // this server version now and then, so it runs last and ends with the server.
  void loopback() {
    for (const char* sink : {"zp_sep_cable", "zp_sep_out"}) {
      if (zptest::loadModule("module-loopback", {"source=zp_sep_mic", std::string("sink=") + sink, "latency_msec=20",
                                                 "source_dont_move=true", "sink_dont_move=true"}) < 0) {
        std::printf("loopback  could not be loaded\n");
        return;
      }
    }
    cost("loopback", nullptr);
  }

  // The microphone-to-cable delay of the engine with `preset` on the probe, over a third of the run's length.
  void delay(const std::string& preset) {
    zptest::Recording recording("zp_probe.monitor", kRate, kProbeChannels);
    if (!recording.waitForData()) return;
    std::unique_ptr<EngineProcess> process = startEngine(engine_, preset, "zp_probe_mic", "zp_probe_out");
    if (!process) return;
    const std::string loadAtStart = loadAverage();
    {
      zptest::Playback playback("zp_probe", toneWithPauses(std::max(5.0, seconds_ / 3)), kRate, kProbeChannels);
      playback.finish();
    }
    sleepFor(0.5);
    const std::vector<float> rec = recording.stop();
    process.reset();
    const std::vector<Run> feedRuns = silentRuns(rec, kFeedChannel);
    std::printf("%-9s microphone to cable %s (median, min..max of %zu onsets); load average %s .. %s\n", preset.c_str(),
                delayText(onsetDelays(feedRuns, silentRuns(rec, kCableChannel))).c_str(),
                onsetDelays(feedRuns, silentRuns(rec, kCableChannel)).size(), loadAtStart.c_str(),
                loadAverage().c_str());
    std::fflush(stdout);
  }

 private:
  // Plays the tone into the separate microphone for the run's length and measures.
  void cost(const std::string& label, EngineProcess* process) {
    zptest::Recording mic("zp_sep_mic");
    zptest::Recording cable("zp_sep_cable.monitor");
    if (!mic.waitForData() || !cable.waitForData()) {
      std::printf("%-9s recordings did not start\n", label.c_str());
      return;
    }
    const pid_t engine = process ? findEngine() : -1;
    const std::string loadAtStart = loadAverage();
    zptest::Playback playback("zp_sep_feed", stereoTone(kSettleSeconds + seconds_ + 1.0));
    sleepFor(kSettleSeconds);
    const Span before = readSpan(server_, engine);
    const auto t0 = std::chrono::steady_clock::now();
    sleepFor(seconds_);
    const Span after = readSpan(server_, engine);
    const double measured = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    playback.finish();
    sleepFor(0.5);
    const std::vector<float> micSamples = mic.stop();
    const std::vector<float> cableSamples = cable.stop();

    const double serverPercent = percentOfCore(before.serverNs, after.serverNs, measured);
    char figures[128];
    if (label == "idle") {
      idlePercent_ = serverPercent;
      std::snprintf(figures, sizeof figures, "%-6s %-7s %-7s %-7.2f", "-", "-", "-", serverPercent);
    } else {
      const double enginePercent = percentOfCore(before.engineNs, after.engineNs, measured);
      const double extra = serverPercent - idlePercent_;
      std::snprintf(figures, sizeof figures, "%-6.2f %-7.2f %-7.2f %-7s", enginePercent, extra, enginePercent + extra,
                    "");
    }
    const std::vector<Run> micGaps = silencesInTone(micSamples);
    const std::string own = label == "idle" ? "-" : gapText(gapsOfThePath(silencesInTone(cableSamples), micGaps));
    std::printf("%-9s %s %-14s %-28s %-10zu %s .. %s\n", label.c_str(), figures,
                wakeText(before, after, measured).c_str(), own.c_str(), micGaps.size(), loadAtStart.c_str(),
                loadAverage().c_str());
    std::fflush(stdout);
  }

  pid_t server_;
  double seconds_;
  std::string engine_;
  double idlePercent_ = 0;
};

}  // namespace

int main() {
  const char* secondsText = std::getenv("ZP_BENCH_SECONDS");
  const double seconds = secondsText && std::atof(secondsText) > 0 ? std::atof(secondsText) : 60.0;
  const char* engineText = std::getenv("ZP_BENCH_ENGINE");
  const std::string engine = engineText && *engineText ? engineText : enginePath();
  const zptest::PrivateAudioServer server(zptest::AudioServerScript::PulseAudio, {}, "zp-pulse-bench-");
  if (!server.started() || server.pid() <= 0) {
    std::printf("stream cost: private PulseAudio server did not start\n");
    return 1;
  }
  if (!loadProbe()) {
    std::printf("stream cost: devices could not be loaded\n");
    return 1;
  }
  std::printf("stream cost, engine %s\n", engine.c_str());
  Bench bench(server, seconds, engine);
  bench.delay("original");
  bench.delay("alien");
  if (!loadSeparateDevices()) {
    std::printf("stream cost: devices could not be loaded\n");
    return 1;
  }
  std::printf(
      "%.0f s per run, %% of one core (server: its extra over idle); wake-ups/s of the engine's threads in the order "
      "made (monitor, cable, capture); gaps: count (total, longest)\n",
      seconds);
  Bench::header();
  bench.idle();
  bench.engine("original");
  bench.engine("alien");
  bench.loopback();
  return 0;
}
