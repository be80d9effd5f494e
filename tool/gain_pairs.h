// What the gain fit and the pair figures need of every pair, kept in pair
// order for the whole run when -gains or -qc is given (the default run keeps
// none of it): each member's intensity, range, line (PointSourceID) and
// return class, and the log ratio of the members' cosines, 17 bytes a pair.
#ifndef VORDIX_GAIN_PAIRS_H
#define VORDIX_GAIN_PAIRS_H

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "big_vector.h"
#include "point_layout.h"

// Return classes of the gain model.
enum ReturnClass : uint8_t {
  kSingleReturn = 0,
  kFirstOfMany = 1,
  kIntermediate = 2,
  kLastOfMany = 3,
};
constexpr int kReturnClasses = 4;
// Names in the report and in the JSON, by class.
extern const char* const kReturnClassNames[kReturnClasses];

// The class of a return from its return number and number of returns. A
// record that claims one return (or none) is single; otherwise return number
// 1 (or 0) is first, a number at or beyond the count is last.
inline uint8_t returnClassOf(uint8_t returnNumber, uint8_t numberOfReturns) {
  if (numberOfReturns <= 1) return kSingleReturn;
  if (returnNumber <= 1) return kFirstOfMany;
  if (returnNumber >= numberOfReturns) return kLastOfMany;
  return kIntermediate;
}

// The line (PointSourceID) and return class of a point record.
inline void recordLabels(const unsigned char* record, const PointLayout& layout, uint16_t& line,
                         uint8_t& returnClass) {
  std::memcpy(&line, record + layout.pointSourceId, sizeof line);
  returnClass = returnClassOf(returnNumber(record, layout), numberOfReturns(record, layout));
}

// One pair as kept: all of it side by side in 17 bytes, so that a pass over
// the pairs reads one stream. Fields are read by value only (the layout is
// packed).
struct __attribute__((packed)) GainPair {
  uint16_t intensity1, intensity2, range1, range2;
  float logCosRatio;  // log(cos angle1) - log(cos angle2)
  uint16_t line1, line2;
  uint8_t classes;  // class of member 1 | class of member 2 << 2
};
static_assert(sizeof(GainPair) == 17, "GainPair is packed in 17 bytes");

struct GainPairs {
  BigVector<GainPair> pairs;  // in pair order
  // Pairs of table entry i: fileStart[i] .. fileStart[i + 1] - 1.
  std::vector<uint64_t> fileStart{0};
  // Returns read from the listed files, by PointSourceID (empty until the
  // first count) and by class.
  std::vector<uint64_t> lineReturns;
  std::array<uint64_t, kReturnClasses> classReturns{};
  void addLineReturns(uint16_t line, uint64_t count) {
    if (lineReturns.empty()) lineReturns.assign(65536, 0);
    lineReturns[line] += count;
  }

  uint64_t size() const { return pairs.size(); }
  const GainPair& operator[](uint64_t p) const { return pairs[p]; }
  void append(uint16_t i1, uint16_t i2, uint16_t r1, uint16_t r2, double cos1, double cos2,
              uint16_t l1, uint16_t l2, uint8_t c1, uint8_t c2);
  // Makes room for more pairs.
  void reserve(uint64_t more);
  // Closes the pairs of the next table entry.
  void endFile() { fileStart.push_back(size()); }
};

// True when this run keeps the pairs (-gains or -qc).
bool gainPairsKept();
// The run's pairs.
GainPairs& gainPairs();
void releaseGainPairs();

#endif
