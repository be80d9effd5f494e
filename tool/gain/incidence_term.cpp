/*
 * Builds the knots of the angle curve and evaluates it. fineKnots lays an even grid and counts
 * pair members at each knot, mergeKnots thins the grid where members are few, and CurveBasis
 * tabulates for each stored angle which knots it lies between. Stored angles are hundredths of a
 * degree while knots are in degrees, hence the factors of 100.
 */
#include "gain/incidence_term.h"

#include <algorithm>
#include <cmath>

namespace {

// Hat weight of stored angle a between knots at hundredths lo and hi.
double between(double a, double lo, double hi) { return (a - lo) / (hi - lo); }

}  // namespace

std::vector<AngleKnot> fineKnots(const GainPairs& pairs, double spacing, int colour) {
  std::vector<uint64_t> byAngle(kMaxStoredAngle + 1, 0);
  pairs.forEachBlock(0, pairs.size(), [&](const GainPairBlock& block) {
    for (uint64_t p = 0; p < block.count; ++p) {
      if (!block.terms[p].key.fitted()) continue;
      const PairAngles a = block.angles[p];
      if (colour >= 0 && a.colour() != colour) continue;
      // A pair counts twice, once at the angle of each of its returns.
      ++byAngle[a.angle1()];
      ++byAngle[a.angle2()];
    }
  });
  uint16_t largest = 0;
  for (uint16_t a = 0; a <= kMaxStoredAngle; ++a) {
    if (byAngle[a] != 0) largest = a;
  }
  std::vector<AngleKnot> knots;
  const double step = spacing * 100.0;
  // Goes on until the last knot reaches the largest angle: with spacing 5 and a largest angle of
  // 1230 the knots are 0, 5, 10 and 15. Without members there is one knot at 0. The spacing must
  // be above 0 for the loop to end.
  for (double at = 0; knots.empty() || knots.back().angle * 100.0 < largest; at += step) {
    knots.push_back({std::min(at, double{kMaxStoredAngle}) / 100.0, 1.0, 0.0});
  }
  const CurveBasis basis(knots);
  for (uint16_t a = 0; a <= kMaxStoredAngle; ++a) {
    if (byAngle[a] == 0) continue;
    const double n = static_cast<double>(byAngle[a]);
    // Splits the members between the two knots around the angle: 1230 between knots 10 and 15 has
    // weight 0.46, so 0.54 of them go to knot 10 and 0.46 to knot 15.
    knots[basis.left[a]].members += n * (1.0 - basis.weight[a]);
    if (basis.left[a] + 1 < knots.size()) knots[basis.left[a] + 1].members += n * basis.weight[a];
  }
  return knots;
}

std::vector<AngleKnot> mergeKnots(std::vector<AngleKnot> knots, double minMembers) {
  while (knots.size() > 1) {
    size_t fewest = 0;
    for (size_t j = 1; j < knots.size(); ++j) {
      if (knots[j].members < knots[fewest].members) fewest = j;
    }
    if (knots[fewest].members >= minMembers) break;
    size_t into = fewest == 0 ? 1 : fewest - 1;
    if (fewest > 0 && fewest + 1 < knots.size() &&
        knots[fewest + 1].members < knots[fewest - 1].members) {
      into = fewest + 1;
    }
    // The neighbour keeps its own angle, so the first knot need not stay at 0. With a minimum of
    // 100, members 50, 30, 80 become 80, 80 and then a single knot with 160.
    knots[into].members += knots[fewest].members;
    knots.erase(knots.begin() + static_cast<std::ptrdiff_t>(fewest));
  }
  return knots;
}

CurveBasis::CurveBasis(const std::vector<AngleKnot>& list)
    : left(kMaxStoredAngle + 1, 0), weight(kMaxStoredAngle + 1, 0.0), knots(list.size()) {
  size_t j = 0;
  for (uint32_t a = 0; a <= kMaxStoredAngle; ++a) {
    const double angle = a;
    while (j + 1 < list.size() && list[j + 1].angle * 100.0 <= angle) ++j;
    left[a] = static_cast<uint32_t>(j);
    // At a knot, below the first and beyond the last the weight stays 0, so the angle belongs to
    // the left knot alone.
    if (j + 1 < list.size() && angle > list[j].angle * 100.0) {
      weight[a] = between(angle, list[j].angle * 100.0, list[j + 1].angle * 100.0);
    }
  }
}

double curveLogFactor(const std::vector<AngleKnot>& knots, double degrees) {
  if (knots.empty()) return 0.0;
  if (!(degrees > knots.front().angle)) return std::log(knots.front().factor);
  for (size_t j = 0; j + 1 < knots.size(); ++j) {
    if (degrees <= knots[j + 1].angle) {
      const double t = (degrees - knots[j].angle) / (knots[j + 1].angle - knots[j].angle);
      return (1.0 - t) * std::log(knots[j].factor) + t * std::log(knots[j + 1].factor);
    }
  }
  return std::log(knots.back().factor);
}
