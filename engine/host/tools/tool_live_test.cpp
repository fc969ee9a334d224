/*
 * Plays a voice live from the command line while logging measurements. The tool lists the devices,
 * looks for the cable, sets the voice and monitor gain, starts the engine, logs twice a second and
 * then stops it. A missing cable is only reported, while a failed device listing or voice returns
 * 2 and a failed start returns 3.
 */
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>

#include "host/audio/device_enumeration.h"
#include "host/audio/device_selection.h"
#include "host/engine/engine.h"
#include "host/protocol/logf.h"
#include "host/tools/tools.h"

namespace {

constexpr int kDefaultSeconds = 10;

// Sleeps the whole 500 ms even when a signal interrupts it.
void sleepHalfSecond() {
  timespec left{0, 500'000'000};
  // nanosleep writes the remaining time back into left, so a repeat sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The whole seconds of the option as the C library reads an integer (2.5 gives 2, text 0), kept in int range.
int secondsOption(const ToolSelection& selection) {
  const auto option = selection.options.find("--seconds");
  if (option == selection.options.end()) return kDefaultSeconds;
  const long value = std::strtol(option->second.c_str(), nullptr, 10);
  // long can be wider than int, so the value is clamped before the cast.
  return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

}  // namespace

int runLiveTestTool(const ToolSelection& selection) {
  const std::string& voice = selection.args[0];
  const int seconds = secondsOption(selection);

  logf("[test] Geräte:");
  try {
    for (const ZpDevice& device : zpEnumerateDevices()) {
      // The id is cut to 40 bytes to keep the line short.
      logf("  %s %s%s — %s", device.isInput ? "IN " : "OUT", device.name.c_str(), device.isDefault ? " [Standard]" : "",
           device.id.substr(0, 40).c_str());
    }
  } catch (const std::exception& e) {
    logf("[test] Enumerierung fehlgeschlagen: %s", e.what());
    return 2;
  }
  std::string cableId;
  std::string cableName;
  if (zpFindCable(cableId, cableName)) {
    logf("[test] VB-CABLE gefunden: %s", cableName.c_str());
  } else {
    logf("[test] Kein VB-CABLE — nur Monitoring-Output");
  }

  Engine engine;
  std::string error;
  if (!engine.setVoice(voice, error)) {
    logf("[test] Preset-Fehler: %s", error.c_str());
    return 2;
  }
  // The live test is meant to be heard, so the changed voice also goes to the monitor output.
  engine.monitorGain.store(1.0f);
  if (!engine.start(error)) {
    logf("[test] Start fehlgeschlagen: %s", error.c_str());
    return 3;
  }
  logf("[test] Läuft: %d Hz, %d ch, Preset '%s' — %d s … (in das Mikro sprechen!)", engine.sampleRate, engine.channels,
       voice.c_str(), seconds);
  // Two ticks a second, counted in long long because doubling a large int would overflow. Zero or
  // negative seconds give no ticks, so the engine starts and stops at once.
  const long long ticks = 2LL * seconds;
  for (long long tick = 1; tick <= ticks; ++tick) {
    sleepHalfSecond();
    const float level = engine.level.load();
    // Same formula and -120 dB floor as get_level, so both show equal values for a level.
    const float db = level > 0.000001f ? 20.0f * std::log10(level) : -120.0f;
    logf("[test] t=%4.1fs  Level=%5.1f dB  Latenz≈%.1f ms  Proc=%.0f µs/Block  Underruns=%lu",
         static_cast<double>(tick) * 0.5, db, engine.latencyMs(), engine.procUs.load(),
         static_cast<unsigned long>(engine.underruns()));
  }
  engine.stop();
  logf("[test] fertig.");
  return 0;
}
