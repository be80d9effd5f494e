// What the run says about a fitted gain model beside its figures: the model
// fitted apart on the two colours of the pairs' checkerboard (the held-out
// seam figure and the stability of its terms), and the warnings when a
// fitted value is not physical, the intensities have a floor, or the model
// does worse at the seams than the exponent alone.
#ifndef VORDIX_GAIN_CHECKS_H
#define VORDIX_GAIN_CHECKS_H

#include <cstdint>
#include <limits>
#include <vector>

#include "gain/gain_fit.h"
#include "gain/pair_differences.h"

// Limits of the warnings.
constexpr double kLowestPlausibleK = -0.5, kHighestPlausibleK = 2.0;
constexpr double kLowestPlausibleFactor = 0.5, kHighestPlausibleFactor = 2.0;
// Fits on the two halves that differ by more than these are unstable: k by
// 0.25, the curve or a class gain by a factor of 1.1.
constexpr double kUnstableK = 0.25;
constexpr double kUnstableRatio = 1.1;
// Unstable halves advise the other form of the incidence term where, held
// out, it does better by more than this share of the figure (the figures
// are medians within about 1e-4).
constexpr double kBetterHeldOut = 0.01;
// Knots of the curve with fewer pair members near them are too loosely
// fitted for the plausibility and stability checks; they are listed in a
// warning of their own.
constexpr double kMinMembersToCheck = 1000;
// An intensity floor: the smallest paired intensity is at least this and
// equals the 1st percentile.
constexpr uint16_t kFloorIntensity = 10;

struct GainChecks {
  bool done = false;
  HeldOutFigure heldOut;
  // The largest difference between the halves' fits: of k (cos^k) or of the
  // curve's log factor, and of the classes' log gains.
  double incidenceSpread = 0;
  double classSpread = 0;
  // With halves whose incidence terms differ beyond the limit: the held-out
  // figure of the other form of the incidence term (NaN when not fitted).
  // The instability is said, with that form as the remedy, only where this
  // is below heldOut.model.
  double otherFormHeldOut = std::numeric_limits<double>::quiet_NaN();
};

// Decimals (4 to 8) that print a and b differently, where any do.
int decimalsToDiffer(double a, double b);

// The checks of a model fitted with settings; prints the warnings.
GainChecks checkGainModel(const GainPairs& pairs, const GainModel& model,
                          const SeamFigures& figures, const GainFitSettings& settings);

// The smallest paired intensity when it is a floor (at least
// kFloorIntensity and equal to the 1st percentile), else 0.
uint16_t intensityFloor(const GainPairs& pairs);

// Run step after the seam figures (-gains).
void checkRunGainModel();
const GainChecks& gainChecks();
void forgetGainChecks();

#endif
