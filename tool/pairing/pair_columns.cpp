/*
 * Rounds angles to stored hundredths, colours ground squares by parity and serves 16-bit
 * logarithms from a table built once, on the first call.
 */
#include "pairing/pair_columns.h"

#include <cmath>
#include <limits>
#include <vector>

#include "base/sixteen_bit.h"

const char* const kReturnClassNames[kReturnClasses] = {"single", "first_of_many", "intermediate",
                                                       "last_of_many"};

uint16_t storedAngle(float degrees) {
  const float hundredths = std::round(std::fabs(degrees) * 100.0f);
  // NaN fails this comparison too, so it stores 9000, as 95 degrees does.
  return hundredths < static_cast<float>(kMaxStoredAngle) ? static_cast<uint16_t>(hundredths)
                                                          : kMaxStoredAngle;
}

int checkerColour(double x, double y) {
  const double sum = std::floor(x / kCheckerSquare) + std::floor(y / kCheckerSquare);
  if (!std::isfinite(sum)) return 0;
  // Without fabs a negative odd sum would leave -1: x = -1, y = 0 sums to -1 and gives 1.
  return std::fmod(std::fabs(sum), 2.0) == 1.0 ? 1 : 0;
}

const double* logTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kSixteenBitValues);
    t[0] = std::numeric_limits<double>::quiet_NaN();
    for (size_t v = 1; v < t.size(); ++v) t[v] = std::log(static_cast<double>(v));
    return t;
  }();
  return table.data();
}
