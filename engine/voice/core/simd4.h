#pragma once

// Four float lanes with the few operations the transforms and the shifter's bin loops need: SSE2 on x86-64, plain
// arrays elsewhere or when ZP_SIMD4_PORTABLE is defined (the same results on finite lanes). Pure; no state.

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(ZP_SIMD4_PORTABLE)
#define ZP_SIMD4_SSE2
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace simd4 {

#if defined(ZP_SIMD4_SSE2)

struct F4 {
  __m128 v;
};
struct M4 {
  __m128 v;
};
struct I4 {
  __m128i v;
};

inline F4 load(const float* p) {
  return {_mm_loadu_ps(p)};
}
inline void store(float* p, F4 a) {
  _mm_storeu_ps(p, a.v);
}
inline F4 set1(float x) {
  return {_mm_set1_ps(x)};
}
inline F4 set(float a, float b, float c, float d) {
  return {_mm_setr_ps(a, b, c, d)};
}
inline F4 operator+(F4 a, F4 b) {
  return {_mm_add_ps(a.v, b.v)};
}
inline F4 operator-(F4 a, F4 b) {
  return {_mm_sub_ps(a.v, b.v)};
}
inline F4 operator*(F4 a, F4 b) {
  return {_mm_mul_ps(a.v, b.v)};
}
inline F4 operator/(F4 a, F4 b) {
  return {_mm_div_ps(a.v, b.v)};
}
inline F4 min(F4 a, F4 b) {
  return {_mm_min_ps(a.v, b.v)};
}
inline F4 max(F4 a, F4 b) {
  return {_mm_max_ps(a.v, b.v)};
}
inline F4 sqrt(F4 a) {
  return {_mm_sqrt_ps(a.v)};
}
inline F4 abs(F4 a) {
  return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)};
}
// The sign bit of s on the magnitude of m.
inline F4 copySign(F4 m, F4 s) {
  const __m128 bit = _mm_set1_ps(-0.0f);
  return {_mm_or_ps(_mm_andnot_ps(bit, m.v), _mm_and_ps(bit, s.v))};
}
inline M4 operator<(F4 a, F4 b) {
  return {_mm_cmplt_ps(a.v, b.v)};
}
inline M4 operator==(F4 a, F4 b) {
  return {_mm_cmpeq_ps(a.v, b.v)};
}
inline M4 operator|(M4 a, M4 b) {
  return {_mm_or_ps(a.v, b.v)};
}
inline M4 operator&(M4 a, M4 b) {
  return {_mm_and_ps(a.v, b.v)};
}
// Lanes whose sign bit is set (negative numbers and -0).
inline M4 signBit(F4 a) {
  return {_mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a.v), 31))};
}
// Lanes of a where m is set, else lanes of b.
inline F4 select(M4 m, F4 a, F4 b) {
  return {_mm_or_ps(_mm_and_ps(m.v, a.v), _mm_andnot_ps(m.v, b.v))};
}
// Negates the lanes where m is set.
inline F4 negateWhere(M4 m, F4 a) {
  return {_mm_xor_ps(a.v, _mm_and_ps(m.v, _mm_set1_ps(-0.0f)))};
}
// True in no lane.
inline bool none(M4 m) {
  return _mm_movemask_ps(m.v) == 0;
}

// Round to nearest (ties to even) and toward zero; lanes outside the int range or not finite give INT32_MIN.
inline I4 roundToInt(F4 a) {
  return {_mm_cvtps_epi32(a.v)};
}
inline I4 truncToInt(F4 a) {
  return {_mm_cvttps_epi32(a.v)};
}
inline F4 toFloat(I4 a) {
  return {_mm_cvtepi32_ps(a.v)};
}
inline I4 operator+(I4 a, int b) {
  return {_mm_add_epi32(a.v, _mm_set1_epi32(b))};
}
// Lanes where (a AND bits) is non-zero.
inline M4 anyBits(I4 a, int bits) {
  const __m128i masked = _mm_and_si128(a.v, _mm_set1_epi32(bits));
  return {_mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(masked, _mm_setzero_si128()), _mm_set1_epi32(-1)))};
}

