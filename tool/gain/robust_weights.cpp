/*
 * Finds the median of a histogram by walking its cumulative counts, and from it the residual
 * scale.
 */
#include "gain/robust_weights.h"

#include <limits>

double middleOfBins(const std::vector<uint64_t>& bins, uint64_t count, double binsPerUnit) {
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  // count must equal the sum of bins. Four counts, all in bin 2: rank 1.5, within 2.0 / 4 = 0.5,
  // result 2.5 / binsPerUnit.
  const double rank = static_cast<double>(count - 1) / 2.0;
  uint64_t below = 0;
  for (size_t b = 0; b < bins.size(); ++b) {
    if (bins[b] == 0) continue;
    if (rank < static_cast<double>(below + bins[b])) {
      const double within =
          (rank - static_cast<double>(below) + 0.5) / static_cast<double>(bins[b]);
      return (static_cast<double>(b) + within) / binsPerUnit;
    }
    below += bins[b];
  }
  return std::numeric_limits<double>::quiet_NaN();
}

double ResidualHistogram::scale() const {
  const double middle = middleOfBins(bins, count, kBinsPerUnit);
  return std::isnan(middle) ? 0.0 : 1.4826 * middle;
}
