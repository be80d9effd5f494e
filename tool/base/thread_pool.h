// The run's threads: a fixed set started once, on which a step's parts run
// beside the calling thread. The parts are cut by the caller and each one is
// computed by the same code whichever thread takes it, so a result never
// depends on how many threads there are.
#ifndef VORDIX_THREAD_POOL_H
#define VORDIX_THREAD_POOL_H

#include <sys/types.h>

#include <cstddef>
#include <exception>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

// More than any machine this runs on; a larger setting is cut to it.
constexpr size_t kMaxThreads = 256;

class ThreadPool {
 public:
  // threads counts the calling thread: 1 starts none. Threads that cannot be
  // started (std::system_error, as under a tight address-space limit) are
  // done without; their parts then run on the threads that did start. The
  // threads never take the signals that stop a run (signal_stop.h).
  explicit ThreadPool(size_t threads);
  // Joins every thread (in a child forked since the start, which holds none
  // of them, leaves them alone).
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The threads that run parts, the caller's included.
  size_t threads() const { return workers_.size() + 1; }

  // True while parts run, or when the calling thread is within one.
  bool busy();
  // True in a child forked since the start: none of the threads is there.
  bool forked() const;

  // Calls work(part) once for every part in [0, parts) and returns when all
  // are done. When a part throws, the others still run, and the exception
  // of the lowest such part is thrown here once none runs any more. Called
  // from within a part, while another thread's parts run, or in a child
  // forked since the start, the parts run here, one after the other (a throw
  // then ends them at once).
  template <typename Work>
  void run(size_t parts, Work&& work) {
    using Callable = std::remove_reference_t<Work>;
    const auto call = [](void* w, size_t part) { (*static_cast<Callable*>(w))(part); };
    runParts(parts, call, const_cast<void*>(static_cast<const void*>(std::addressof(work))));
  }

 private:
  using PartCall = void (*)(void* work, size_t part);
  struct Job;
  struct Shared;

  void runParts(size_t parts, PartCall call, void* work);
  void serve();
  static void take(Job& job);

  const pid_t owner_;  // the process whose threads these are
  std::vector<std::thread> workers_;
  std::unique_ptr<Shared> shared_;
};

// LAS_VORDIX_THREADS (1 to kMaxThreads, for tests and measurements) when it
// holds a number, else byDefault.
size_t threadsFromEnvironment(size_t byDefault);

// Starts the run's pool with this many threads (at most kMaxThreads), once:
// a later call with the same count keeps the pool. Call while no parts run.
void startRunThreads(size_t threads);

// The run's pool; started with threadsFromEnvironment(defaultThreads()) by
// the first call when no run started it (base/cpu_count.h).
ThreadPool& runThreads();

#endif