// Interleaved complex pairs (re0, im0, re1, im1): (im0, re0, im1, re1).
inline F4 swapPairs(F4 a) {
  return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1))};
}
// (a0, a1, a0, a1) and (a2, a3, a2, a3).
inline F4 lowPairTwice(F4 a) {
  return {_mm_movelh_ps(a.v, a.v)};
}
inline F4 highPairTwice(F4 a) {
  return {_mm_movehl_ps(a.v, a.v)};
}
// (a0, a1, a3, a2).
inline F4 swapHighPair(F4 a) {
  return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 1, 0))};
}
// (a2, a3, a0, a1): the two complex points in the other order.
inline F4 swapHalves(F4 a) {
  return {_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2))};
}
// (a0, a1, b0, b1).
inline F4 lowPairs(F4 a, F4 b) {
  return {_mm_movelh_ps(a.v, b.v)};
}
// (a2, a3, b2, b3).
inline F4 highPairs(F4 a, F4 b) {
  return {_mm_movehl_ps(b.v, a.v)};
}
// Two interleaved vectors (r0 i0 r1 i1) (r2 i2 r3 i3) into (r0 r1 r2 r3) and (i0 i1 i2 i3), and back.
inline void deinterleave(F4 a, F4 b, F4& re, F4& im) {
  re.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0));
  im.v = _mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1));
}
inline void interleave(F4 re, F4 im, F4& a, F4& b) {
  a.v = _mm_unpacklo_ps(re.v, im.v);
  b.v = _mm_unpackhi_ps(re.v, im.v);
}

#else

struct F4 {
  float v[4];
};
struct M4 {
  bool v[4];
};
struct I4 {
  int32_t v[4];
};

template <typename Op>
inline F4 lanes(Op op) {
  return {{op(0), op(1), op(2), op(3)}};
}

