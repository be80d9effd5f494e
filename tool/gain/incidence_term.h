// The incidence term of the gain model: either one survey-wide angle curve,
// a piecewise-linear function of the off-nadir angle in log factor, or
// cos(angle)^-k. The curve has knots every `spacing` degrees; a knot near
// which fewer than kMinPairsForGain pair members lie is merged with its
// neighbour. The curve is 1 at its first knot, flat below it and beyond
// its last knot.
#ifndef VORDIX_INCIDENCE_TERM_H
#define VORDIX_INCIDENCE_TERM_H

#include <cstdint>
#include <vector>

#include "pairing/gain_pairs.h"

enum class IncidenceForm : uint8_t { kCurve, kCosine };

struct AngleKnot {
  double angle = 0;    // degrees
  double factor = 1;   // the curve's factor at the knot
  double members = 0;  // pair members near the knot (weighted by the hat of the knot)
  bool fitted = true;  // false where the pairs do not determine the factor (it is 1)
};

// Knot angles from 0 every spacing degrees to the largest stored angle, and
// the pair members near each (members of pairs with key line pair 0 and,
// when colour is 0 or 1, pairs of the other colour, do not count).
std::vector<AngleKnot> fineKnots(const GainPairs& pairs, double spacing, int colour);
// Merges the knot with the fewest members, into its neighbour with fewer, as
// long as one has fewer than minMembers and more than one is left.
std::vector<AngleKnot> mergeKnots(std::vector<AngleKnot> knots, double minMembers);

// For every stored angle (hundredths of a degree): the knot at or below it
// and the weight of the next knot, so that
//   h_left = 1 - weight, h_left+1 = weight.
struct CurveBasis {
  explicit CurveBasis(const std::vector<AngleKnot>& knots);
  std::vector<uint32_t> left;
  std::vector<double> weight;
  size_t knots;
};

// The curve's log factor at an angle in degrees, from its knots.
double curveLogFactor(const std::vector<AngleKnot>& knots, double degrees);

#endif
