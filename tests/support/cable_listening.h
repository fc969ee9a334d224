#pragma once
// Listening to the virtual cable of the private test server (pulse_test_server.h) for the tone the engine sends.
#include <vector>

#include "support/pulse_test_server.h"

namespace zptest {

// The first channel of interleaved samples of `channels` channels.
std::vector<float> firstChannel(const std::vector<float>& interleaved, int channels = kTestChannels);

// What the cable carries during the next second, first channel, recorded at `rate` (at most 10 s of waiting for it).
std::vector<float> recordCableSecond(int rate = kTestRate);

// Records the cable a second at a time until the strongest frequency between 100 and 1000 Hz of a recording's last
// half second is `hz` within `toleranceHz`, for at most `seconds`; the last frequency found.
double awaitCableFrequency(double hz, double toleranceHz, double seconds, int rate = kTestRate);

}  // namespace zptest
