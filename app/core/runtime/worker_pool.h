#pragma once
// A fixed number of threads taking jobs from one queue in order.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zp::shell {

class WorkerPool {
 public:
  // Starts `threads` workers; throws std::system_error when a thread cannot be started.
  explicit WorkerPool(size_t threads);
  // Lets the queued jobs finish, then joins the workers.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `job` for the next free worker; returns at once. A job must not throw.
  void post(std::function<void()> job);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The pool for asynchronous commands; lives until the process ends.
WorkerPool& task_pool();
// The pool for blocking engine exchanges; lives until the process ends.
WorkerPool& blocking_pool();

}  // namespace zp::shell
