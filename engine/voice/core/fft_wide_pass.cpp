#include "voice/core/fft_wide_pass.h"

// Compiled with AVX2 and FMA enabled for this file alone, so it includes nothing that other files share inline code
// from: such code compiled here could be chosen by the linker for callers on processors without these lanes.
#include <immintrin.h>

namespace {

// Interleaved complex products of four points with twiddles given as real parts twice and signed imaginary parts.
inline __m256 complexMul(__m256 a, __m256 wReTwice, __m256 wImSigned) {
  return _mm256_fmadd_ps(a, wReTwice, _mm256_mul_ps(_mm256_permute_ps(a, 0xB1), wImSigned));
}

}  // namespace

void fftFourPointPassWide(float* data, int len, int h2, const float* w) {
  for (int j = 0; j < h2; j += 8, w += 48) {
    const __m256 w1r = _mm256_loadu_ps(w), w1i = _mm256_loadu_ps(w + 8);
    const __m256 w2r = _mm256_loadu_ps(w + 16), w2i = _mm256_loadu_ps(w + 24);
    const __m256 w3r = _mm256_loadu_ps(w + 32), w3i = _mm256_loadu_ps(w + 40);
    for (int b = j; b < len; b += 4 * h2) {
      float* p0 = data + b;
      float* p1 = p0 + h2;
      float* p2 = p1 + h2;
      float* p3 = p2 + h2;
      const __m256 x0 = _mm256_loadu_ps(p0);
      const __m256 t1 = complexMul(_mm256_loadu_ps(p1), w1r, w1i);
      const __m256 x2 = _mm256_loadu_ps(p2);
      const __m256 t3 = complexMul(_mm256_loadu_ps(p3), w1r, w1i);
      const __m256 y0 = _mm256_add_ps(x0, t1);
      const __m256 y1 = _mm256_sub_ps(x0, t1);
      const __m256 u2 = complexMul(_mm256_add_ps(x2, t3), w2r, w2i);
      const __m256 u3 = complexMul(_mm256_sub_ps(x2, t3), w3r, w3i);
      _mm256_storeu_ps(p0, _mm256_add_ps(y0, u2));
      _mm256_storeu_ps(p2, _mm256_sub_ps(y0, u2));
      _mm256_storeu_ps(p1, _mm256_add_ps(y1, u3));
      _mm256_storeu_ps(p3, _mm256_sub_ps(y1, u3));
    }
  }
}
