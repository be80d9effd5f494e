// A line's track as one smooth curve through the beams of all its pulses: a
// cubic B-spline in time (knots every few seconds) for each coordinate,
// fitted so that the beams pass as near to the sensor as their lengths let
// them, by iteratively reweighted least squares that leaves outlying beams
// out. Every beam of the line constrains the curve, so it is as precise as
// the line's pulses allow, and smooth by construction: the sway of an
// aircraft (periods of ten seconds and more) is followed, the noise of a
// second's worth of beams is not.
#ifndef VORDIX_BEAM_SPLINE_H
#define VORDIX_BEAM_SPLINE_H

#include <cstddef>
#include <vector>

#include "cloud_trajectory/pulse_lines.h"

class BeamSpline {
 public:
  // Fits the beams (ascending time) over [first, last] with knots every
  // spacing seconds; solved() is false when they do not determine it.
  BeamSpline(const std::vector<PulseBeam>& beams, double first, double last, double spacing);
  bool solved() const { return solved_; }
  Vec3d at(double t) const;
  // Distances of the beams left in from the curve.
  const std::vector<double>& residuals() const { return residuals_; }

 private:
  // The segment of t and the weights of its four coefficients.
  size_t basis(double t, double b[4]) const;
  double first_ = 0, spacing_ = 1;
  size_t segments_ = 1;
  std::vector<double> coefficients_;  // (segments + 3) x 3
  std::vector<double> residuals_;
  bool solved_ = false;
};

#endif
