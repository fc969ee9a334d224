#include "voice/core/real_fft.h"

#include <cmath>
#include <numbers>

#include "voice/core/simd4.h"

using namespace simd4;

RealFft::RealFft(int n, bool wideLanes) : n_(n) {
  if (wideLanes) {
    half_ = &fftPlanFor(n / 2);
  } else {
    ownHalf_ = std::make_shared<const FftPlan>(n / 2, false);
    half_ = ownHalf_.get();
  }
  for (int k = 0; k <= n / 4 + 1; k++) {
    const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const float re = static_cast<float>(std::cos(a));
    const float im = static_cast<float>(-std::sin(a));
    twiddleRe_.insert(twiddleRe_.end(), {re, re});
    twiddleIm_.insert(twiddleIm_.end(), {-im, im});
  }
}

// The even samples are the real parts and the odd samples the imaginary parts of z, so Z = FFT(z) holds the
// transforms of both halves: E[k] = (Z[k] + conj Z[m-k]) / 2 and O[k] = (Z[k] - conj Z[m-k]) / 2i, and
// X[k] = E[k] + W^k·O[k], X[m-k] = conj(E[k] - W^k·O[k]) with W = e^(-2πi/n) and m = n/2. Bins k, k+1 go four
// lanes at a time together with m-k, m-k-1; the middle ones that would overlap are done one at a time.
void RealFft::forward(float* data) const {
  const int m = n_ / 2;
  half_->transform(data, -1);
  const float z0r = data[0];
  const float z0i = data[1];
  data[0] = z0r + z0i;
  data[1] = 0.0f;
  data[2 * m] = z0r - z0i;
  data[2 * m + 1] = 0.0f;
  const F4 conjugate = set(1.0f, -1.0f, 1.0f, -1.0f);
  const F4 halfOverI = set(0.5f, -0.5f, 0.5f, -0.5f);
  int k = 1;
  for (; 2 * k + 2 < m; k += 2) {
    float* a = data + 2 * k;
    float* b = data + 2 * (m - k - 1);
    const F4 za = load(a);
    const F4 zb = swapHalves(load(b)) * conjugate;
    const F4 e = set1(0.5f) * (za + zb);
    const F4 o = swapPairs(za - zb) * halfOverI;
    const F4 t = complexMul(o, load(&twiddleRe_[2 * k]), load(&twiddleIm_[2 * k]));
    store(a, e + t);
    store(b, swapHalves((e - t) * conjugate));
  }
  for (; 2 * k <= m; k++) {
    float* a = data + 2 * k;
    float* b = data + 2 * (m - k);
    const float wr = twiddleRe_[2 * k];
    const float wi = twiddleIm_[2 * k + 1];
    const float er = 0.5f * (a[0] + b[0]);
    const float ei = 0.5f * (a[1] - b[1]);
    const float orr = 0.5f * (a[1] + b[1]);
    const float oi = -0.5f * (a[0] - b[0]);
    const float tr = wr * orr - wi * oi;
    const float ti = wr * oi + wi * orr;
    a[0] = er + tr;
    a[1] = ei + ti;
    b[0] = er - tr;
    b[1] = ti - ei;
  }
}

// The reverse of forward on the Hermitian spectrum whose real part of the inverse is wanted:
// E[k] = (Y[k] + conj Y[m-k]) / 2, O[k] = (Y[k] - conj Y[m-k]) / 2 · conj W^k, Z[k] = E[k] + i·O[k] and
// Z[m-k] = conj E[k] + i·conj O[k]; the inverse of Z holds the even samples in its real and the odd ones in its
// imaginary parts.
void RealFft::inverseRealPart(float* data) const {
  const int m = n_ / 2;
  const float y0 = data[0];
  const float ym = data[2 * m];
  data[0] = y0 + ym;
  data[1] = y0 - ym;
  const F4 conjugate = set(1.0f, -1.0f, 1.0f, -1.0f);
  const F4 timesI = set(-1.0f, 1.0f, -1.0f, 1.0f);
  int k = 1;
  for (; 2 * k + 2 < m; k += 2) {
    float* a = data + 2 * k;
    float* b = data + 2 * (m - k - 1);
    const F4 ya = load(a);
    const F4 yb = swapHalves(load(b)) * conjugate;
    const F4 e = set1(0.5f) * (ya + yb);
    const F4 d = set1(0.5f) * (ya - yb);
    // conj W^k: the signed imaginary parts negated.
    const F4 o = complexMul(d, load(&twiddleRe_[2 * k]), set1(0.0f) - load(&twiddleIm_[2 * k]));
    const F4 swapped = swapPairs(o);
    store(a, e + swapped * timesI);
    store(b, swapHalves(e * conjugate + swapped));
  }
  for (; 2 * k <= m; k++) {
    float* a = data + 2 * k;
    float* b = data + 2 * (m - k);
    const float wr = twiddleRe_[2 * k];
    const float wi = -twiddleIm_[2 * k + 1];
    const float er = 0.5f * (a[0] + b[0]);
    const float ei = 0.5f * (a[1] - b[1]);
    const float dr = 0.5f * (a[0] - b[0]);
    const float di = 0.5f * (a[1] + b[1]);
    const float orr = dr * wr - di * wi;
    const float oi = dr * wi + di * wr;
    a[0] = er - oi;
    a[1] = ei + orr;
    b[0] = er + oi;
    b[1] = orr - ei;
  }
  half_->transform(data, +1);
}
