/*
 * Checks a ring buffer of floats that holds one float less than its constructor argument. The data
 * are ramps, so a value tells its place in the stream and a lost, repeated or reordered float
 * shows as a wrong number. Most tests write and read on one thread with exact counts. One lets a
 * producer and a consumer thread share a buffer with no lock around the calls, and the last drops
 * old data between a write and a read.
 */
#include "voice/core/ring_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {
// The default start of 1 keeps stored values apart from the zeros that pad a short read. Whole
// numbers up to 2^24 are exact in a float, so ramps can be compared with ==.
std::vector<float> ramp(size_t n, float start = 1.0f) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}
}  // namespace

TEST(RingBuffer, OverfullWriteKeepsCapacityMinusOne) {
  RingBuffer ring(524289);
  // The first 524288 floats fit and the last 75712 are refused, so the final value read is 524288.
  const std::vector<float> data = ramp(600000);
  EXPECT_EQ(ring.write(data.data(), data.size()), 524288u);
  EXPECT_EQ(ring.available(), 524288u);
  std::vector<float> out(524288);
  EXPECT_EQ(ring.read(out.data(), out.size()), 524288u);
  EXPECT_EQ(out.front(), 1.0f);
  EXPECT_EQ(out.back(), 524288.0f);
}

TEST(RingBuffer, ShortReadPadsWithZeros) {
  struct Case {
    size_t stored, asked;
  };
  for (const Case c : {Case{0, 960}, Case{600, 960}, Case{1, 1}, Case{21, 8192}}) {
    RingBuffer ring(4097);
    const std::vector<float> data = ramp(c.stored);
    ring.write(data.data(), data.size());
    // -7 occurs neither in the ramp nor in the padding, so a slot that read leaves untouched
    // fails.
    std::vector<float> out(c.asked, -7.0f);
    const uint64_t got = ring.read(out.data(), out.size());
    const size_t expected = std::min(c.stored, c.asked);
    ASSERT_EQ(got, expected) << c.stored << " " << c.asked;
    for (size_t i = 0; i < c.asked; ++i) EXPECT_EQ(out[i], i < expected ? data[i] : 0.0f) << i;
  }
}

TEST(RingBuffer, WrapsAroundInOrder) {
  RingBuffer ring(11);
  std::vector<float> out(7);
  float next = 1.0f, expect = 1.0f;
  for (int round = 0; round < 20; ++round) {
    const std::vector<float> data = ramp(7, next);
    ASSERT_EQ(ring.write(data.data(), data.size()), 7u);
    next += 7;
    ASSERT_EQ(ring.read(out.data(), out.size()), 7u);
    for (float v : out) EXPECT_EQ(v, expect++);
  }
}

TEST(RingBuffer, CutWriteKeepsWholeFrames) {
  // 10 usable floats: a write cut short stores whole frames only, so later reads never start inside a frame.
  for (uint64_t frame : {2u, 3u, 4u}) {
    RingBuffer ring(11);
    const std::vector<float> data = ramp(12);
    const uint64_t stored = ring.write(data.data(), data.size(), frame);
    EXPECT_EQ(stored, 10 - 10 % frame);
    EXPECT_EQ(stored % frame, 0u);
    // The next write stores whole frames of what is left only.
    const uint64_t more = ring.write(data.data(), data.size(), frame);
    // Less than one frame is free by now, so this is 0 for each size: with frames of 4, 8 are
    // stored, 2 stay free and nothing more fits.
    EXPECT_EQ(more, (10 - stored) - (10 - stored) % frame);
  }
}

TEST(RingBuffer, ProducerAndConsumerThreadsSeeEveryFloatInOrder) {
  RingBuffer ring(1001);
  constexpr int kTotal = 200000;
  std::thread producer([&] {
    std::vector<float> block(37);
    int sent = 0;
    while (sent < kTotal) {
      const int n = std::min<int>(37, kTotal - sent);
      for (int i = 0; i < n; ++i) block[i] = static_cast<float>(sent + i);
      // A nearly full ring may take part of the block. Advancing by the stored count makes the
      // next block start at the first refused float.
      const uint64_t stored = ring.write(block.data(), n);
      sent += static_cast<int>(stored);
      if (stored == 0) std::this_thread::yield();
    }
  });
  std::vector<float> out(53);
  int received = 0;
  bool inOrder = true;
  while (received < kTotal) {
    const uint64_t got = ring.read(out.data(), out.size());
    // Slots from got onwards hold padding and are not compared. The result is collected rather
    // than asserted here, because leaving the test before join would destroy a running thread and
    // end the program.
    for (uint64_t i = 0; i < got; ++i) inOrder &= out[i] == static_cast<float>(received + static_cast<int>(i));
    received += static_cast<int>(got);
    if (got == 0) std::this_thread::yield();
  }
  producer.join();
  EXPECT_TRUE(inOrder);
}

TEST(RingBuffer, DropOldestKeepsTheNewestWholeFramesOnlyAboveTheBound) {
  // The drop is stored - keep, rounded down to whole frames: 90 stored, keep 10, frame 3 gives 80,
  // hence 78, and 12 stay. Nothing goes at exactly the bound (40, 40) or when less than keep is
  // stored (30 against 40).
  struct Case {
    uint64_t stored, above, keep, frame, dropped;
  };
  // 100 usable floats, written after 60 floats went through, so the kept part may wrap around the end.
  for (const Case c :
       {Case{40, 40, 10, 2, 0}, Case{41, 40, 10, 1, 31}, Case{90, 40, 10, 2, 80}, Case{90, 40, 10, 3, 78},
        Case{99, 40, 20, 3, 78}, Case{50, 60, 10, 2, 0}, Case{30, 5, 40, 2, 0}}) {
    RingBuffer ring(101);
    std::vector<float> out(100);
    const std::vector<float> lead = ramp(60);
    ring.write(lead.data(), lead.size());
    ring.read(out.data(), lead.size());
    const std::vector<float> data = ramp(c.stored, 0.0f);
    ASSERT_EQ(ring.write(data.data(), data.size()), c.stored);

    EXPECT_EQ(ring.dropOldest(c.above, c.keep, c.frame), c.dropped) << c.stored << " " << c.frame;
    const uint64_t left = ring.read(out.data(), out.size());
    ASSERT_EQ(left, c.stored - c.dropped);
    // What stays is the newest part, in order, starting on a frame boundary.
    for (uint64_t i = 0; i < left; ++i) EXPECT_EQ(out[i], data[c.dropped + i]) << i;
  }
}
