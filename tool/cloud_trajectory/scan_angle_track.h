// A line's track from the scan angles of its returns, where too few pulses
// have two or more returns: a straight track at a constant height and speed.
// A return at p with scan angle a, seen from the sensor at S(t) and height h,
// lies at p = S(t) + tan(a) (h - z) m across the track (m the unit vector
// towards positive angles; the sensor is taken to be above the returns of the
// same moment along the track). With S(t) = S0 + V (t - centre) and G = h m,
// this is linear in S0, V and G once the small term z tan(a) m is taken from
// the previous solution: a few robust least-squares passes find the track.
// Which side positive angles lie on (both sign conventions occur) comes out
// of the fit: G to the right of V or to its left.
#ifndef VORDIX_SCAN_ANGLE_TRACK_H
#define VORDIX_SCAN_ANGLE_TRACK_H

#include <vector>

#include "cloud_trajectory/pulse_lines.h"

struct ScanAngleTrack {
  bool placed = false;
  double centre = 0;     // reference time
  double origin[2]{};    // sensor at the centre time
  double velocity[2]{};  // per second
  double height = 0;
  double towardsPositive[2]{};  // unit vector across the track towards positive angles
  int sign = 1;                 // +1: positive angles lie to the right of the flight
  double medianResidual = 0;    // degrees
  Vec3d at(double t) const;
};

// Fits the track to samples; not placed when the samples do not determine it
// (too few, no spread of angles or times, a sensor not above the returns).
ScanAngleTrack fitScanAngles(const std::vector<ScanSample>& samples);

#endif
