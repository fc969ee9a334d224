/*
 * Replaces the program's global operator new and delete so that a test can count one thread's
 * allocations. The operator new forms go through allocate, which raises a thread-local counter
 * while counting is on, and the delete forms go through release. Because flag and counter are per
 * thread, start and stop must be called on the thread being measured.
 */
#include "support/allocation_counter.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which the throwing forms would turn into bad_alloc, although a
  // zero-byte new has to succeed.
  if (size == 0) size = 1;
  void* p = nullptr;
  // malloc already meets alignments up to max_align_t, so the default 0 takes that branch too.
  // Memory from posix_memalign may be passed to free, which lets one release serve both branches.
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

void zptest::startCountingAllocations() {
  t_allocations = 0;
  t_counting = true;
}

long zptest::stopCountingAllocations() {
  t_counting = false;
  return t_allocations;
}
