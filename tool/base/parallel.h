// The machine's two cores: work on independent halves of a range runs on a
// second thread beside the caller. Every result stays identical to the
// single-threaded computation because each element is computed by the same
// code whichever thread runs it, and results are combined in a fixed order.
#ifndef VORDIX_PARALLEL_H
#define VORDIX_PARALLEL_H

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>

// Below this many elements a second thread costs more than it saves.
constexpr size_t kMinParallelElements = 20000;

// Calls work(0, 0, split) and work(1, split, n), concurrently when parallel,
// and returns when both are done. Without a second thread (none can be
// started, as under a tight address-space limit) both run here, one after
// the other. An exception of the second part (an allocation that failed)
// is thrown again here once both are done.
template <typename Work>
void inTwoParts(bool parallel, size_t n, size_t split, Work&& work) {
  std::thread second;
  std::exception_ptr secondFailed;
  if (parallel) {
    try {
      second = std::thread([&] {
        try {
          work(1, split, n);
        } catch (...) {
          secondFailed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
    }
  }
  if (!second.joinable()) {
    work(0, size_t{0}, split);
    work(1, split, n);
    return;
  }
  try {
    work(0, size_t{0}, split);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
  if (secondFailed) std::rethrow_exception(secondFailed);
}

// The same over two halves of n elements.
template <typename Work>
void inTwoHalves(size_t n, Work&& work) {
  inTwoParts(n >= kMinParallelElements, n, n / 2, work);
}

#endif
