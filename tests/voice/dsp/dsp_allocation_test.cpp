// Counts every allocation made through operator new while a block is processed; this program replaces the global
// allocation functions, so it is a test program of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "voice/dsp/dsp_voice_model.h"
#include "voice/signals.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
  } else {
    p = std::malloc(size);
  }
  return p;
}

// Out of line, so the compiler does not pair the replaced operator new with this free and warn about a mismatch.
__attribute__((noinline)) void release(void* p) noexcept {
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a) {
  if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
  if (void* p = allocate(size, static_cast<std::size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  release(p);
}

namespace {

struct Format {
  int channels;
  float sampleRate;
};

TEST(DspAllocation, ProcessAllocatesNothingForAnyPresetOrBlockSize) {
  const char* names[] = {"original", "bypass", "roboter", "daemon", "tief",  "chipmunk", "yuki", "lena",
                         "funk",     "radio",  "studio",  "asmr",   "alien", "cyborg",   "echo"};
  for (const Format& format : {Format{2, 48000.0f}, Format{1, 16000.0f}, Format{12, 44100.0f}}) {
    for (const char* name : names) {
      DspVoiceModel model;
      std::string err;
      model.init(format.channels, format.sampleRate);
      ASSERT_TRUE(model.load(name, err));
      std::vector<float> buf = testsig::interleave(testsig::noise(8193, 0.5), format.channels);

      g_allocations = 0;
      g_counting = true;
      for (int frames : {480, 1, 21, 8192, 8193, 0, 480}) model.process(buf.data(), frames);
      g_counting = false;
      EXPECT_EQ(g_allocations.load(), 0) << name << ", " << format.channels << " channels";
    }
  }
}

TEST(DspAllocation, CountingSeesAnAllocation) {
  g_allocations = 0;
  g_counting = true;
  std::vector<float>* v = new std::vector<float>(16);
  g_counting = false;
  delete v;
  EXPECT_EQ(g_allocations.load(), 2);
}

}  // namespace
