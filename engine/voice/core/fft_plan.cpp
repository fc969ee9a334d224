#include "voice/core/fft_plan.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "voice/core/simd4.h"

#if defined(ZP_FFT_WIDE_LANES)
#include "voice/core/fft_wide_pass.h"
#endif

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

// Appends the twiddles e^(sign·2πi·j/m) (times sign·i when rotated) of the columns j = first .. first+columns-1 as
// (wr, wr, wr', wr', ...) and then (-wi, wi, -wi', wi', ...).
void appendColumns(std::vector<float>& table, int first, int columns, int m, int sign, bool rotated) {
  const size_t start = table.size();
  table.resize(start + 4 * static_cast<size_t>(columns));
  float* re = table.data() + start;
  float* im = re + 2 * columns;
  for (int c = 0; c < columns; c++) {
    double wr, wi;
    twiddle(first + c, m, sign, wr, wi);
    if (rotated) {
      // (a + bi)·(sign·i) = -sign·b + sign·a·i.
      const double r = -sign * wi;
      wi = sign * wr;
      wr = r;
    }
    re[2 * c] = re[2 * c + 1] = static_cast<float>(wr);
    im[2 * c] = static_cast<float>(-wi);
    im[2 * c + 1] = static_cast<float>(wi);
  }
}

}  // namespace

FftPlan::FftPlan(int n, bool wideLanes) : n_(n), firstPassRadix2_(log2Of(n) % 2 == 1) {
  const int bits = log2Of(n);
  for (int i = 0; i < n; i++) {
    int j = 0;
    for (int b = 0; b < bits; b++) j |= ((i >> b) & 1) << (bits - 1 - b);
    if (i < j) {
      swaps_.push_back(static_cast<uint32_t>(i));
      swaps_.push_back(static_cast<uint32_t>(j));
    }
  }
  // Each four-point pass joins the stages of half-lengths h and 2h. Per group of columns it keeps the twiddles of
  // the first stage e^(±2πi·j/2h), of the second e^(±2πi·j/4h), and the second times ±i, which the lower right
  // butterfly needs.
  const bool wide = wideLanes && wideLanesAvailable();
  for (int h = firstPassRadix2_ ? 2 : 4; h < n; h *= 4) {
    const bool widePass = wide && h >= 4;
    const int columns = widePass ? 4 : 2;
    passes_.push_back({h, tables_[0].size(), widePass});
    for (int s = 0; s < 2; s++) {
      const int sign = s == 0 ? -1 : 1;
      for (int j = 0; j < h; j += columns) {
        appendColumns(tables_[s], j, columns, 2 * h, sign, false);
        appendColumns(tables_[s], j, columns, 4 * h, sign, false);
        appendColumns(tables_[s], j, columns, 4 * h, sign, true);
      }
    }
  }
}

bool FftPlan::wideLanesAvailable() {
#if defined(ZP_FFT_WIDE_LANES)
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
#else
  return false;
#endif
}

void FftPlan::transform(float* data, int sign) const {
  if (n_ < 2) return;
  const int len = 2 * n_;
  const float s = static_cast<float>(sign);
  // The first butterflies have the twiddles 1 and ±i and take the points that the bit reversal brings together:
  // r and r + n/2 for two points, r, r + n/2, r + n/4, r + 3n/4 for four. Done before the permutation they run
  // over contiguous r, and storing their outputs at the places the permutation then moves to where they belong
  // gives the same result.
  if (n_ >= 8) {
    if (firstPassRadix2_) {
      const int half = n_;  // n/2 points in floats
      for (int i = 0; i < half; i += 4) {
        const F4 a = load(data + i);
        const F4 b = load(data + i + half);
        store(data + i, a + b);
        store(data + i + half, a - b);
      }
    } else {
      const int quarter = n_ / 2;  // n/4 points in floats
      const F4 rotate = set(-s, s, -s, s);
      for (int i = 0; i < quarter; i += 4) {
        float* p0 = data + i;
        float* p1 = p0 + quarter;
        float* p2 = p1 + quarter;
        float* p3 = p2 + quarter;
        const F4 a = load(p0);
        const F4 c = load(p1);
        const F4 b = load(p2);
        const F4 d = load(p3);
        const F4 y0 = a + b;
        const F4 y1 = a - b;
        const F4 y2 = c + d;
        const F4 y3 = swapPairs(c - d) * rotate;  // (c - d)·(±i)
        store(p0, y0 + y2);
        store(p2, y1 + y3);
        store(p1, y0 - y2);
        store(p3, y1 - y3);
      }
    }
  }

  // Each point moves as one 8-byte word; the indices are read before the stores, which could alias anything.
  const uint32_t* pair = swaps_.data();
  const uint32_t* const pairsEnd = pair + swaps_.size();
  for (; pair != pairsEnd; pair += 2) {
    float* a = data + 2 * static_cast<size_t>(pair[0]);
    float* b = data + 2 * static_cast<size_t>(pair[1]);
    uint64_t pointA, pointB;
    std::memcpy(&pointA, a, sizeof pointA);
    std::memcpy(&pointB, b, sizeof pointB);
    std::memcpy(a, &pointB, sizeof pointB);
    std::memcpy(b, &pointA, sizeof pointA);
  }

  if (n_ < 8) {
    // Two or four points: the same butterflies on neighbouring points after the permutation.
    const F4 plusMinus = set(1.0f, 1.0f, -1.0f, -1.0f);
    const F4 a = load(data);
    const F4 y01 = lowPairTwice(a) + highPairTwice(a) * plusMinus;
    if (n_ == 2) {
      store(data, y01);
      return;
    }
    const F4 b = load(data + 4);
    const F4 y23 = swapHighPair(lowPairTwice(b) + highPairTwice(b) * plusMinus) * set(1.0f, 1.0f, -s, s);
    store(data, y01 + y23);
    store(data + 4, y01 - y23);
    return;
  }

  const std::vector<float>& table = tables_[sign < 0 ? 0 : 1];
  for (const Pass& pass : passes_) {
    const int h2 = 2 * pass.h;  // row distance in floats
    const float* w = table.data() + pass.tableOffset;
#if defined(ZP_FFT_WIDE_LANES)
    if (pass.wide) {
      fftFourPointPassWide(data, len, h2, w);
      continue;
    }
#endif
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
  const int bits = log2Of(n < 1 ? 1 : n);
  std::atomic<const FftPlan*>& slot = plans[static_cast<size_t>(bits)];
  if (const FftPlan* plan = slot.load(std::memory_order_acquire)) return *plan;
  std::lock_guard<std::mutex> lock(building);
  if (const FftPlan* plan = slot.load(std::memory_order_acquire)) return *plan;
  const FftPlan* plan = new FftPlan(1 << bits);
  slot.store(plan, std::memory_order_release);
  return *plan;
}
