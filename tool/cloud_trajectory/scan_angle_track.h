// A line's track from the scan angles of its returns, where too few pulses
// have two or more returns: a straight track at a constant height and speed.
// Along the track the sensor is taken to be above the returns of the same
// moment (their mean position moves with the aircraft); across it and in
// height the track is fitted so that each return's angle from the vertical
// through the sensor, across the track, matches its recorded scan angle.
// Both sign conventions of the scan angle are tried; the better fit wins.
#ifndef VORDIX_SCAN_ANGLE_TRACK_H
#define VORDIX_SCAN_ANGLE_TRACK_H

#include <vector>

#include "cloud_trajectory/pulse_lines.h"

struct ScanAngleTrack {
  bool placed = false;
  double centre = 0;                  // reference time
  double origin[2]{}, velocity[2]{};  // along-track line through the returns
  double across[2]{};                 // offset across the track at the centre, and its drift
  double height = 0;
  int sign = 1;               // +1: positive angles lie to the right of the flight
  double medianResidual = 0;  // degrees
  Vec3d at(double t) const;
};

// Fits the track to samples (ascending time); not placed when the samples do
// not determine it (too few, no spread of angles, no movement).
ScanAngleTrack fitScanAngles(const std::vector<ScanSample>& samples);

#endif
