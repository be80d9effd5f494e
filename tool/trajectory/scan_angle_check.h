// The trajectory tried on the returns before any pairing: the off-nadir
// angle it gives a return (from the sensor's interpolated position) against
// the scan angle the return records. With the right trajectory they agree
// within a degree or two (the recorded angle is rounded, and the sensor may
// look a little forward); heights in another unit, another datum or geoid,
// another time scale or another survey's trajectory put them tens of degrees
// apart.
#ifndef VORDIX_SCAN_ANGLE_CHECK_H
#define VORDIX_SCAN_ANGLE_CHECK_H

#include <cstddef>
#include <string>
#include <vector>

#include "settings/record_types.h"

// A median difference above this many degrees gives the warning.
constexpr double kScanAngleBound = 4.0;

// A return as the check reads it: position, GPS time, recorded scan angle
// (degrees).
struct AngleSample {
  double x, y, z, time, scanAngle;
};

struct AngleAgreement {
  size_t compared = 0;          // returns placed on the trajectory with a usable angle
  double medianDifference = 0;  // degrees, | off-nadir angle - |scan angle| |
};

// The agreement over samples: those placed on the trajectory rd (within its
// time span), below the sensor, with a scan angle within ±90 degrees. When
// fewer than a tenth of the samples record a scan angle other than 0 (a
// file that does not record them), nothing is compared.
AngleAgreement compareScanAngles(const std::vector<AngleSample>& samples,
                                 const std::vector<refDataStruct>& rd);

// Reads up to the first 20,000 returns of each listed file (_pairInfo) and
// warns for each file whose median difference exceeds kScanAngleBound over
// at least 100 returns, naming the figures and the usual causes.
void checkTrajectoryAgainstScanAngles(const std::vector<refDataStruct>& rd);

#endif
