#pragma once

// In-place radix-2 complex transform of n interleaved points (real part at 2j, imaginary part at 2j+1).
// n is a power of two; sign -1 is the forward transform, +1 the inverse without the 1/n factor.
// Single precision with double-precision twiddle tables; the first call for a size builds its tables (allocates),
// later calls allocate nothing; safe from any thread on its own data.
void zpFft(float* data, int n, int sign);
