// Flight-line gains, return-class gains and an incidence term, fitted by
// iteratively reweighted least squares on the log intensity ratios of the
// pairs with the range exponent held fixed:
//   log N = log I + e log(R / Rm) + log f(angle) + log g_line + log g_class
// where f is a survey-wide angle curve (piecewise linear in log factor, 1 at
// its first knot) or cos(angle)^-k. The gains of each group of lines (and of
// classes) linked by pairs have a geometric mean of 1, weighted by returns;
// a line without a fitted gain gets the level of the paired lines.
#ifndef VORDIX_GAIN_MODEL_H
#define VORDIX_GAIN_MODEL_H

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gain/incidence_term.h"
#include "gain/robust_weights.h"
#include "pairing/gain_pairs.h"

// Fewer pairs to other lines (or classes) than this leave a gain unfitted;
// a knot of the angle curve with fewer members near it is merged.
constexpr uint64_t kMinPairsForGain = 100;

struct LineGain {
  uint16_t pointSourceId = 0;
  uint64_t returns = 0;
  uint64_t pairs = 0;  // usable pairs with a member of another line
  double gain = 1.0;
  bool fitted = false;
  bool levelMatched = false;  // not fitted: its first returns' median is matched
};

struct GainModel {
  double rangeExponent = 2.0;
  IncidenceForm incidenceForm = IncidenceForm::kCosine;
  // cos^k: -1 is the cos(angle) factor of the one-exponent model, kept when
  // the pairs do not determine k.
  double incidenceExponent = -1.0;
  bool incidenceFitted = false;
  std::vector<AngleKnot> angleCurve;  // the curve's knots (the curve only)
  RobustWeights weights = RobustWeights::kNone;
  double downWeightedShare = 0;                       // pairs with a final weight under 1/2
  uint64_t pairsUsed = 0;                             // pairs that entered the fit
  std::vector<LineGain> lines;                        // every line with returns, by PointSourceID
  std::array<uint64_t, kReturnClasses> classPairs{};  // usable pairs with another class
  std::array<double, kReturnClasses> classGains{1.0, 1.0, 1.0, 1.0};
  std::array<bool, kReturnClasses> classFitted{};
  // Gain by PointSourceID (1 for lines without returns); empty until fitted.
  std::vector<double> lineGainById;
  double lineGain(uint16_t id) const { return id < lineGainById.size() ? lineGainById[id] : 1.0; }
  // The log of the incidence factor at an angle (degrees) of this cosine.
  double incidenceLog(double degrees, double cosine) const {
    if (incidenceForm == IncidenceForm::kCurve) return curveLogFactor(angleCurve, degrees);
    return -incidenceExponent * std::log(cosine);
  }
};

#endif
