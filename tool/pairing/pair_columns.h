// The values the pair store keeps of a pair, column by column: each
// member's intensity and range (PairLevels), and where the gain model or its
// figures need them the fit's terms (GainTerm: the log ratios and the key
// naming the pair's lines and return classes) and the members' angles and
// the pair's colour (PairAngles); what the pairing knows of a pair as it
// appends it (GainPairValues); the return classes and the sampled first
// returns of the gain model.
#ifndef VORDIX_PAIR_COLUMNS_H
#define VORDIX_PAIR_COLUMNS_H

#include <cstdint>
#include <cstring>

#include "las/point_layout.h"
#include "pairing/pair_key.h"
#include "pairing/pair_levels.h"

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

// One pair as the fit reads it. Each pair asks
//   a_line1 - a_line2 + b_class1 - b_class2 - k d = y
// of the log gains a, b and the incidence exponent k, with
//   y = log(I2 / I1) + e log(R2 / R1),  d = log(cos angle1 / cos angle2).
struct GainTerm {
  float y;
  float d;
  // Line pair 0 holds the pairs the fit leaves out (an intensity or a range
  // of 0, or an angle whose cosine is not positive).
  PairKey key;
};
static_assert(sizeof(GainTerm) == 12, "GainTerm is 12 bytes");

// Each member's off-nadir angle in hundredths of a degree (0 to 9000); bit
// 15 of the first holds the pair's checkerboard colour.
struct PairAngles {
  uint16_t first, second;
  uint16_t angle1() const { return first & 0x7FFFu; }
  uint16_t angle2() const { return second; }
  int colour() const { return first >> 15; }
};
static_assert(sizeof(PairAngles) == 4, "PairAngles is 4 bytes");
// Hundredths of a degree of the stored angles.
constexpr uint16_t kMaxStoredAngle = 9000;
// Side of the checkerboard's squares, metres.
constexpr double kCheckerSquare = 24.0;
// The colour (0 or 1) of the square holding x, y; 0 for coordinates that are
// not numbers.
int checkerColour(double x, double y);

// One first return (single or first of many) of a line, every
// kFirstReturnStride-th record of a file: what the level of a line without
// pairs is matched with.
struct FirstReturn {
  uint16_t line, intensity, range, angle;  // angle in hundredths of a degree
  uint8_t returnClass;
  uint8_t unused;
};
static_assert(sizeof(FirstReturn) == 10, "FirstReturn is 10 bytes");
constexpr uint32_t kFirstReturnStride = 16;
// Hundredths of a degree, 0 to kMaxStoredAngle.
uint16_t storedAngle(float degrees);

// Line pairs a run can tell apart.
constexpr uint32_t kMaxLinePairs = PairKey::kMaxLinePairs;

// What the pairing knows of one pair as it appends it to the store.
struct GainPairValues {
  uint16_t intensity1 = 0, intensity2 = 0, range1 = 0, range2 = 0;
  double cos1 = 0, cos2 = 0;       // cosines of the members' angles
  uint16_t line1 = 0, line2 = 0;   // PointSourceIDs
  uint8_t class1 = 0, class2 = 0;  // ReturnClass
  float angle1 = 0, angle2 = 0;    // degrees
  int colour = 0;                  // the pair's checkerboard colour
};

// log v for every 16-bit v, NaN for 0.
const double* logTable();

#endif
