// Parallel work in parts that the caller cuts: each part is computed by the
// same code whichever of the run's threads takes it (thread_pool.h), and the
// caller combines the parts' results in part order, so every result is that
// of the parts run one after the other, whatever the number of threads.
#ifndef VORDIX_PARALLEL_H
#define VORDIX_PARALLEL_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "base/thread_pool.h"

// Below this many elements spreading the parts costs more than it saves.
constexpr size_t kMinParallelElements = 20000;
// Elements of a piece (pieceBounds): enough that handing it to a thread
// costs little beside its work, few enough that a chunk of records makes
// pieces for every core.
constexpr size_t kPieceElements = 8192;

// A part's own state on cache lines of its own: parts on different threads
// never write to one line.
template <typename T>
struct alignas(64) OwnLine {
  T value{};
};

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

// Bounds of the pieces of [from, to): as few as cover it with at most piece
// elements each (one when empty), of equal size but for the rounding. They
// depend on the numbers alone, never on the threads.
inline std::vector<size_t> pieceBounds(size_t from, size_t to, size_t piece = kPieceElements) {
  const size_t n = to - from;
  const size_t pieces = std::max<size_t>(1, (n + piece - 1) / piece);
  std::vector<size_t> bounds(pieces + 1);
  for (size_t k = 0; k <= pieces; ++k) bounds[k] = from + n / pieces * k + std::min(k, n % pieces);
  return bounds;
}

// The pieces of the two halves of n elements ([0, n / 2) and [n / 2, n)),
// for the steps whose tallies have always been kept by half: the pieces of
// half 0 come first, from piece secondHalf on those of half 1.
struct HalfPieces {
  std::vector<size_t> bounds;
  size_t secondHalf = 0;
  size_t pieces() const { return bounds.size() - 1; }
  int half(size_t piece) const { return piece < secondHalf ? 0 : 1; }
};
inline HalfPieces halfPieces(size_t n) {
  HalfPieces p{pieceBounds(0, n / 2), 0};
  p.secondHalf = p.pieces();
  const std::vector<size_t> second = pieceBounds(n / 2, n);
  p.bounds.insert(p.bounds.end(), second.begin() + 1, second.end());
  return p;
}

// Calls work(piece, bounds[piece], bounds[piece + 1]) for every piece, as
// parallelFor does.
template <typename Work>
void parallelPieces(const std::vector<size_t>& bounds, bool spread, Work&& work) {
  parallelFor(bounds.size() - 1, spread, [&bounds, &work](size_t piece) {
    work(piece, bounds[piece], bounds[piece + 1]);
  });
}

// The two halves of n elements, [0, n / 2) and [n / 2, n), spread from
// kMinParallelElements on.
template <typename Work>
void parallelHalves(size_t n, Work&& work) {
  parallelRanges(std::array<size_t, 3>{0, n / 2, n}, n >= kMinParallelElements, work);
}

#endif
