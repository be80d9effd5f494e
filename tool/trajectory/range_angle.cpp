/*
 * Places returns on the trajectory and derives their range and off-nadir angle. TrajectoryLocator
 * finds the pair of records around a GPS time, rangeAndAngle interpolates the sensor between them
 * and measures to the return, and calc_RangeAndAngle does this for a block of raw LAS records. The
 * locator expects records in ascending time order. The remaining functions add up and report
 * returns that lie above the sensor or too far from it.
 */
#include "trajectory/range_angle.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "base/console.h"
#include "base/sixteen_bit.h"
#include "base/warning.h"
#include "las/las_classification.h"

size_t TrajectoryLocator::interval(double t) {
  const size_t n = rd_.size();
  // One record or none forms no interval; this also keeps the index rd_[k] below in range, since
  // the hint starts at 1.
  if (n < 2) return 0;
  const size_t k = hint_;
  if (rd_[k - 1].T <= t && t < rd_[k].T) return k;
  // Returns in time order mostly stay in the hinted interval or step into the next one, so both
  // are tried before searching.
  if (k + 1 < n && rd_[k].T <= t && t < rd_[k + 1].T) return hint_ = k + 1;
  if (!(rd_[0].T <= t && t < rd_[n - 1].T)) return 0;
  // First index whose time is above t; comparisons that fail (a time that is
  // not a number) only move the bounds, so the search always ends in range.
  size_t lo = 1;
  size_t hi = n - 1;
  // With times 0, 10, 20, 30 and t = 25, lo = 1 and hi = 3 give mid = 2; 20 <= 25 moves lo to 3,
  // the interval from 20 to 30.
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (rd_[mid].T <= t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (!(rd_[lo - 1].T <= t && t < rd_[lo].T)) return 0;
  return hint_ = lo;
}

Placement rangeAndAngle(TrajectoryLocator& locator, double t, double x, double y, double z,
                        uint16_t& range, float& angle, double* rawRange, double* heightAbove) {
  const size_t i = locator.interval(t);
  if (i == 0) return kOutsideTrajectory;
  const std::vector<refDataStruct>& rd = locator.records();
  const refDataStruct& a = rd[i - 1];
  const refDataStruct& b = rd[i];
  // The interval satisfies a.T <= t < b.T, so this divisor is above zero; records with equal times
  // form an empty interval that is never returned.
  const double refTDiff = b.T - a.T;
  const double s = t - a.T;
  const double refX = a.X + (b.X - a.X) * s / refTDiff;
  const double refY = a.Y + (b.Y - a.Y) * s / refTDiff;
  const double refZ = a.Z + (b.Z - a.Z) * s / refTDiff;
  const double refXDiff = refX - x;
  const double refYDiff = refY - y;
  const double refZDiff = refZ - z;
  if (heightAbove != nullptr) *heightAbove = refZDiff;
  const double squareHorizontalDistance = refXDiff * refXDiff + refYDiff * refYDiff;
  const double squareVerticalDistance = refZDiff * refZDiff;
  // The added 0.5 turns the truncating cast below into rounding: 300 across and 400 down give
  // 500.5, stored as 500, with an angle of about 36.87 degrees.
  const double rounded = std::sqrt(squareHorizontalDistance + squareVerticalDistance) + 0.5;
  if (rawRange != nullptr) *rawRange = rounded;
  // The negated comparison also catches a range that is not a number, which must not reach the
  // integer cast.
  if (!(rounded < static_cast<double>(kSixteenBitValues))) return kRangeUnstorable;
  range = static_cast<uint16_t>(rounded);
  // A return less than about 0.32 units sideways from the sensor counts as straight below; this
  // also keeps 0 / 0 out of the division when both distances are zero.
  if (squareHorizontalDistance < 0.1) {
    angle = 0.0f;
  } else {
    const double horizontalDistance = std::sqrt(squareHorizontalDistance);
    const double verticalDistance = std::sqrt(squareVerticalDistance);
    angle = static_cast<float>(std::atan(horizontalDistance / verticalDistance) * 180.0 /
                               std::numbers::pi);
  }
  return kPlaced;
}

void SensorBelowTally::add(const SensorBelowTally& other) {
  // The example heights are taken over only while this tally has none, so the test must come
  // before the counts are added.
  if (below == 0 && other.below > 0) {
    sensorZ = other.sensorZ;
    returnZ = other.returnZ;
  }
  placed += other.placed;
  below += other.below;
}

void warnAboutSensorBelow(const std::string& lasName, const SensorBelowTally& tally) {
  // Integer arithmetic keeps the 1 % bound exact: 1 of 100 stays silent, 2 of 100 warns, and an
  // empty tally (0 <= 0) returns here.
  if (tally.below * 100 <= tally.placed) return;
  warn(
      "%s: the sensor is below the returns for %llu of %llu returns (e.g. the sensor at height "
      "%.3f, the return at %.3f): check that the trajectory's heights and the LAS heights share "
      "one unit (metres or feet) and one vertical datum",
      lasName.c_str(), static_cast<unsigned long long>(tally.below),
      static_cast<unsigned long long>(tally.placed), tally.sensorZ, tally.returnZ);
}

void failRangeUnstorable(const char* lasName, double rounded) {
  fail(
      "\nA return of %s lies %.1f units from the sensor: ranges of 65,535.5 units or more "
      "cannot be stored. The trajectory and the LAS coordinates probably do not share one "
      "coordinate system or unit\n",
      lasName, rounded - 0.5);
}

uint32_t calc_RangeAndAngle(const unsigned char* plas, const LAS12Header* pH,
                            const int32_t* LASRecID, uint32_t nPts, uint8_t* status) {
  TrajectoryLocator locator(_rd);
  uint32_t notPlaced = 0;
  // LAS 1.4 formats 6 to 10 keep the GPS time at 22, all others at 20.
  const PointLayout* layout = isLaterLasVersion(*pH) ? pointLayout(pH->PointDataFormatID) : nullptr;
  const size_t gpsTime = layout != nullptr ? layout->gpsTime : size_t{LAS_RECORD_GPSTIME};
  for (uint32_t j = 0; j < nPts; ++j) {
    const unsigned char* rec = plas + LASRecID[j];
    int32_t raw[3];
    double t;
    // Fields are copied out bytewise because a packed record gives no alignment for int32_t or
    // double.
    std::memcpy(raw, rec + LAS_RECORD_X, sizeof raw);
    std::memcpy(&t, rec + gpsTime, sizeof t);
    const double x = raw[0] * pH->XScaleFactor + pH->XOffset;
    const double y = raw[1] * pH->YScaleFactor + pH->YOffset;
    const double z = raw[2] * pH->ZScaleFactor + pH->ZOffset;
    // _rangeVec and _angleVec must already hold at least nPts entries; they are indexed by
    // position in LASRecID, not by record number in the file.
    const Placement p = rangeAndAngle(locator, t, x, y, z, _rangeVec[j], _angleVec[j]);
    if (p != kPlaced) {
      // rangeAndAngle leaves its outputs untouched when it cannot place a return, so values from
      // earlier use are cleared here.
      _rangeVec[j] = 0;
      _angleVec[j] = 0.0f;
      ++notPlaced;
    }
    if (status != nullptr) status[j] = p;
  }
  return notPlaced;
}
