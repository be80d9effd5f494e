// Predictors and context tables the point items share: the streaming median
// of the last five coordinate differences, the 8 x 8 tables that map a
// return number r and a number of returns n to a coordinate context and a
// height slot, and models chosen by a previous byte value that start fresh
// the first time a chunk uses them.
#ifndef VORDIX_LAZ_POINT_PREDICTORS_H
#define VORDIX_LAZ_POINT_PREDICTORS_H

#include <array>
#include <cstdint>
#include <memory>

#include "laz/arithmetic_models.h"

namespace laz {

// The median of the last five values added (all 0 at the start).
class StreamingMedian5 {
 public:
  void reset() {
    v_ = {0, 0, 0, 0, 0};
    high_ = true;
  }
  int32_t get() const { return v_[2]; }
  void add(int32_t x) {
    if (high_) {
      if (x < v_[2]) {
        v_[4] = v_[3];
        v_[3] = v_[2];
        if (x < v_[0]) {
          v_[2] = v_[1];
          v_[1] = v_[0];
          v_[0] = x;
        } else if (x < v_[1]) {
          v_[2] = v_[1];
          v_[1] = x;
        } else {
          v_[2] = x;
        }
      } else {
        if (x < v_[3]) {
          v_[4] = v_[3];
          v_[3] = x;
        } else {
          v_[4] = x;
        }
        high_ = false;
      }
    } else {
      if (v_[2] < x) {
        v_[0] = v_[1];
        v_[1] = v_[2];
        if (v_[4] < x) {
          v_[2] = v_[3];
          v_[3] = v_[4];
          v_[4] = x;
        } else if (v_[3] < x) {
          v_[2] = v_[3];
          v_[3] = x;
        } else {
          v_[2] = x;
        }
      } else {
        if (v_[1] < x) {
          v_[0] = v_[1];
          v_[1] = x;
        } else {
          v_[0] = x;
        }
        high_ = true;
      }
    }
  }

 private:
  std::array<int32_t, 5> v_{};
  bool high_ = true;
};

// [n][r]: the coordinate context of a return (16 of them); combinations a
// well-formed file never has get contexts of their own.
inline constexpr uint8_t kReturnContext[8][8] = {
    {15, 14, 13, 12, 11, 10, 9, 8},   {14, 0, 1, 3, 6, 10, 10, 9},
    {13, 1, 2, 4, 7, 11, 11, 10},     {12, 3, 4, 5, 8, 12, 12, 11},
    {11, 6, 7, 8, 9, 13, 13, 12},     {10, 10, 11, 12, 13, 14, 14, 13},
    {9, 10, 11, 12, 13, 14, 15, 14},  {8, 9, 10, 11, 12, 13, 14, 15}};

// [n][r]: the height slot of a return, |n - r|.
inline constexpr uint8_t kReturnLevel[8][8] = {
    {0, 1, 2, 3, 4, 5, 6, 7}, {1, 0, 1, 2, 3, 4, 5, 6}, {2, 1, 0, 1, 2, 3, 4, 5},
    {3, 2, 1, 0, 1, 2, 3, 4}, {4, 3, 2, 1, 0, 1, 2, 3}, {5, 4, 3, 2, 1, 0, 1, 2},
    {6, 5, 4, 3, 2, 1, 0, 1}, {7, 6, 5, 4, 3, 2, 1, 0}};

// Count models of symbols symbols each, chosen by a context below Count;
// each starts fresh the first time it is used after reset(). Models are
// made on first use, so unused contexts cost nothing.
template <uint32_t Count>
class LazySymbolModels {
 public:
  explicit LazySymbolModels(uint32_t symbols) : symbols_(symbols) {}
  void reset() {
    if (++generation_ == 0) {  // wrapped: forget every mark
      used_.fill(0);
      generation_ = 1;
    }
  }
  SymbolModel& operator[](uint32_t context) {
    std::unique_ptr<SymbolModel>& m = models_[context];
    if (!m) {
      m = std::make_unique<SymbolModel>(symbols_);
    } else if (used_[context] != generation_) {
      m->reset();
    }
    used_[context] = generation_;
    return *m;
  }

 private:
  uint32_t symbols_;
  uint32_t generation_ = 1;
  std::array<uint32_t, Count> used_{};
  std::array<std::unique_ptr<SymbolModel>, Count> models_{};
};

}  // namespace laz

#endif
