// The lock shared by the real-time capture thread and the main thread.
#include "host/audio/priority_inheriting_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

// Linux offers priority inheritance, so the fallback to a plain mutex must not be taken here.
TEST(PriorityInheritingMutex, InheritsPriorityOnThisSystem) {
  PriorityInheritingMutex mutex;
  EXPECT_TRUE(mutex.inheritsPriority());
}

TEST(PriorityInheritingMutex, ExcludesOtherThreads) {
  PriorityInheritingMutex mutex;
  long counter = 0;  // not atomic: only the lock keeps the increments whole
  auto add = [&] {
    for (int i = 0; i < 100000; i++) {
      std::lock_guard lock(mutex);
      ++counter;
    }
  };
  std::thread other(add);
  add();
  other.join();
  EXPECT_EQ(counter, 200000);

  std::unique_lock held(mutex);
  std::atomic<bool> taken{true};
  std::thread([&] { taken = mutex.try_lock(); }).join();
  EXPECT_FALSE(taken);
  held.unlock();
  std::thread([&] {
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  }).join();
  EXPECT_TRUE(taken);
}
