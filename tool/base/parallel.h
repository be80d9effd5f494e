// Parallel work in parts that the caller cuts: each part is computed by the
// same code whichever of the run's threads takes it (thread_pool.h), and the
// caller combines the parts' results in part order, so every result is that
// of the parts run one after the other, whatever the number of threads.
#ifndef VORDIX_PARALLEL_H
#define VORDIX_PARALLEL_H

#include <array>
#include <cstddef>

#include "base/thread_pool.h"

// Below this many elements spreading the parts costs more than it saves.
constexpr size_t kMinParallelElements = 20000;

// Calls work(part) for every part in [0, parts) and returns when all are
// done: on the run's threads when spread, else here in part order. An
// exception of a part is thrown here once no part runs any more.
template <typename Work>
void parallelFor(size_t parts, bool spread, Work&& work) {
  if (spread && parts > 1) {
    runThreads().run(parts, work);
    return;
  }
  for (size_t part = 0; part < parts; ++part) work(part);
}

// Calls work(part, bounds[part], bounds[part + 1]) for every part, as
// parallelFor does.
template <size_t Bounds, typename Work>
void parallelRanges(const std::array<size_t, Bounds>& bounds, bool spread, Work&& work) {
  static_assert(Bounds >= 2, "a range needs two bounds");
  parallelFor(Bounds - 1, spread, [&bounds, &work](size_t part) {
    work(static_cast<int>(part), bounds[part], bounds[part + 1]);
  });
}

// The two halves of n elements, [0, n / 2) and [n / 2, n), spread from
// kMinParallelElements on.
template <typename Work>
void parallelHalves(size_t n, Work&& work) {
  parallelRanges(std::array<size_t, 3>{0, n / 2, n}, n >= kMinParallelElements, work);
}

#endif
