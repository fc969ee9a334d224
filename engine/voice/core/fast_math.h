#pragma once

// Polynomial atan2 and sine/cosine over four lanes, for the shifter's per-bin loops. Pure; allocates nothing.

#include <numbers>

#include "voice/core/simd4.h"

namespace fastmath {

using simd4::F4;

// atan2(y, x) in -π..π, within 4e-7 rad of the exact value for all finite inputs (atan2(±0, ±0) gives ±0 or ±π
// like std::atan2). The ratio of the smaller to the larger magnitude is reduced below tan(π/8) with
// atan(a) = π/4 + atan((a-1)/(a+1)); a Taylor series to t^15 then errs by at most tan(π/8)^17 / 17 < 2e-8 rad,
// the rest is float rounding.
inline F4 atan2(F4 y, F4 x) {
  using namespace simd4;
  const F4 ax = abs(x);
  const F4 ay = abs(y);
  const F4 big = max(ax, ay);
  const F4 small = min(ax, ay);
  const M4 reduce = set1(0.41421356f) * big < small;
  const F4 num = select(reduce, small - big, small);
  F4 den = select(reduce, small + big, big);
  den = select(den == set1(0.0f), set1(1.0f), den);
  const F4 t = num / den;
  const F4 t2 = t * t;
  F4 p = set1(-1.0f / 15.0f);
  p = p * t2 + set1(1.0f / 13.0f);
  p = p * t2 + set1(-1.0f / 11.0f);
  p = p * t2 + set1(1.0f / 9.0f);
  p = p * t2 + set1(-1.0f / 7.0f);
  p = p * t2 + set1(1.0f / 5.0f);
  p = p * t2 + set1(-1.0f / 3.0f);
  F4 r = t + t * t2 * p;
  r = select(reduce, r + set1(std::numbers::pi_v<float> / 4.0f), r);
  r = select(ax < ay, set1(std::numbers::pi_v<float> / 2.0f) - r, r);
  // x < 0, including x = -0: the mirror image in the left half-plane.
  r = select(signBit(x), set1(std::numbers::pi_v<float>) - r, r);
  return copySign(r, y);
}

// sin(x) and cos(x), each within 3e-7 of the exact value for |x| up to 1000 (the shifter passes -π..π). The angle
// is reduced by multiples of π/2 in two parts; Taylor series to r^9 and r^10 on |r| ≤ π/4 err by less than 2e-9.
inline void sinCos(F4 x, F4& s, F4& c) {
  using namespace simd4;
  const I4 q = roundToInt(x * set1(2.0f / std::numbers::pi_v<float>));
  const F4 qf = toFloat(q);
  // π/2 split so that qf times the first part is exact for the quadrant counts that occur.
  const F4 r = (x - qf * set1(1.5703125f)) - qf * set1(4.83826794897e-4f);
  const F4 r2 = r * r;
  F4 ps = set1(1.0f / 362880.0f);
  ps = ps * r2 + set1(-1.0f / 5040.0f);
  ps = ps * r2 + set1(1.0f / 120.0f);
  ps = ps * r2 + set1(-1.0f / 6.0f);
  const F4 sr = r + r * r2 * ps;
  F4 pc = set1(-1.0f / 3628800.0f);
  pc = pc * r2 + set1(1.0f / 40320.0f);
  pc = pc * r2 + set1(-1.0f / 720.0f);
  pc = pc * r2 + set1(1.0f / 24.0f);
  pc = pc * r2 + set1(-0.5f);
  const F4 cr = set1(1.0f) + r2 * pc;
  // Quadrant q mod 4: (sin, cos) = (sr, cr), (cr, -sr), (-sr, -cr), (-cr, sr).
  const M4 swap = anyBits(q, 1);
  s = negateWhere(anyBits(q, 2), select(swap, cr, sr));
  c = negateWhere(anyBits(q + 1, 2), select(swap, sr, cr));
}

}  // namespace fastmath
