// The sensor's place in one time window: the point nearest to the beams of
// the window's pulses, moving at a constant velocity within the window,
// found by iteratively reweighted least squares that leaves outliers out.
#ifndef VORDIX_WINDOW_SOLVER_H
#define VORDIX_WINDOW_SOLVER_H

#include <cstddef>
#include <vector>

#include "cloud_trajectory/pulse_lines.h"

struct WindowFit {
  bool solved = false;
  double centre = 0;              // the window's reference time
  Vec3d position{};               // sensor at the centre time
  Vec3d velocity{};               // per second
  size_t pulsesUsed = 0;          // beams left in after the outliers
  std::vector<double> residuals;  // distances of the beams used from the sensor's path
};

// Solves the window of beams [begin, end) around centre; solved only with
// at least minPulses beams left in and a well-determined position.
WindowFit solveWindow(const PulseBeam* begin, const PulseBeam* end, double centre,
                      size_t minPulses);

#endif
