// Jobs shared between the caller and one thread of their own: start() hands
// a set of jobs to the side thread, which takes them one at a time while the
// caller does other work; finish() has the caller take those still left and
// wait for the rest. So work that runs beside a step (decoding the records a
// reader asks for next, encoding the chunks a writer has filled) finds a
// thread even while the run's pool (thread_pool.h) is busy with the step.
#ifndef VORDIX_SIDE_JOBS_H
#define VORDIX_SIDE_JOBS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class SideJobs {
 public:
  SideJobs() = default;
  // Waits for the jobs the side thread has taken (those it has not taken are
  // dropped) and ends it.
  ~SideJobs();
  SideJobs(const SideJobs&) = delete;
  SideJobs& operator=(const SideJobs&) = delete;

  // Hands work(0) .. work(count - 1) to the side thread, started at the first
  // call where the run has more than one thread (else, or where it cannot be
  // started, finish() takes every job). One set at a time: finish() first.
  void start(size_t count, std::function<void(size_t)> work);
  // Takes the jobs not yet taken and waits for the others; throws the first
  // exception a job threw.
  void finish();

 private:
  void serve();
  void takeJobs();

  std::function<void(size_t)> work_;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t done_ = 0;
  std::exception_ptr error_;
  bool handed_ = false;  // the side thread is to take jobs, or takes them
  bool stop_ = false;
  bool tried_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

#endif
