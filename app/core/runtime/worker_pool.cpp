#include "core/runtime/worker_pool.h"

namespace zp::shell {

WorkerPool::WorkerPool(size_t threads) {
  try {
    for (size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
  } catch (...) {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

// Both pools are never destroyed: detached work may still use them while the process ends.
// Eight task workers: a task may wait up to 35 s for the slot lock, and the others (token commands) must not starve.
WorkerPool& task_pool() {
  static WorkerPool* pool = new WorkerPool(8);
  return *pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool* pool = new WorkerPool(4);
  return *pool;
}

}  // namespace zp::shell
