/*
 * Wraps reading, mixing and resampling so that a failure becomes one tagged log line and a false
 * result.
 */
#include "host/tools/tool_input.h"

#include <stdexcept>

#include "host/protocol/logf.h"
#include "host/tools/offline_input.h"
#include "host/wav/wav.h"

bool readToolWav(const char* tag, const std::string& path, std::vector<float>& samples, int& rate, int& channels) {
  std::string error;
  if (wavRead(path, samples, rate, channels, error)) return true;
  logf("%s %s", tag, error.c_str());
  return false;
}

bool toolMonoAt(const char* tag, const std::vector<float>& samples, int channels, int rate, int outRate,
                std::vector<float>& signal) {
  signal = mixToMono(samples, channels);
  // At equal rates the mono mix is already the result.
  if (rate == outRate) return true;
  try {
    // The signal is both input and target; resampleWhole builds a separate vector, so the input
    // stays intact until it returns.
    signal = resampleWhole(signal, rate, outRate);
  } catch (const std::exception& e) {
    logf("%s Resampling %d→%d nicht unterstützt: %s", tag, rate, outRate, e.what());
    return false;
  }
  return true;
}
