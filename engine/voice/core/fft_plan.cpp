#include "voice/core/fft_plan.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "voice/core/simd4.h"

using namespace simd4;

namespace {

int log2Of(int n) {
  int bits = 0;
  while ((1 << bits) < n) bits++;
  return bits;
}

// e^(sign·2πi·j/m) in double precision.
void twiddle(int j, int m, int sign, double& re, double& im) {
  const double a = 2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(m);
  re = std::cos(a);
  im = static_cast<double>(sign) * std::sin(a);
}

// Appends the pair (wr, wr, wr', wr') and (-wi, wi, -wi', wi') of two consecutive twiddles.
void appendPair(std::vector<float>& table, double re0, double im0, double re1, double im1) {
  const float values[8] = {static_cast<float>(re0),  static_cast<float>(re0),  static_cast<float>(re1),
                           static_cast<float>(re1),  static_cast<float>(-im0), static_cast<float>(im0),
                           static_cast<float>(-im1), static_cast<float>(im1)};
  table.insert(table.end(), values, values + 8);
}

}  // namespace

FftPlan::FftPlan(int n) : n_(n), firstPassRadix2_(log2Of(n) % 2 == 1) {
  const int bits = log2Of(n);
  for (int i = 0; i < n; i++) {
    int j = 0;
    for (int b = 0; b < bits; b++) j |= ((i >> b) & 1) << (bits - 1 - b);
    if (i < j) {
      swaps_.push_back(static_cast<uint32_t>(i));
      swaps_.push_back(static_cast<uint32_t>(j));
    }
  }
  // Each four-point pass joins the stages of half-lengths h and 2h. Per pair of columns (j, j+1) it keeps the
  // twiddles of the first stage e^(±2πi·j/2h), of the second e^(±2πi·j/4h), and the second times ±i, which the
  // lower right butterfly needs.
  for (int h = firstPassRadix2_ ? 2 : 4; h < n; h *= 4) {
    passes_.push_back({h, tables_[0].size()});
    for (int s = 0; s < 2; s++) {
      const int sign = s == 0 ? -1 : 1;
      std::vector<float>& table = tables_[s];
      for (int j = 0; j < h; j += 2) {
        double r0, i0, r1, i1;
        twiddle(j, 2 * h, sign, r0, i0);
        twiddle(j + 1, 2 * h, sign, r1, i1);
        appendPair(table, r0, i0, r1, i1);
        twiddle(j, 4 * h, sign, r0, i0);
        twiddle(j + 1, 4 * h, sign, r1, i1);
        appendPair(table, r0, i0, r1, i1);
        // (a + bi)·(±i) = ∓b ± ai.
        appendPair(table, -sign * i0, sign * r0, -sign * i1, sign * r1);
      }
    }
  }
}

void FftPlan::transform(float* data, int sign) const {
  if (n_ < 2) return;
  for (size_t s = 0; s < swaps_.size(); s += 2) {
    float* a = data + 2 * swaps_[s];
    float* b = data + 2 * swaps_[s + 1];
    float t[2];
    std::memcpy(t, a, sizeof t);
    std::memcpy(a, b, sizeof t);
    std::memcpy(b, t, sizeof t);
  }

  const int len = 2 * n_;
  const F4 plusMinus = set(1.0f, 1.0f, -1.0f, -1.0f);
  if (firstPassRadix2_) {
    // Two-point butterflies of neighbouring points: (x0 + x1, x0 - x1).
    for (int i = 0; i < len; i += 4) {
      const F4 a = load(data + i);
      store(data + i, lowPairTwice(a) + highPairTwice(a) * plusMinus);
    }
  } else {
    // Four-point butterflies of four neighbouring points, whose twiddles are 1 and ±i.
    const float s = static_cast<float>(sign);
    const F4 rotate = set(1.0f, 1.0f, -s, s);
    for (int i = 0; i < len; i += 8) {
      const F4 a = load(data + i);
      const F4 b = load(data + i + 4);
      const F4 y01 = lowPairTwice(a) + highPairTwice(a) * plusMinus;
      const F4 y23 = swapHighPair(lowPairTwice(b) + highPairTwice(b) * plusMinus) * rotate;
      store(data + i, y01 + y23);
      store(data + i + 4, y01 - y23);
    }
  }

  const std::vector<float>& table = tables_[sign < 0 ? 0 : 1];
  for (const Pass& pass : passes_) {
    const int h2 = 2 * pass.h;  // row distance in floats
    const float* w = table.data() + pass.tableOffset;
    for (int j = 0; j < h2; j += 4, w += 24) {
      const F4 w1r = load(w), w1i = load(w + 4);
      const F4 w2r = load(w + 8), w2i = load(w + 12);
      const F4 w3r = load(w + 16), w3i = load(w + 20);
      for (int b = j; b < len; b += 4 * h2) {
        float* p0 = data + b;
        float* p1 = p0 + h2;
        float* p2 = p1 + h2;
        float* p3 = p2 + h2;
        const F4 x0 = load(p0);
        const F4 t1 = complexMul(load(p1), w1r, w1i);
        const F4 x2 = load(p2);
        const F4 t3 = complexMul(load(p3), w1r, w1i);
        const F4 y0 = x0 + t1;
        const F4 y1 = x0 - t1;
        const F4 u2 = complexMul(x2 + t3, w2r, w2i);
        const F4 u3 = complexMul(x2 - t3, w3r, w3i);
        store(p0, y0 + u2);
        store(p2, y0 - u2);
        store(p1, y1 + u3);
        store(p3, y1 - u3);
      }
    }
  }
}

const FftPlan& fftPlanFor(int n) {
  // One slot per power of two. Plans are never freed: a transform on another thread during the process's exit
  // must not find its tables gone.
  static std::array<std::atomic<const FftPlan*>, 31> plans{};
  static std::mutex building;
  std::atomic<const FftPlan*>& slot = plans[static_cast<size_t>(log2Of(n < 1 ? 1 : n))];
  if (const FftPlan* plan = slot.load(std::memory_order_acquire)) return *plan;
  std::lock_guard<std::mutex> lock(building);
  if (const FftPlan* plan = slot.load(std::memory_order_acquire)) return *plan;
  const FftPlan* plan = new FftPlan(n < 1 ? 1 : n);
  slot.store(plan, std::memory_order_release);
  return *plan;
}
