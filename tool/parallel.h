// The machine's two cores: work on independent halves of a range runs on a
// second thread beside the caller. Every result stays identical to the
// single-threaded computation because each element is computed by the same
// code whichever thread runs it, and results are combined in a fixed order.
#ifndef VORDIX_PARALLEL_H
#define VORDIX_PARALLEL_H

#include <cstddef>
#include <thread>

// Below this many elements a second thread costs more than it saves.
constexpr size_t kMinParallelElements = 20000;

// Calls work(0, 0, split) and work(1, split, n), concurrently when parallel,
// and returns when both are done.
template <typename Work>
void inTwoParts(bool parallel, size_t n, size_t split, Work&& work) {
  if (!parallel) {
    work(0, size_t{0}, split);
    work(1, split, n);
    return;
  }
  std::thread second([&] { work(1, split, n); });
  work(0, size_t{0}, split);
  second.join();
}

// The same over two halves of n elements.
template <typename Work>
void inTwoHalves(size_t n, Work&& work) {
  inTwoParts(n >= kMinParallelElements, n, n / 2, work);
}

#endif
