/*
 * Runs a set of jobs on the calling thread and one side thread, both drawing job numbers from the
 * atomic next_ in takeJobs(). The mutex covers done_, handed_, stop_ and the first error, and
 * changed_ signals both ways: a set handed over to serve(), and progress back to finish() and the
 * destructor.
 */
#include "base/side_jobs.h"

#include <system_error>
#include <utility>

#include "base/thread_pool.h"

SideJobs::~SideJobs() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    next_ = count_;  // the jobs not yet taken are not wanted any more
    changed_.wait(lock, [this] { return !handed_; });
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SideJobs::start(size_t count, std::function<void(size_t)> work) {
  if (!tried_) {
    tried_ = true;
    if (runThreads().threads() > 1) {
      try {
        thread_ = std::thread([this] { serve(); });
      } catch (const std::system_error&) {
      }
    }
  }
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    work_ = std::move(work);
    count_ = count;
    next_ = 0;
    done_ = 0;
    error_ = nullptr;
    handed_ = thread_.joinable();
  }
  changed_.notify_all();
}

void SideJobs::finish() {
  takeJobs();
  std::unique_lock<std::mutex> lock(mutex_);
  // done_ alone is not enough: the side thread must also have left takeJobs(), which reads work_
  // and count_, before start() may replace them.
  changed_.wait(lock, [this] { return done_ == count_ && !handed_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void SideJobs::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return handed_ || stop_; });
    if (stop_) return;
    lock.unlock();
    takeJobs();
    lock.lock();
    handed_ = false;
    changed_.notify_all();
  }
}

void SideJobs::takeJobs() {
  // With count_ 3, the two threads may draw 3 and 4, and both leave.
  for (size_t j = next_.fetch_add(1); j < count_; j = next_.fetch_add(1)) {
    std::exception_ptr error;
    try {
      work_(j);
    } catch (...) {
      // An exception escaping the side thread would end the program, so it is kept for finish() to
      // throw.
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (error && !error_) error_ = error;
      ++done_;
    }
    changed_.notify_all();
  }
}
