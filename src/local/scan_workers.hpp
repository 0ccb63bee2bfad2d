#pragma once
// The scan's work on several threads with its results in order: items 0..n-1 are claimed from one
// counter by the scan's own thread and by helper jobs of the blocking pool, each result lands in
// its item's slot, and the scan's thread takes them in order. While the result it needs is not
// there yet the scan's thread works on the next unclaimed item itself, so it only ever waits for an
// item that another thread is working on, never for a helper that has not started: a busy pool
// means fewer helpers, not a stall. Whatever the number of threads, what the caller takes, and
// everything it does in between (events), is the same as on one thread.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/runtime.hpp"

namespace tg {

/// Where helper jobs run and how many threads may work at once (the caller's included).
struct WorkThreads {
  BlockingPool* pool = nullptr;
  std::size_t threads = 1;
};

template <class T>
class InOrderWork {
 public:
  /// `work` may run on any of the threads, for each item once; what it throws is rethrown by take().
  InOrderWork(std::size_t n, std::function<T(std::size_t)> work)
      : work_(std::move(work)), slots_(n), ready_(n, 0) {}

  /// A helper's whole job; one that starts after close() does nothing.
  void help() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      ++helpers_inside_;
    }
    while (work_next()) {
    }
    std::lock_guard lock(mutex_);
    --helpers_inside_;
    changed_.notify_all();
  }

  /// The result of item `i`.
  T take(std::size_t i) {
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (ready_[i]) break;
      }
      if (!work_next()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ready_[i] != 0; });
        break;
      }
    }
    Slot& slot = slots_[i];
    if (slot.error) std::rethrow_exception(slot.error);
    T value = std::move(*slot.value);
    slot.value.reset();
    return value;
  }

  /// No item is claimed any more and no helper is still working: what `work` refers to may go once
  /// this returns.
  void close() {
    next_.store(slots_.size());
    std::unique_lock lock(mutex_);
    closed_ = true;
    changed_.wait(lock, [&] { return helpers_inside_ == 0; });
  }

 private:
  // A result lives in its slot only until it is taken: the slots of a 50,000-file scan stay small.
  struct Slot {
    std::unique_ptr<T> value;
    std::exception_ptr error;
  };

  bool work_next() {
    const std::size_t i = next_.fetch_add(1);
    if (i >= slots_.size()) return false;
    Slot& slot = slots_[i];
    try {
      slot.value = std::make_unique<T>(work_(i));
    } catch (...) {
      slot.error = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    ready_[i] = 1;
    changed_.notify_all();
    return true;
  }

  std::function<T(std::size_t)> work_;
  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> ready_;  // under mutex_
  std::size_t helpers_inside_ = 0;
  bool closed_ = false;
};

/// Below this many items a helper costs more to start than it saves.
inline constexpr std::size_t items_per_helper = 16;

/// Runs `work` over items 0..n-1 on up to `threads` threads and hands the results to
/// `consume(i, work)` in order on the calling thread; `consume` takes item i with work.take(i)
/// and answers false to stop (the items not started yet are then never worked on). Returns once
/// no thread works on any item any more, whichever way it leaves.
template <class T, class Consume>
void for_each_in_order(const WorkThreads& threads, std::size_t n, std::function<T(std::size_t)> work,
                       Consume consume) {
  // Helpers hold the work as long as their job lives; close() makes sure none still works on it.
  const auto shared = std::make_shared<InOrderWork<T>>(n, std::move(work));
  struct Closes {
    InOrderWork<T>& work;
    ~Closes() { work.close(); }
  } const closes{*shared};
  if (threads.pool != nullptr && threads.threads > 1) {
    const std::size_t helpers = std::min(threads.threads - 1, n / items_per_helper);
    for (std::size_t h = 0; h < helpers; ++h) {
      try {
        threads.pool->run([shared] { shared->help(); });
      } catch (...) {
        break;  // fewer helpers; the calling thread does what they would have
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i)
    if (!consume(i, *shared)) break;
}

}  // namespace tg
