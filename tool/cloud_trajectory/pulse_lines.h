// What the rebuilding reads from the returns, per flight line (PointSourceID):
// the beam of every pulse with two or more returns (the line through its first
// and last return, which passes through the sensor), and a sample of all
// returns with their scan angles for lines without enough such pulses.
#ifndef VORDIX_PULSE_LINES_H
#define VORDIX_PULSE_LINES_H

#include <array>
#include <cstdint>
#include <map>
#include <vector>

using Vec3d = std::array<double, 3>;

// One pulse's beam: through its first return, upwards along direction.
struct PulseBeam {
  double time;
  Vec3d first;      // the first return
  Vec3d direction;  // unit vector from the last return to the first
  double length;    // distance between the first and the last return
};

struct ScanSample {
  double time, x, y, z, scanAngle;
};

// The returns of one second of a line (GPS times from second to second + 1).
struct TimeBin {
  double first = 0, last = 0;
  uint64_t returns = 0;
};

struct LineReturns {
  double firstTime = 0, lastTime = 0;
  uint64_t returns = 0;
  std::vector<PulseBeam> beams;       // ascending time
  std::vector<ScanSample> samples;    // ascending time
  std::map<double, TimeBin> seconds;  // by the second of their time
};

// A first or a last return of a pulse with two or more returns, before the
// returns of one pulse are matched by their GPS time.
struct PulseEnd {
  double time;
  Vec3d position;
  uint8_t returnNumber, returns;
};

// The beams of the pulse ends of one line, sorted here by time: a first and a
// last return of the same time and the same number of returns make a beam,
// when the first lies above the last by at least minLength along the beam.
// Times held by more than one pulse are left out.
std::vector<PulseBeam> matchPulses(std::vector<PulseEnd>& ends, double minLength);

// Reads every return of the files of the LAS file table, grouped by line.
// At most about maxSamples scan samples are kept in all. Pulse ends are
// sampled pass by pass, a pass ending where the returns stop for gap
// seconds or more.
std::map<uint16_t, LineReturns> readLines(uint64_t maxSamples, double gap);

#endif
