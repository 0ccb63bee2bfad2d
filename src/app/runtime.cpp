/*
 * Runs work on pool threads that share one queue, and on one detached thread per spawned task,
 * tracked only by the count running_. TaskRuntime's destructor waits for that count to reach zero
 * before its pool is destroyed, so a closing task can still use block_on.
 */
#include "app/runtime.hpp"

#include <algorithm>

#include "core/diag.hpp"

namespace tg {

BlockingPool::BlockingPool(std::size_t threads) {
  threads = std::max<std::size_t>(threads, 2);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BlockingPool::~BlockingPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void BlockingPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void BlockingPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping alone does not end a worker: jobs already queued are run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

TaskRuntime::TaskRuntime() : blocking_(std::thread::hardware_concurrency()) {}

TaskRuntime::~TaskRuntime() {
  request_stop();
  wait_idle();
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    // Counted before the thread starts, or wait_idle could return with the task still to come.
    ++running_;
  }
  std::thread([this, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      diag(std::string("task ended by an exception: ") + e.what());
    } catch (...) {
      diag("task ended by an exception");
    }
    std::lock_guard lock(mutex_);
    // Notified under the lock, so a waiting destructor cannot destroy idle_ before this call is
    // done.
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void TaskRuntime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace tg
