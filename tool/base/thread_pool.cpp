#include "base/thread_pool.h"

#include "base/cpu_count.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include "base/signal_stop.h"

namespace {

// True on the pool's threads, and on a caller while it runs parts: parallel
// work asked for there runs inline.
thread_local bool inPart = false;

class InPart {
 public:
  InPart() : outer_(inPart) { inPart = true; }
  ~InPart() { inPart = outer_; }
  InPart(const InPart&) = delete;
  InPart& operator=(const InPart&) = delete;

 private:
  bool outer_;
};

size_t clampThreads(size_t threads) { return std::clamp<size_t>(threads, 1, kMaxThreads); }

}  // namespace

struct ThreadPool::Job {
  size_t parts = 0;
  PartCall call = nullptr;
  void* work = nullptr;
  std::atomic<size_t> next{0};
  size_t users = 0;  // pool threads taking parts, under Shared::state
  std::mutex failing;
  size_t failedPart = std::numeric_limits<size_t>::max();
  std::exception_ptr failure;
};

// What the threads share. A child forked since the start keeps it as it
// is: its condition variables may still count waiters that are not there.
struct ThreadPool::Shared {
  std::mutex caller;  // held by the thread whose parts are out
  std::mutex state;
  std::condition_variable wake;
  std::condition_variable finished;
  Job* job = nullptr;
  bool stopping = false;
};

namespace {
// What pools ended in a forked child leave behind, reachable from here (a
// plain pointer, never destroyed) so that a leak check does not report it.
struct LeftInChild {
  std::vector<std::thread> workers;
  void* shared;
  LeftInChild* next;
};
LeftInChild* leftInChild = nullptr;
}  // namespace

ThreadPool::ThreadPool(size_t threads) : owner_(::getpid()), shared_(std::make_unique<Shared>()) {
  const size_t wanted = clampThreads(threads) - 1;
  if (wanted == 0) return;
  workers_.reserve(wanted);
  // Started with the stop signals blocked, which they keep; the caller's
  // mask is restored after.
  const sigset_t stop = stopSignalSet();
  sigset_t before;
  const bool masked = ::pthread_sigmask(SIG_BLOCK, &stop, &before) == 0;
  for (size_t k = 0; k < wanted; ++k) {
    try {
      workers_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
      break;  // the parts run on the threads there are
    }
  }
  if (masked) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ThreadPool::~ThreadPool() {
  if (forked()) {
    // Neither joined nor detached: the threads are not this process's.
    leftInChild = new LeftInChild{std::move(workers_), shared_.release(), leftInChild};
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(shared_->state);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool ThreadPool::forked() const { return ::getpid() != owner_; }

bool ThreadPool::busy() {
  if (inPart) return true;
  const std::unique_lock<std::mutex> caller(shared_->caller, std::try_to_lock);
  return !caller.owns_lock();
}

void ThreadPool::take(Job& job) {
  const InPart here;
  for (size_t part = job.next.fetch_add(1); part < job.parts; part = job.next.fetch_add(1)) {
    try {
      job.call(job.work, part);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(job.failing);
      if (part < job.failedPart) {
        job.failedPart = part;
        job.failure = std::current_exception();
      }
    }
  }
}

void ThreadPool::serve() {
  inPart = true;
  Shared& shared = *shared_;
  std::unique_lock<std::mutex> lock(shared.state);
  for (;;) {
    shared.wake.wait(lock, [&shared] {
      return shared.stopping || (shared.job != nullptr && shared.job->next < shared.job->parts);
    });
    if (shared.stopping) return;
    Job& job = *shared.job;
    ++job.users;
    lock.unlock();
    take(job);
    lock.lock();
    if (--job.users == 0) shared.finished.notify_all();
  }
}

void ThreadPool::runParts(size_t parts, PartCall call, void* work) {
  std::unique_lock<std::mutex> caller;
  if (!workers_.empty() && parts > 1 && !inPart && !forked()) {
    caller = std::unique_lock<std::mutex>(shared_->caller, std::try_to_lock);
  }
  if (!caller.owns_lock()) {
    const InPart here;
    for (size_t part = 0; part < parts; ++part) call(work, part);
    return;
  }
  Job job;
  job.parts = parts;
  job.call = call;
  job.work = work;
  {
    const std::lock_guard<std::mutex> lock(shared_->state);
    shared_->job = &job;
  }
  // Only as many threads as there are parts beside the caller's are woken:
  // a step of a few parts on a pool of many threads would otherwise wake
  // them all for nothing (measured on 1,000 files of 20,000 returns).
  const size_t helpers = std::min(parts - 1, workers_.size());
  if (helpers == workers_.size()) {
    shared_->wake.notify_all();
  } else {
    for (size_t k = 0; k < helpers; ++k) shared_->wake.notify_one();
  }
  take(job);
  {
    std::unique_lock<std::mutex> lock(shared_->state);
    shared_->finished.wait(lock, [&job] { return job.users == 0; });
    shared_->job = nullptr;
  }
  if (job.failure) std::rethrow_exception(job.failure);
}

size_t threadsFromEnvironment(size_t byDefault) {
  const char* text = std::getenv("LAS_VORDIX_THREADS");
  if (text == nullptr || *text < '0' || *text > '9') return byDefault;
  char* end = nullptr;
  const unsigned long long threads = std::strtoull(text, &end, 10);
  if (*end != '\0' || threads == 0) return byDefault;
  return static_cast<size_t>(std::min<unsigned long long>(threads, kMaxThreads));
}

namespace {

// A pool left to the end of the process, kept reachable so that a leak
// check does not report it.
ThreadPool* leftAtExit = nullptr;

struct RunPool {
  std::mutex starting;
  size_t asked = 0;
  std::unique_ptr<ThreadPool> pool;

  ~RunPool() {
    // The process ends from within parts (a part that ended it), or in a
    // forked child: the threads are left to the end of the process, not
    // joined under the parts.
    if (pool && (pool->busy() || pool->forked())) leftAtExit = pool.release();
  }
};

RunPool& runPool() {
  static RunPool run;
  return run;
}

}  // namespace

void startRunThreads(size_t threads) {
  RunPool& run = runPool();
  const std::lock_guard<std::mutex> lock(run.starting);
  threads = clampThreads(threads);
  if (run.pool && run.asked == threads) return;
  run.pool.reset();
  run.pool = std::make_unique<ThreadPool>(threads);
  run.asked = threads;
}

ThreadPool& runThreads() {
  RunPool& run = runPool();
  const std::lock_guard<std::mutex> lock(run.starting);
  if (!run.pool) {
    run.asked = clampThreads(threadsFromEnvironment(defaultThreads()));
    run.pool = std::make_unique<ThreadPool>(run.asked);
  }
  return *run.pool;
}
