#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Mono float stream resampler between two integer rates whose reduced factors lie in 1..2048. Windowed-sinc filter
// evaluated only at the output instants; output sample k estimates the input at time down*k/up, available
// tapsPerPhase/2 input samples later. One owner, one thread at a time.
class PolyphaseResampler {
 public:
  // Builds the filter (passes up to 0.46 times the lower rate). Throws std::runtime_error
  // "Resampler: unplausibles Verhältnis" when outRate is 0 or a reduced factor lies outside 1..2048.
  // tapsPerPhase >= 1. Allocates the tables of all `up` phases here, so push never builds any.
  PolyphaseResampler(int inRate, int outRate, int tapsPerPhase);

  // Consumes n input samples and appends every output sample that has become computable to out (its content stays);
  // returns how many were appended. The split of the input into calls does not change the output. Allocates nothing
  // in steady state for blocks up to 4096 samples, beyond what out needs to grow.
  size_t push(const float* in, size_t n, std::vector<float>& out);

  // Starts a new stream with the same filter: empties the history, input and output counts back to 0.
  void reset();

  int up() const { return up_; }
  int down() const { return down_; }
  int filterLen() const { return filterLen_; }
  const std::vector<float>& taps() const { return taps_; }

 private:
  int inRate_ = 0;
  int outRate_ = 0;
  int up_ = 0;
  int down_ = 0;
  int filterLen_ = 0;
  std::vector<float> taps_;
  std::vector<float> phaseTaps_;  // taps_ regrouped by phase for contiguous access
  std::vector<float> history_;    // input samples still needed, oldest first
  int64_t historyBase_ = 0;       // absolute input index of history_[0]
  int64_t produced_ = 0;          // output samples since construction or reset
};
