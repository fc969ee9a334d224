#include "host/audio/realtime_thread.h"

#include <pthread.h>
#include <sched.h>

namespace {
// Low in the real-time range: above every ordinary thread, below the system's own real-time work.
constexpr int kRealtimePriority = 10;
}  // namespace

void zpTryRealtimePriority() {
  sched_param param{};
  param.sched_priority = kRealtimePriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}
