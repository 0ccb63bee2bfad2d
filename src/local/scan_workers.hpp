#pragma once
// The scan's work on several threads as one stream: the walk hands its candidates in, the scan's
// own thread and helper jobs of the blocking pool check them (the path guard's file check) and read
// the accepted ones (the tags), and the scan's thread takes the accepted list and then the results
// in walk order. A thread takes the next candidate to check while there is one, else the next
// accepted file to read: reading starts while the walk still goes on, and no thread waits at the end
// of the walk. While what the scan's thread needs is not there yet it works on the next item itself,
// so it only ever waits for an item that another thread is working on, never for a helper that has
// not started: a busy pool means fewer helpers, not a stall. Whatever the number of threads, what
// the caller takes, and everything it does in between (events), is the same as on one thread.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/runtime.hpp"

namespace tg {

/// Where helper jobs run and how many threads may work at once (the caller's included).
struct WorkThreads {
  BlockingPool* pool = nullptr;
  std::size_t threads = 1;
};

template <class T>
class CheckedReads {
 public:
  using Check = std::function<bool(const std::string&)>;
  using Read = std::function<T(const std::string&)>;

  /// At most `accept_limit` candidates are accepted (the walk may stop there), and only the first
  /// `read_limit` accepted files are read. `check` and `read` may run on any of the threads, once
  /// per candidate or file; what they throw is rethrown on the scan's thread in walk order.
  CheckedReads(std::size_t accept_limit, std::size_t read_limit, Check check, Read read)
      : accept_limit_(accept_limit), read_limit_(read_limit), check_(std::move(check)), read_(std::move(read)) {
    if (accept_limit_ == 0) full_ = true;
  }

  /// The walk's next candidate (the scan's thread). False once the accepted list is full: the walk
  /// may stop. A walk far ahead of the checks checks some itself, so its candidates never pile up.
  bool add(std::string candidate) {
    std::unique_lock lock(mutex_);
    if (full_) return false;
    candidates_.push_back(std::move(candidate));
    verdicts_.push_back(pending);
    check_errors_.emplace_back();
    // Helpers are woken a few candidates at a time: one wake-up per candidate would cost the walk
    // more than the checks it hands out.
    if (helpers_waiting_ > 0 && candidates_.size() - next_check_ >= wake_batch) work_ready_.notify_all();
    while (!full_ && candidates_.size() - next_check_ > candidates_ahead && work_one(lock)) {
    }
    return !full_;
  }

  /// The walk is over (the scan's thread).
  void end_walk() {
    std::lock_guard lock(mutex_);
    walk_ended_ = true;
    work_ready_.notify_all();
  }

  /// A helper's whole job; one that starts after close() does nothing.
  void help() {
    std::unique_lock lock(mutex_);
    if (closed_) return;
    ++helpers_inside_;
    while (!closed_) {
      if (work_one(lock)) continue;
      if (walk_ended_ && (full_ || settled_ == candidates_.size()) && next_read_ >= readable()) break;
      ++helpers_waiting_;
      work_ready_.wait(lock);
      --helpers_waiting_;
    }
    --helpers_inside_;
    if (helpers_inside_ == 0) item_done_.notify_all();
  }

  /// Once the walk has ended: the number of accepted files, every candidate before the last of
  /// them checked. Rethrows what a check threw.
  std::size_t accepted() {
    std::unique_lock lock(mutex_);
    while (!(full_ || settled_ == candidates_.size())) {
      if (work_one(lock)) continue;
      wait_for_item(lock);
    }
    if (failure_) std::rethrow_exception(failure_);
    return files_.size();
  }

  /// The accepted file `i` (after accepted()).
  const std::string& file(std::size_t i) const { return files_[i]; }

  /// The read of accepted file `i` (i < read_limit, after accepted()).
  T take(std::size_t i) {
    std::unique_lock lock(mutex_);
    while (!slots_[i].ready) {
      if (work_one(lock)) continue;
      wait_for_item(lock);
    }
    Slot& slot = slots_[i];
    if (slot.error) std::rethrow_exception(slot.error);
    T value = std::move(*slot.value);
    slot.value.reset();
    return value;
  }

  /// Nothing is claimed any more and no helper is still working: what `check` and `read` refer to
  /// may go once this returns.
  void close() {
    std::unique_lock lock(mutex_);
    closed_ = full_ = true;
    next_read_ = files_.size();
    work_ready_.notify_all();
    item_done_.wait(lock, [&] { return helpers_inside_ == 0; });
  }

 private:
  // Far enough ahead for every helper to find candidates, close enough that a walk of a huge folder
  // never lists it all first.
  static constexpr std::size_t candidates_ahead = 512;
  static constexpr std::size_t wake_batch = 8;
  static constexpr char pending = 0, accepted_file = 1, refused = 2, failed = 3;

  // A result lives in its slot only until it is taken: the slots of a 50,000-file scan stay small.
  struct Slot {
    std::unique_ptr<T> value;
    std::exception_ptr error;
    bool ready = false;
  };

  /// The scan's thread waits for an item that another thread is working on.
  void wait_for_item(std::unique_lock<std::mutex>& lock) {
    scan_waiting_ = true;
    item_done_.wait(lock);
    scan_waiting_ = false;
  }

  std::size_t readable() const { return std::min(files_.size(), read_limit_); }

