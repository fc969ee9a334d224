#pragma once

#include <cstddef>
#include <cstdint>

// One step of the 32-bit xorshift generator (shifts 13, 17, 5); x must not be 0.
uint32_t xorshift32(uint32_t x);

// Fills out[0..n) (n even) with standard Gaussian values, made in pairs by the Box-Muller transform from two
// xorshift32 steps each; state carries on from call to call. Any thread, one caller per state; allocates nothing.
void fillGaussianNoise(uint32_t& state, float* out, size_t n);
