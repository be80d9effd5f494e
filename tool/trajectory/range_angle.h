// Range and off-nadir angle of returns against the trajectory: the sensor
// position is interpolated linearly in time between the two trajectory
// records around the return's GPS time.
#ifndef VORDIX_RANGE_ANGLE_H
#define VORDIX_RANGE_ANGLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "settings/run_settings.h"

// How a return could be placed on the trajectory.
enum Placement : uint8_t {
  kPlaced = 0,             // range and angle computed
  kOutsideTrajectory = 1,  // GPS time before the first or at/after the last trajectory time
  kRangeUnstorable = 2,    // range of 65,535.5 units or more, or not a number
};

// Walks the time-ordered trajectory by interval: interval k (1..N-1) holds the
// times T(k-1) <= t < T(k). Keeps the last interval as a hint, so returns that
// come in time order cost O(1) each; any order gives the same values.
class TrajectoryLocator {
 public:
  explicit TrajectoryLocator(const std::vector<refDataStruct>& rd) : rd_(rd) {}
  // The interval holding t, or 0 when t lies in none.
  size_t interval(double t);
  // The interval found by the last call that found one.
  size_t lastInterval() const { return hint_; }
  // The trajectory it walks.
  const std::vector<refDataStruct>& records() const { return rd_; }

 private:
  const std::vector<refDataStruct>& rd_;
  size_t hint_ = 1;
};

// Range (whole units, rounded) and angle (degrees) of one return with world
// coordinates (x, y, z) and GPS time t. Returns its placement; range and
// angle are set only for kPlaced. rawRange receives the unrounded range + 0.5,
// heightAbove the sensor's height above the return (negative when the sensor
// lies below it).
Placement rangeAndAngle(TrajectoryLocator& locator, double t, double x, double y, double z,
                        uint16_t& range, float& angle, double* rawRange = nullptr,
                        double* heightAbove = nullptr);

// Placed returns of one file that lie above the sensor's position at their
// time: returns measured from below, which an airborne sensor cannot do.
// Heights in other units than the trajectory's (feet against metres) or
// another vertical datum show so.
struct SensorBelowTally {
  uint64_t placed = 0;
  uint64_t below = 0;
  double sensorZ = 0;  // the first such return's sensor height
  double returnZ = 0;  // and its own height
  void note(double heightAbove, double z) {
    ++placed;
    if (heightAbove >= 0) return;
    if (below++ == 0) {
      sensorZ = z + heightAbove;
      returnZ = z;
    }
  }
  void add(const SensorBelowTally& other);
};

// Warns when more than 1 % of the file's placed returns lie above the sensor.
void warnAboutSensorBelow(const std::string& lasName, const SensorBelowTally& tally);

// Ends the run for a return whose range (rounded: the range + 0.5) does not
// fit 16 bits, naming its LAS file.
[[noreturn]] void failRangeUnstorable(const char* lasName, double rounded);

// Range and angle of the records at the byte offsets LASRecID[0..nPts) of
// plas, which come in ascending GPSTime order, into _rangeVec and _angleVec.
// A record the trajectory cannot place gets range 0 and angle 0, and its
// entry of status (when given) says why. Returns how many were not placed.
// An entry point of the tool's fixed interface, kept with its name and
// signature: the run no longer calls it, since the pairing computes every
// record's range and angle with rangeAndAngle as it indexes the file
// (buildGridIndex). tests/unit/tool/run/fixed_entry_points_test.cpp checks
// that both give the same values, bit for bit.
uint32_t calc_RangeAndAngle(const unsigned char* plas, const LAS12Header* pH,
                            const int32_t* LASRecID, uint32_t nPts, uint8_t* status = nullptr);

#endif
