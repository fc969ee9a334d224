#include "voice/core/polyphase_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {
// Every device rate in use, to 16 kHz and from 40 kHz, reduces to factors of at most 1600 (11025 Hz); pairs beyond
// this share no plausible common grid and would only build huge filter tables.
constexpr int kMaxFactor = 2048;

int gcd(int a, int b) {
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  return a;
}

[[noreturn]] void refuse() {
  throw std::runtime_error("Resampler: unplausibles Verhältnis");
}

}  // namespace

PolyphaseResampler::PolyphaseResampler(int inRate, int outRate, int tapsPerPhase) {
  // Rates of 0 or below would reduce to factors with a meaningless filter (or overflow in the reduction).
  if (outRate <= 0 || inRate <= 0) refuse();
  const int g = gcd(inRate, outRate);
  const int up = outRate / g;
  const int down = inRate / g;
  if (up < 1 || up > kMaxFactor || down < 1 || down > kMaxFactor) refuse();
  inRate_ = inRate;
  outRate_ = outRate;
  up_ = up;
  down_ = down;
  filterLen_ = tapsPerPhase * up;

  const int n = filterLen_;
  const double fc = 0.46 * std::min(inRate, outRate) / (static_cast<double>(inRate) * up);
  const double twoPi = 2.0 * std::numbers::pi;
  taps_.resize(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; i++) {
    const double d = i - n / 2;
    const double s = std::abs(d) < 1e-9 ? 2.0 * fc : 2.0 * fc * std::sin(twoPi * fc * d) / (twoPi * fc * d);
    const double w = 0.5 - 0.5 * std::cos(twoPi * i / n);
    taps_[static_cast<size_t>(i)] = static_cast<float>(w * s);
  }
  // The phase holding the centre tap gets a gain of exactly 1 at 0 Hz.
  float sum = 0.0f;
  for (int i = 0; i <= n; i += up) sum += taps_[static_cast<size_t>(i)];
  if (std::abs(sum) > 1e-9f) {
    const float scale = 1.0f / sum;
    for (float& t : taps_) t *= scale;
  }
  // The taps of each phase side by side: row p holds taps p, p + up, p + 2up, ... (zero past N).
  const int rowLen = tapsPerPhase + 1;
  phaseTaps_.assign(static_cast<size_t>(up) * static_cast<size_t>(rowLen), 0.0f);
  for (int p = 0; p < up; p++) {
    for (int i = 0; p + i * up <= n; i++) {
      phaseTaps_[static_cast<size_t>(p * rowLen + i)] = taps_[static_cast<size_t>(p + i * up)];
    }
  }
  history_.reserve(2 * static_cast<size_t>(n) + 4096);
}

size_t PolyphaseResampler::push(const float* in, size_t n, std::vector<float>& out) {
  history_.insert(history_.end(), in, in + n);
  const int64_t up = up_;
  const int64_t down = down_;
  const int64_t halfQuot = (filterLen_ / 2) / up;  // half = up*halfQuot + halfRem
  const int64_t halfRem = (filterLen_ / 2) % up;
  const int64_t reach = filterLen_ / up;
  const int64_t rowLen = reach + 1;
  const int64_t end = historyBase_ + static_cast<int64_t>(history_.size());
  const float* x = history_.data();
  const float* phases = phaseTaps_.data();

  // t = down*k = up*b + r, advanced without divisions.
  int64_t b = down * produced_ / up;
  int64_t r = down * produced_ % up;
  size_t appended = 0;
  for (;;) {
    const int64_t lo = b - halfQuot;
    const int64_t hi = lo + reach;
    if (hi >= end) break;
    // Input j takes tap halfRem - r + up*(j - lo); only taps in 0..N count, and no input before the stream start.
    int64_t first = lo + (r > halfRem ? 1 : 0);
    const int64_t last = hi - (r < halfRem ? 1 : 0);
    const int64_t phase = (halfRem - r + up) % up;
    int64_t tapRow = 0;
    if (first < historyBase_) {
      tapRow = historyBase_ - first;
      first = historyBase_;
    }
    const float* tap = phases + phase * rowLen + tapRow;
    const float* sample = x + (first - historyBase_);
    float y = 0.0f;
    for (int64_t i = 0, count = last - first + 1; i < count; i++) y += tap[i] * sample[i];
    out.push_back(y);
    produced_++;
    appended++;
    b += down / up;
    r += down % up;
    if (r >= up) {
      r -= up;
      b++;
    }
  }
  if (appended > 0) {
    const int64_t drop = std::min(b - halfQuot - historyBase_, static_cast<int64_t>(history_.size()));
    if (drop > 0) {
      history_.erase(history_.begin(), history_.begin() + drop);
      historyBase_ += drop;
    }
  }
  return appended;
}

void PolyphaseResampler::reset() {
  history_.clear();
  historyBase_ = 0;
  produced_ = 0;
}
