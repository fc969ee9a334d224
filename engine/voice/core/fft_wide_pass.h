#pragma once

// One four-point butterfly pass of FftPlan over eight-float lanes (AVX2 with FMA; call only where the processor has
// both). data: len floats; rows h2 floats apart (h2 a multiple of 8); twiddles: 48 floats per four columns.
// Allocates nothing.
void fftFourPointPassWide(float* data, int len, int h2, const float* twiddles);
