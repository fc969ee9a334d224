/*
 * Checks the requested length, generates the signal in memory and writes it as a 16 kHz mono float
 * WAV, returning 1 on failure.
 */
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/protocol/logf.h"
#include "host/tools/test_signal.h"
#include "host/tools/tools.h"
#include "host/wav/wav.h"

namespace {
constexpr double kDefaultSeconds = 4.0;
// Longer signals are refused: an hour is already 230 MB of samples.
constexpr double kMaxSeconds = 3600.0;
}  // namespace

int runGenTestWavTool(const ToolSelection& selection) {
  const std::string& path = selection.args[0];
  double requested = kDefaultSeconds;
  const auto option = selection.options.find("--seconds");
  if (option != selection.options.end()) requested = std::strtod(option->second.c_str(), nullptr);
  // NaN would pass both comparisons, hence the isfinite test. The default is in range, so this
  // branch is entered only when the option exists and can be logged. Text without a number reads
  // as 0 and is accepted.
  if (!std::isfinite(requested) || requested < 0.0 || requested > kMaxSeconds) {
    logf("[gen] Fehler: --seconds muss zwischen 0 und 3600 liegen: %s", option->second.c_str());
    return 1;
  }
  const float seconds = static_cast<float>(requested);
  const std::vector<float> samples = generateTestSignal(seconds);
  std::string error;
  if (!wavWriteFloat(path, samples.data(), samples.size(), 16000, error)) {
    logf("[gen] Fehler: %s", error.c_str());
    return 1;
  }
  logf("[gen] %s geschrieben (%.1f s, 16 kHz mono float32)", path.c_str(), seconds);
  return 0;
}