inline F4 load(const float* p) {
  return {{p[0], p[1], p[2], p[3]}};
}
inline void store(float* p, F4 a) {
  std::memcpy(p, a.v, sizeof a.v);
}
inline F4 set1(float x) {
  return {{x, x, x, x}};
}
inline F4 set(float a, float b, float c, float d) {
  return {{a, b, c, d}};
}
inline F4 operator+(F4 a, F4 b) {
  return lanes([&](int i) { return a.v[i] + b.v[i]; });
}
inline F4 operator-(F4 a, F4 b) {
  return lanes([&](int i) { return a.v[i] - b.v[i]; });
}
inline F4 operator*(F4 a, F4 b) {
  return lanes([&](int i) { return a.v[i] * b.v[i]; });
}
inline F4 operator/(F4 a, F4 b) {
  return lanes([&](int i) { return a.v[i] / b.v[i]; });
}
inline F4 min(F4 a, F4 b) {
  return lanes([&](int i) { return b.v[i] < a.v[i] ? b.v[i] : a.v[i]; });
}
inline F4 max(F4 a, F4 b) {
  return lanes([&](int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
}
inline F4 sqrt(F4 a) {
  return lanes([&](int i) { return std::sqrt(a.v[i]); });
}
inline F4 abs(F4 a) {
  return lanes([&](int i) { return std::fabs(a.v[i]); });
}
inline F4 copySign(F4 m, F4 s) {
  return lanes([&](int i) { return std::copysign(m.v[i], s.v[i]); });
}
inline M4 operator<(F4 a, F4 b) {
  return {{a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3]}};
}
inline M4 operator==(F4 a, F4 b) {
  return {{a.v[0] == b.v[0], a.v[1] == b.v[1], a.v[2] == b.v[2], a.v[3] == b.v[3]}};
}
inline M4 operator|(M4 a, M4 b) {
  return {{a.v[0] || b.v[0], a.v[1] || b.v[1], a.v[2] || b.v[2], a.v[3] || b.v[3]}};
}
inline M4 operator&(M4 a, M4 b) {
  return {{a.v[0] && b.v[0], a.v[1] && b.v[1], a.v[2] && b.v[2], a.v[3] && b.v[3]}};
}
inline M4 signBit(F4 a) {
  return {{std::signbit(a.v[0]), std::signbit(a.v[1]), std::signbit(a.v[2]), std::signbit(a.v[3])}};
}
inline F4 select(M4 m, F4 a, F4 b) {
  return lanes([&](int i) { return m.v[i] ? a.v[i] : b.v[i]; });
}
inline F4 negateWhere(M4 m, F4 a) {
  return lanes([&](int i) { return m.v[i] ? -a.v[i] : a.v[i]; });
}
inline bool none(M4 m) {
  return !(m.v[0] || m.v[1] || m.v[2] || m.v[3]);
}

inline int32_t toIntOrMin(float x, bool round) {
  if (!(std::fabs(x) < 2147483520.0f)) return INT32_MIN;
  return static_cast<int32_t>(round ? std::nearbyint(x) : std::trunc(x));
}
inline I4 roundToInt(F4 a) {
  return {{toIntOrMin(a.v[0], true), toIntOrMin(a.v[1], true), toIntOrMin(a.v[2], true), toIntOrMin(a.v[3], true)}};
}
inline I4 truncToInt(F4 a) {
  return {{toIntOrMin(a.v[0], false), toIntOrMin(a.v[1], false), toIntOrMin(a.v[2], false), toIntOrMin(a.v[3], false)}};
}
inline F4 toFloat(I4 a) {
  return lanes([&](int i) { return static_cast<float>(a.v[i]); });
}
inline I4 operator+(I4 a, int b) {
  // Unsigned addition wraps like the SSE2 lanes do.
  I4 r;
  for (int i = 0; i < 4; i++) r.v[i] = static_cast<int32_t>(static_cast<uint32_t>(a.v[i]) + static_cast<uint32_t>(b));
  return r;
}
inline M4 anyBits(I4 a, int bits) {
  return {{(a.v[0] & bits) != 0, (a.v[1] & bits) != 0, (a.v[2] & bits) != 0, (a.v[3] & bits) != 0}};
}

inline F4 swapPairs(F4 a) {
  return {{a.v[1], a.v[0], a.v[3], a.v[2]}};
}
inline F4 lowPairTwice(F4 a) {
  return {{a.v[0], a.v[1], a.v[0], a.v[1]}};
}
inline F4 highPairTwice(F4 a) {
  return {{a.v[2], a.v[3], a.v[2], a.v[3]}};
}
inline F4 swapHighPair(F4 a) {
  return {{a.v[0], a.v[1], a.v[3], a.v[2]}};
}
inline F4 swapHalves(F4 a) {
  return {{a.v[2], a.v[3], a.v[0], a.v[1]}};
}
inline F4 lowPairs(F4 a, F4 b) {
  return {{a.v[0], a.v[1], b.v[0], b.v[1]}};
}
inline F4 highPairs(F4 a, F4 b) {
  return {{a.v[2], a.v[3], b.v[2], b.v[3]}};
}
inline void deinterleave(F4 a, F4 b, F4& re, F4& im) {
  re = {{a.v[0], a.v[2], b.v[0], b.v[2]}};
  im = {{a.v[1], a.v[3], b.v[1], b.v[3]}};
}
inline void interleave(F4 re, F4 im, F4& a, F4& b) {
  a = {{re.v[0], im.v[0], re.v[1], im.v[1]}};
  b = {{re.v[2], im.v[2], re.v[3], im.v[3]}};
}

#endif

// Interleaved complex product of a with twiddles given as (wr0, wr0, wr1, wr1) and (-wi0, wi0, -wi1, wi1).
inline F4 complexMul(F4 a, F4 wReTwice, F4 wImSigned) {
  return a * wReTwice + swapPairs(a) * wImSigned;
}

}  // namespace simd4
