#include "laz/pointwise_items.h"

#include <climits>

namespace laz {

// GPS time is coded as the 64-bit pattern of the double. Up to four time
// sequences are followed, each with its last value and last 32-bit delta;
// a delta is coded relative to a multiple of the sequence's last delta.
namespace {
constexpr int32_t kMulti = 500;
constexpr int32_t kMultiMinus = -10;
constexpr uint32_t kMultiUnchanged = kMulti - kMultiMinus + 1;  // 511
constexpr uint32_t kMultiCodeFull = kMulti - kMultiMinus + 2;   // 512
constexpr uint32_t kMultiTotal = kMulti - kMultiMinus + 6;      // 516

inline int32_t times(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline uint64_t plus(uint64_t t, int32_t d) { return t + static_cast<uint64_t>(int64_t{d}); }

// delta / lastDelta in single precision, rounded half away from zero with
// the half added in double precision, as the reference writer adds it (in
// single precision 0.49999997 would round to 1). A quotient beyond the
// 32-bit range gives INT32_MIN, as the reference writer's conversion does on
// the machines it runs on.
int32_t multiplier(int32_t delta, int32_t lastDelta) {
  const float f = static_cast<float>(delta) / static_cast<float>(lastDelta);
  const double rounded = f >= 0 ? static_cast<double>(f) + 0.5 : static_cast<double>(f) - 0.5;
  if (!(rounded < 2147483648.0 && rounded > -2147483649.0)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

// The delta from a to b when it fits 32 bits.
inline bool delta32(uint64_t b, uint64_t a, int32_t& d) {
  const int64_t wide = static_cast<int64_t>(b - a);
  d = static_cast<int32_t>(static_cast<uint32_t>(wide));
  return wide == int64_t{d};
}
}  // namespace

GpsTime11Item::GpsTime11Item() : multi_(kMultiTotal) {}

void GpsTime11Item::init(const uint8_t* first) {
  last_ = 0;
  next_ = 0;
  for (int i = 0; i < 4; ++i) {
    lastDiff_[i] = 0;
    extremeCount_[i] = 0;
    lastTime_[i] = 0;
  }
  multi_.reset();
  zeroDiff_.reset();
  time_.reset();
  lastTime_[0] = loadLe<uint64_t>(first);
}

// A time too far from the last for 32 bits opens the next of the four
// sequences: its high half predicted from the last time's, its low half raw.
void GpsTime11Item::startSequence(ArithmeticDecoder& dec) {
  next_ = (next_ + 1) & 3;
  const uint32_t high = static_cast<uint32_t>(
      time_.decompress(dec, static_cast<int32_t>(lastTime_[last_] >> 32), 8));
  lastTime_[next_] = (uint64_t{high} << 32) | dec.readInt();
  last_ = next_;
  lastDiff_[last_] = 0;
  extremeCount_[last_] = 0;
}

void GpsTime11Item::decode(ArithmeticDecoder& dec, uint8_t* item) {
  // A valid stream switches sequence at most once per point; the bound only
  // keeps a damaged one from looping.
  for (int step = 0; step < 4; ++step) {
    if (lastDiff_[last_] == 0) {
      const uint32_t multi = dec.decodeSymbol(zeroDiff_);
      if (multi == 1) {
        lastDiff_[last_] = time_.decompress(dec, 0, 0);
        lastTime_[last_] = plus(lastTime_[last_], lastDiff_[last_]);
        extremeCount_[last_] = 0;
      } else if (multi == 2) {
        startSequence(dec);
      } else if (multi > 2) {
        last_ = (last_ + multi - 2) & 3;
        continue;
      }
      break;
    }
    const uint32_t multi = dec.decodeSymbol(multi_);
    if (multi == 1) {
      lastTime_[last_] = plus(lastTime_[last_], time_.decompress(dec, lastDiff_[last_], 1));
      extremeCount_[last_] = 0;
    } else if (multi < kMultiUnchanged) {
      int32_t diff;
      const int32_t ld = lastDiff_[last_];
      bool extreme = false;
      if (multi == 0) {
        diff = time_.decompress(dec, 0, 7);
        extreme = true;
      } else if (multi < static_cast<uint32_t>(kMulti)) {
        diff = time_.decompress(dec, times(static_cast<int32_t>(multi), ld), multi < 10 ? 2 : 3);
      } else if (multi == static_cast<uint32_t>(kMulti)) {
        diff = time_.decompress(dec, times(kMulti, ld), 4);
        extreme = true;
      } else {
        const int32_t neg = kMulti - static_cast<int32_t>(multi);
        if (neg > kMultiMinus) {
          diff = time_.decompress(dec, times(neg, ld), 5);
        } else {
          diff = time_.decompress(dec, times(kMultiMinus, ld), 6);
          extreme = true;
        }
      }
      if (extreme && ++extremeCount_[last_] > 3) {
        lastDiff_[last_] = diff;
        extremeCount_[last_] = 0;
      }
      lastTime_[last_] = plus(lastTime_[last_], diff);
    } else if (multi == kMultiCodeFull) {
      startSequence(dec);
    } else if (multi > kMultiCodeFull) {
      last_ = (last_ + multi - kMultiCodeFull) & 3;
      continue;
    }
    break;
  }
  storeLe<uint64_t>(item, lastTime_[last_]);
}

void GpsTime11Item::encode(ArithmeticEncoder& enc, const uint8_t* item) {
  const uint64_t now = loadLe<uint64_t>(item);
  for (;;) {
    const bool zero = lastDiff_[last_] == 0;
    if (now == lastTime_[last_]) {
      if (zero) enc.encodeSymbol(zeroDiff_, 0);
      else enc.encodeSymbol(multi_, kMultiUnchanged);
      return;
    }
    int32_t diff;
    if (delta32(now, lastTime_[last_], diff)) {
      if (zero) {
        enc.encodeSymbol(zeroDiff_, 1);
        time_.compress(enc, 0, diff, 0);
        lastDiff_[last_] = diff;
        extremeCount_[last_] = 0;
      } else {
        const int32_t ld = lastDiff_[last_];
        const int32_t multi = multiplier(diff, ld);
        bool extreme = false;
        if (multi == 1) {
          enc.encodeSymbol(multi_, 1);
          time_.compress(enc, ld, diff, 1);
          extremeCount_[last_] = 0;  // the sequence keeps its delta
        } else if (multi > 0) {
          if (multi < kMulti) {
            enc.encodeSymbol(multi_, static_cast<uint32_t>(multi));
            time_.compress(enc, times(multi, ld), diff, multi < 10 ? 2 : 3);
          } else {
            enc.encodeSymbol(multi_, kMulti);
            time_.compress(enc, times(kMulti, ld), diff, 4);
            extreme = true;
          }
        } else if (multi < 0) {
          if (multi > kMultiMinus) {
            enc.encodeSymbol(multi_, static_cast<uint32_t>(kMulti - multi));
            time_.compress(enc, times(multi, ld), diff, 5);
          } else {
            enc.encodeSymbol(multi_, kMulti - kMultiMinus);
            time_.compress(enc, times(kMultiMinus, ld), diff, 6);
            extreme = true;
          }
        } else {
          enc.encodeSymbol(multi_, 0);
          time_.compress(enc, 0, diff, 7);
          extreme = true;
        }
        if (extreme && ++extremeCount_[last_] > 3) {
          lastDiff_[last_] = diff;
          extremeCount_[last_] = 0;
        }
      }
      lastTime_[last_] = now;
      return;
    }
    // Too far for 32 bits: another sequence within reach, or a new one.
    bool switched = false;
    for (uint32_t i = 1; i < 4; ++i) {
      int32_t other;
      if (delta32(now, lastTime_[(last_ + i) & 3], other)) {
        if (zero) enc.encodeSymbol(zeroDiff_, i + 2);
        else enc.encodeSymbol(multi_, kMultiCodeFull + i);
        last_ = (last_ + i) & 3;
        switched = true;
        break;
      }
    }
    if (switched) continue;
    if (zero) enc.encodeSymbol(zeroDiff_, 2);
    else enc.encodeSymbol(multi_, kMultiCodeFull);
    time_.compress(enc, static_cast<int32_t>(lastTime_[last_] >> 32),
                   static_cast<int32_t>(now >> 32), 8);
    enc.writeInt(static_cast<uint32_t>(now));
    next_ = (next_ + 1) & 3;
    last_ = next_;
    lastDiff_[last_] = 0;
    extremeCount_[last_] = 0;
    lastTime_[last_] = now;
    return;
  }
}

}  // namespace laz
