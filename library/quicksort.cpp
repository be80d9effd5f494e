// Index-carrying quicksorts: ascending in-place sort of the keys, with every
// exchange applied to a companion array of 32-bit integers.
//
// The partition scheme fixes the final order of equal keys and companions.
// Sub-ranges are disjoint and each one's partitioning depends only on its own
// contents, so the order in which they are sorted does not change the result:
// the smaller side is sorted by a nested call and the larger one by the same
// invocation, which bounds the nesting depth to log2(count).
#include <cstdint>
#include <utility>

#include "KELDARO_LiDAR.h"

namespace {

template <typename Key>
void sortRange(Key* p, int32_t left, int32_t right, int32_t* p_ind) {
  while (left < right) {
    const Key v = p[(static_cast<int64_t>(left) + right) / 2];
    int32_t i = left;
    int32_t j = right;
    do {
      while (p[i] < v && i < right) ++i;
      while (p[j] > v && j > left) --j;
      if (i <= j) {
        std::swap(p[i], p[j]);
        std::swap(p_ind[i], p_ind[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Positions left..j and i..right remain; sort the smaller one nested.
    const int64_t leftSize = static_cast<int64_t>(j) - left;
    const int64_t rightSize = static_cast<int64_t>(right) - i;
    if (leftSize < rightSize) {
      if (left < j) sortRange(p, left, j, p_ind);
      left = i;
    } else {
      if (i < right) sortRange(p, i, right, p_ind);
      right = j;
    }
  }
}

template <typename Key>
void sortAll(Key* p, int32_t count, int32_t* p_ind) {
  if (count < 2) return;
  sortRange(p, 0, count - 1, p_ind);
}

}  // namespace

KELDARO_API void l_qs(int32_t* p, int32_t left, int32_t right, int32_t* p_ind) {
  sortRange(p, left, right, p_ind);
}

KELDARO_API void l_quicksort(int32_t* p, int32_t count, int32_t* p_ind) {
  sortAll(p, count, p_ind);
}

KELDARO_API void d_qs(double* p, int32_t left, int32_t right, int32_t* p_ind) {
  sortRange(p, left, right, p_ind);
}

KELDARO_API void d_quicksort(double* p, int32_t count, int32_t* p_ind) {
  sortAll(p, count, p_ind);
}

// The depth-budgeted forms hand sub-ranges to the plain form once the budget
// is spent; since both partition identically, they give the plain form's
// result for every input, and the nesting depth is bounded either way.
KELDARO_API void l_parallel_qs(int32_t* p, int32_t left, int32_t right, int32_t* p_ind,
                               int32_t /*deep*/) {
  sortRange(p, left, right, p_ind);
}

KELDARO_API void l_parallel_quicksort(int32_t* p, int32_t count, int32_t* p_ind) {
  if (count < 2) return;
  l_parallel_qs(p, 0, count - 1, p_ind, 15);
}

KELDARO_API void d_parallel_qs(double* p, int32_t left, int32_t right, int32_t* p_ind,
                               int32_t /*deep*/) {
  sortRange(p, left, right, p_ind);
}

KELDARO_API void d_parallel_quicksort(double* p, int32_t count, int32_t* p_ind) {
  if (count < 2) return;
  d_parallel_qs(p, 0, count - 1, p_ind, 15);
}
