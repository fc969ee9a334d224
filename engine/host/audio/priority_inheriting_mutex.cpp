/*
 * Wraps a pthread mutex that requests priority inheritance when built and settles for default
 * attributes if that is refused.
 */
#include "host/audio/priority_inheriting_mutex.h"

#include <system_error>

PriorityInheritingMutex::PriorityInheritingMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  inheritsPriority_ = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                      pthread_mutex_init(&mutex_, &attributes) == 0;
  // Runs when either step above failed; in both cases `mutex_` is not yet initialized.
  if (!inheritsPriority_) pthread_mutex_init(&mutex_, nullptr);
  pthread_mutexattr_destroy(&attributes);
}

PriorityInheritingMutex::~PriorityInheritingMutex() {
  pthread_mutex_destroy(&mutex_);
}

void PriorityInheritingMutex::lock() {
  const int result = pthread_mutex_lock(&mutex_);
  if (result != 0) throw std::system_error(result, std::system_category(), "pthread_mutex_lock");
}

bool PriorityInheritingMutex::try_lock() {
  // Every error counts as not acquired here, whereas `lock` throws.
  return pthread_mutex_trylock(&mutex_) == 0;
}

void PriorityInheritingMutex::unlock() {
  pthread_mutex_unlock(&mutex_);
}
