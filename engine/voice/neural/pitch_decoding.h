#pragma once

#include <cstdint>

// Number of pitch bins per frame of the pitch model, 20 cents apart from about 31.7 Hz.
inline constexpr int kPitchBins = 360;

// Pitch in Hz of one frame of kPitchBins salience values: weighted mean of the nine bins around the peak (the lowest
// bin wins a tie), or 0 for an unvoiced frame (peak at most 0.03). Any thread; allocates nothing after its first call.
float rmvpeDecodeFrame(const float* salience);

// Coarse pitch index 1..255 of a pitch in Hz on the mel scale: 50 Hz and below (and 0, unvoiced) give 1, 1100 Hz and
// above 255. Any thread.
int64_t coarsePitch(float hz);
