/*
 * Resamples a stream by the reduced ratio up to down with one windowed-sinc filter, of which each
 * output uses every up-th tap. The constructor builds the filter; push stores input, makes the
 * outputs whose input is complete and drops what later ones no longer need. Positions count from
 * the stream start, so the block sizes do not affect the result.
 */
#include "voice/polyphase_resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {
constexpr int kMaxFactor = 64;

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

// Floor division for a positive divisor (tap bounds may be negative near the stream start).
int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  // C++ division cuts towards zero: -5 / 3 is -1 with remainder -2, so the result becomes -2.
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
}  // namespace

PolyphaseResampler::PolyphaseResampler(int inRate, int outRate, int tapsPerPhase) {
  // Rates of 0 or below would reduce to factors with a meaningless filter (or overflow in the reduction).
  if (outRate <= 0 || inRate <= 0) refuse();
  const int g = gcd(inRate, outRate);
  const int up = outRate / g;
  const int down = inRate / g;
  // 40000 to 48000 reduces by 8000 to up 6 and down 5; 48000 to 44100 would need 147 and 160 and
  // is refused.
  if (up < 1 || up > kMaxFactor || down < 1 || down > kMaxFactor) refuse();
  inRate_ = inRate;
  outRate_ = outRate;
  up_ = up;
  down_ = down;
  filterLen_ = tapsPerPhase * up;

  const int n = filterLen_;
  // Cutoff relative to the up-sampled rate, at 0.46 of the lower rate and so below its half.
  const double fc = 0.46 * std::min(inRate, outRate) / (static_cast<double>(inRate) * up);
  const double twoPi = 2.0 * std::numbers::pi;
  taps_.resize(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; i++) {
    const double d = i - n / 2;
    // At the centre the quotient would be 0 / 0; its limit is used instead.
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
  history_.reserve(2 * static_cast<size_t>(n) + 4096);
}

size_t PolyphaseResampler::push(const float* in, size_t n, std::vector<float>& out) {
  history_.insert(history_.end(), in, in + n);
  const int64_t half = filterLen_ / 2;
  const int64_t reach = filterLen_ / up_;
  const int64_t end = historyBase_ + static_cast<int64_t>(history_.size());
  const float* x = history_.data();
  const float* taps = taps_.data();
  size_t appended = 0;
  for (;;) {
    const int64_t t = static_cast<int64_t>(down_) * produced_;
    const int64_t lo = t / up_ - half / up_;
    const int64_t hi = lo + reach;
    // The output waits until its newest input has arrived, which delays it by about half the
    // filter.
    if (hi >= end) break;
    // Only the input indices whose tap lies in 0..N, and none before the stream start.
    const int64_t first = std::max({lo, historyBase_, floorDiv(t - half + up_ - 1, up_)});
    const int64_t last = std::min(hi, floorDiv(t + filterLen_ - half, up_));
    const float* tap = taps + (half + first * up_ - t);
    const float* sample = x + (first - historyBase_);
    float y = 0.0f;
    for (int64_t j = first; j <= last; j++, tap += up_, sample++) y += *tap * *sample;
    out.push_back(y);
    produced_++;
    appended++;
  }
  if (appended > 0) {
    const int64_t t = static_cast<int64_t>(down_) * produced_;
    const int64_t lo = t / up_ - half / up_;
    // The next output's oldest input bounds what may go. Under strong down-sampling it can lie
    // past the stored samples, hence the second limit.
    const int64_t drop = std::min(lo - historyBase_, static_cast<int64_t>(history_.size()));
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
