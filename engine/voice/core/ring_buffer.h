#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

// Single-producer single-consumer ring of floats with a fixed capacity; one slot always stays free.
// One thread writes, one thread reads; a third may only measure the fill with available().
class RingBuffer {
 public:
  // Makes the ring with room for capacity - 1 floats, all zero; allocates, so never on an audio thread.
  explicit RingBuffer(uint64_t capacity) : buf(capacity, 0.0f), cap(capacity) {}

  RingBuffer(const RingBuffer&) = delete;
  RingBuffer& operator=(const RingBuffer&) = delete;

  // Producer only: stores as many of the n floats as fit, cut to whole frames of frameSize floats, and drops the
  // rest; returns the floats stored. Never waits or allocates.
  uint64_t write(const float* src, uint64_t n, uint64_t frameSize = 1) {
    const uint64_t r = rd.load(std::memory_order_acquire);
    const uint64_t w = wr.load(std::memory_order_relaxed);
    const uint64_t freeSlots = (r + cap - 1 - w) % cap;
    uint64_t m = std::min(freeSlots, n);
    if (frameSize > 1) m -= m % frameSize;
    const uint64_t first = std::min(m, cap - w);
    std::copy(src, src + first, buf.data() + w);
    std::copy(src + first, src + m, buf.data());
    wr.store((w + m) % cap, std::memory_order_release);
    return m;
  }

  // Consumer only: copies up to n floats out, fills the rest of the n floats of dst with 0; returns the floats
  // copied from the ring. Never waits or allocates.
  uint64_t read(float* dst, uint64_t n) {
    const uint64_t w = wr.load(std::memory_order_acquire);
    const uint64_t r = rd.load(std::memory_order_relaxed);
    const uint64_t m = std::min((w + cap - r) % cap, n);
    const uint64_t first = std::min(m, cap - r);
    std::copy(buf.data() + r, buf.data() + r + first, dst);
    std::copy(buf.data(), buf.data() + (m - first), dst + first);
    std::fill(dst + m, dst + n, 0.0f);
    rd.store((r + m) % cap, std::memory_order_release);
    return m;
  }

  // Consumer only: when more than `above` floats wait, drops the oldest of them down to `keep` floats, cut to whole
  // frames of frameSize floats so the channels stay in place; returns the floats dropped. Never waits or allocates.
  uint64_t dropOldest(uint64_t above, uint64_t keep, uint64_t frameSize = 1) {
    const uint64_t w = wr.load(std::memory_order_acquire);
    const uint64_t r = rd.load(std::memory_order_relaxed);
    const uint64_t waiting = (w + cap - r) % cap;
    if (waiting <= above || waiting <= keep) return 0;
    uint64_t drop = waiting - keep;
    if (frameSize > 1) drop -= drop % frameSize;
    rd.store((r + drop) % cap, std::memory_order_release);
    return drop;
  }

  // Any thread: the floats waiting to be read, a snapshot that may be stale at once.
  uint64_t available() const {
    const uint64_t w = wr.load(std::memory_order_acquire);
    const uint64_t r = rd.load(std::memory_order_acquire);
    return (w + cap - r) % cap;
  }

 private:
  std::vector<float> buf;
  uint64_t cap;
  std::atomic<uint64_t> rd{0};
  std::atomic<uint64_t> wr{0};
};
