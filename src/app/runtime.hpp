#pragma once
// The asynchronous runtime: one thread per running long command (tasks may wait on the network,
// the browser or the blocking pool for minutes, so they never queue behind each other) and a
// fixed pool for blocking jobs such as walking a folder or copying files.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <vector>

namespace tg {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  /// Queues `job` and gives a future of its result (exceptions travel through the future).
  template <class F>
  auto run(F job) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
    auto future = task->get_future();
    post([task] { (*task)(); });
    return future;
  }

 private:
  void post(std::function<void()> job);
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

class TaskRuntime {
 public:
  TaskRuntime();
  ~TaskRuntime();  // waits for running tasks
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  /// Starts `task` on a thread of its own; nothing waits for it but wait_idle.
  void spawn(std::function<void()> task);

  /// Runs `job` on the blocking pool and waits for its result (call it from a task, never
  /// from the thread that delivers calls).
  template <class F>
  auto block_on(F job) -> std::invoke_result_t<F> {
    return blocking_.run(std::move(job)).get();
  }

  BlockingPool& blocking() { return blocking_; }

  /// Waits until no task is running.
  void wait_idle();

  /// The program is closing: a task that waits on someone else (the browser's sign-in) ends
  /// its wait instead of keeping the program open.
  void request_stop() { stop_.request_stop(); }
  std::stop_token stop_token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  BlockingPool blocking_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::size_t running_ = 0;
};

}  // namespace tg
