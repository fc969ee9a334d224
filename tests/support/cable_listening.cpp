/*
 * Records the monitor of the test server's cable and measures which tone arrives there.
 * awaitCableFrequency takes recordings through recordCableSecond, which reduces them to one
 * channel, until the frequency fits or the time is up.
 */
#include "support/cable_listening.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "voice/signals.h"

namespace zptest {

std::vector<float> firstChannel(const std::vector<float>& interleaved, int channels) {
  std::vector<float> mono;
  for (size_t i = 0; i < interleaved.size(); i += static_cast<size_t>(channels)) mono.push_back(interleaved[i]);
  return mono;
}

std::vector<float> recordCableSecond(int rate) {
  Recording recording("zp_cable.monitor", rate, kTestChannels);
  // The empty result counts as 0.0 Hz in awaitCableFrequency, which then tries again while time
  // remains.
  if (!recording.waitForData()) return {};
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recording.seconds() < 1.0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return firstChannel(recording.stop());
}

double awaitCableFrequency(double hz, double toleranceHz, double seconds, int rate) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const size_t halfSecond = static_cast<size_t>(rate) / 2;
  double found = 0.0;
  // The deadline is checked only between recordings, so at least one is made and the last may end
  // after `seconds`.
  do {
    const std::vector<float> x = recordCableSecond(rate);
    found =
        x.size() < halfSecond ? 0.0 : testsig::peakFrequency(x, x.size() - halfSecond, x.size(), rate, 100.0, 1000.0);
  } while (std::fabs(found - hz) > toleranceHz && std::chrono::steady_clock::now() < end);
  return found;
}

}  // namespace zptest
