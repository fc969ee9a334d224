#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Tables of one in-place complex transform size: the bit-reversal swaps and the twiddle factors of every stage,
// computed in double precision and stored as floats. Built once (allocates); used read-only from any thread.
class FftPlan {
 public:
  // n: the point count, a power of two of at least 1. wideLanes: use eight-float lanes where the processor has them.
  explicit FftPlan(int n, bool wideLanes = true);

  // Whether this processor and build run the eight-float lanes.
  static bool wideLanesAvailable();

  // Transforms size() interleaved points in place; sign -1 forward, +1 inverse without 1/n. Allocates nothing.
  void transform(float* data, int sign) const;

  int size() const { return n_; }

 private:
  struct Pass {
    int h;               // points between the first two rows of a four-row butterfly (a power of two, at least 2)
    size_t tableOffset;  // start of its twiddles in the tables, 24 floats per two columns (48 per four if wide)
    bool wide;           // eight-float lanes, four columns at a time
  };

  int n_;
  bool firstPassRadix2_;          // the stage count is odd: one two-point stage before the four-point ones
  std::vector<uint32_t> swaps_;   // point index pairs of the bit-reversal permutation
  std::vector<Pass> passes_;      // the four-point passes after the first one, h = 2 or 4, then 4h each
  std::vector<float> tables_[2];  // [0] forward, [1] inverse
};

// The process-wide plan for n points (a power of two up to 2^30; other n get the plan of the next power of two),
// built on the first request under a lock and kept for the process's life. Call it outside the audio thread first
// (constructors do), so that the audio thread only looks it up.
const FftPlan& fftPlanFor(int n);