  /// Checks the next candidate or, when none waits, reads the next accepted file; false when there
  /// is neither. Called and left with the lock held; the work itself runs without it.
  bool work_one(std::unique_lock<std::mutex>& lock) {
    if (!full_ && next_check_ < candidates_.size()) {
      const std::size_t i = next_check_++;
      const std::string& candidate = candidates_[i];  // a deque's elements stay put as it grows
      lock.unlock();
      char verdict;
      std::exception_ptr error;
      try {
        verdict = check_(candidate) ? accepted_file : refused;
      } catch (...) {
        verdict = failed;
        error = std::current_exception();
      }
      lock.lock();
      verdicts_[i] = verdict;
      check_errors_[i] = std::move(error);
      const std::size_t had = files_.size();
      settle();
      if (helpers_waiting_ > 0 && files_.size() > had && next_read_ < readable()) work_ready_.notify_all();
      if (scan_waiting_) item_done_.notify_all();
      return true;
    }
    if (next_read_ < readable()) {
      const std::size_t i = next_read_++;
      const std::string& path = files_[i];
      Slot& slot = slots_[i];
      lock.unlock();
      try {
        slot.value = std::make_unique<T>(read_(path));
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      slot.ready = true;
      if (scan_waiting_) item_done_.notify_all();
      return true;
    }
    return false;
  }

  /// Takes the checked candidates at the head of the walk order into the accepted list.
  void settle() {
    while (!full_ && settled_ < candidates_.size() && verdicts_[settled_] != pending) {
      std::string& candidate = candidates_[settled_];
      if (verdicts_[settled_] == failed) {
        failure_ = check_errors_[settled_];
        full_ = true;  // the scan ends there; nothing more is checked or read
        break;
      }
      if (verdicts_[settled_] == accepted_file) {
        files_.push_back(std::move(candidate));
        slots_.emplace_back();
        if (files_.size() >= accept_limit_) full_ = true;
      }
      std::string().swap(candidate);
      check_errors_[settled_] = nullptr;
      ++settled_;
    }
  }

  const std::size_t accept_limit_, read_limit_;
  Check check_;
  Read read_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // helpers wait on it for work
  std::condition_variable item_done_;   // the scan's thread waits on it, and close() for the helpers
  // Under mutex_; an element handed to a thread is not touched by others until its verdict is in.
  std::deque<std::string> candidates_;
  std::deque<char> verdicts_;
  std::deque<std::exception_ptr> check_errors_;
  std::exception_ptr failure_;
  std::deque<std::string> files_;
  std::deque<Slot> slots_;
  std::size_t next_check_ = 0, settled_ = 0, next_read_ = 0;
  std::size_t helpers_waiting_ = 0, helpers_inside_ = 0;
  bool scan_waiting_ = false, walk_ended_ = false, full_ = false, closed_ = false;
};

/// Runs a walk through CheckedReads on up to `threads` threads: `walk(add)` hands each candidate to
/// `add`, which answers false once the walk may stop; then `consume(work)` takes the accepted list
/// and the reads on the calling thread. Returns once no thread works on any item any more, whichever
/// way it leaves.
template <class T, class Walk, class Consume>
void check_and_read(const WorkThreads& threads, std::size_t accept_limit, std::size_t read_limit,
                    typename CheckedReads<T>::Check check, typename CheckedReads<T>::Read read, Walk walk,
                    Consume consume) {
  // Helpers hold the work as long as their job lives; close() makes sure none still works on it.
  const auto shared = std::make_shared<CheckedReads<T>>(accept_limit, read_limit, std::move(check), std::move(read));
  struct Closes {
    CheckedReads<T>& work;
    ~Closes() { work.close(); }
  } const closes{*shared};
  if (threads.pool != nullptr && threads.threads > 1) {
    for (std::size_t h = 0; h + 1 < threads.threads; ++h) {
      try {
        threads.pool->run([shared] { shared->help(); });
      } catch (...) {
        break;  // fewer helpers; the calling thread does what they would have
      }
    }
  }
  walk([&](const std::string& candidate) { return shared->add(candidate); });
  shared->end_walk();
  consume(*shared);
}

/// Runs `work(i)` for items 0..n-1 on the calling thread and up to `threads - 1` helper jobs, each
/// item once, and returns once every item is done; the calling thread only waits for items that
/// another thread is working on. What an item throws is rethrown here once all are done.
template <class Work>
void for_each_on_threads(const WorkThreads& threads, std::size_t n, Work work) {
  struct Shared {
    std::function<void(std::size_t)> work;
    std::size_t n, next = 0, done = 0;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable all_done;
    /// Works on items until none is left to claim.
    void run() {
      std::unique_lock lock(mutex);
      while (next < n) {
        const std::size_t i = next++;
        lock.unlock();
        std::exception_ptr failed;
        try {
          work(i);
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed && !error) error = failed;
        if (++done == n) all_done.notify_all();
      }
    }
  };
  const auto shared = std::make_shared<Shared>();
  shared->work = std::move(work);
  shared->n = n;
  if (threads.pool != nullptr && threads.threads > 1) {
    for (std::size_t h = 0; h + 1 < std::min(threads.threads, n); ++h) {
      try {
        threads.pool->run([shared] { shared->run(); });
      } catch (...) {
        break;  // fewer helpers
      }
    }
  }
  shared->run();
  std::unique_lock lock(shared->mutex);
  shared->all_done.wait(lock, [&] { return shared->done == n; });
  // A helper that starts later finds nothing to claim and never touches `work`'s captures.
  shared->work = nullptr;
  if (shared->error) std::rethrow_exception(shared->error);
}

}  // namespace tg
