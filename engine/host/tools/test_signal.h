#pragma once

#include <vector>

// The synthetic speech-like test signal at 16 kHz mono: a fundamental rising from 100 to 230 Hz over 1.5 s, falling
// to 140 Hz by 3 s and then steady, with 5.5 Hz vibrato, a 3.3 Hz envelope, ten harmonics under three formant peaks
// and a little noise; floor(seconds × 16000) samples, all in single precision. Deterministic; seconds >= 0.
std::vector<float> generateTestSignal(float seconds);
