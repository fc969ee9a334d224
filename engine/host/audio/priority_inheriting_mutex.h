#pragma once

#include <pthread.h>

// A mutex shared by a real-time thread and ordinary ones: while a real-time thread waits for it, its owner runs at the
// waiter's priority, so a thread of ordinary priority that holds it cannot be kept off the processor by other work.
// Falls back to a plain mutex where the system offers no priority inheritance. Usable with std::lock_guard and
// std::unique_lock; lock and unlock never allocate.
class PriorityInheritingMutex {
 public:
  PriorityInheritingMutex();
  ~PriorityInheritingMutex();
  PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
  PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;

  // Waits until the calling thread owns the mutex; throws std::system_error when the system refuses.
  void lock();
  // True when the calling thread now owns the mutex, false at once when another thread does.
  bool try_lock();
  // Releases the mutex the calling thread owns.
  void unlock();

  // True when the system gave this mutex priority inheritance.
  bool inheritsPriority() const { return inheritsPriority_; }

 private:
  pthread_mutex_t mutex_;
  bool inheritsPriority_ = false;
};
