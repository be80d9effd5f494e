/*
 * Brings the scan angles of a line's samples into -90 to 90 degrees, judging by their lowest and
 * highest values. One function changes the samples in place and reports which case applied; the
 * other turns that into a warning.
 */
#include "cloud_trajectory/scan_angle_ranks.h"

#include <algorithm>
#include <cmath>

#include "base/warning.h"

ScanAngleFix fixScanAngles(std::vector<ScanSample>& samples) {
  if (samples.empty()) return ScanAngleFix::kNone;
  const auto [low, high] = std::minmax_element(
      samples.begin(), samples.end(),
      [](const ScanSample& a, const ScanSample& b) { return a.scanAngle < b.scanAngle; });
  const double lowest = low->scanAngle, highest = high->scanAngle;
  if (lowest >= -90 && highest <= 90) return ScanAngleFix::kNone;
  // Here the highest angle is above 90, since the lowest is not negative: 60 to 120 becomes -30 to
  // 30.
  if (lowest >= 0 && highest <= 180) {
    for (ScanSample& s : samples) s.scanAngle -= 90;
    return ScanAngleFix::kOffsetOf90;
  }
  // Negated so that a NaN angle goes too; the rest keep their order.
  std::erase_if(samples, [](const ScanSample& s) { return !(std::fabs(s.scanAngle) <= 90); });
  return ScanAngleFix::kOutsideDropped;
}

void fixScanAnglesOfLine(uint16_t source, LineReturns& line) {
  if (line.samples.empty()) return;
  // Measured before the call below shifts or erases samples, so that the warnings quote the angles
  // as stored.
  const auto [low, high] = std::minmax_element(
      line.samples.begin(), line.samples.end(),
      [](const ScanSample& a, const ScanSample& b) { return a.scanAngle < b.scanAngle; });
  const double lowest = low->scanAngle, highest = high->scanAngle;
  const size_t before = line.samples.size();
  switch (fixScanAngles(line.samples)) {
    case ScanAngleFix::kNone:
      break;
    case ScanAngleFix::kOffsetOf90:
      warn(
          "line %u: scan angles from %g to %g degrees, beyond -90 to 90, all from 0 to 180: "
          "taken as stored as 90 + the angle, as some writers do",
          source, lowest, highest);
      break;
    case ScanAngleFix::kOutsideDropped:
      warn(
          "line %u: scan angles from %g to %g degrees; the %zu of %zu sampled returns beyond -90 "
          "to 90 are left out of the fit by scan angles",
          source, lowest, highest, before - line.samples.size(), before);
      break;
  }
}
