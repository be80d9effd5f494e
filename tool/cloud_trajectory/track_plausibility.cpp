/*
 * Judges a rebuilt track by the steps between its consecutive records and by its height over the
 * sampled returns. One pass gathers step speeds, the steepest climb and the strongest
 * acceleration; medians then give the typical speed and height. The limits are tested in a fixed
 * order and the first one broken supplies the text. An empty string also comes back when there is
 * too little to judge.
 */
#include "cloud_trajectory/track_plausibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/console.h"
#include "cloud_trajectory/robust.h"

namespace {

constexpr double kSpeedPerHeight = 1.0;
constexpr double kSpeedSpread = 0.25;
constexpr double kAccelerationPerSpeed = 0.1;
constexpr double kClimbPerSpeed = 0.3;
constexpr double kBeamResidualPerHeight = 0.02;
constexpr double kScanResidualDegrees = 3.0;

}  // namespace

std::string implausibility(const LineResult& r, const LineReturns& line) {
  const std::vector<refDataStruct>& t = r.records;
  if (t.size() < 3 || line.samples.empty()) return {};
  std::vector<double> speeds, heights, ground;
  double climb = 0, acceleration = 0;
  for (size_t k = 1; k < t.size(); ++k) {
    const double dt = t[k].T - t[k - 1].T;
    // A record with a repeated or earlier time gives no speed, which also avoids dividing by zero.
    if (!(dt > 0)) continue;
    speeds.push_back(std::hypot(t[k].X - t[k - 1].X, t[k].Y - t[k - 1].Y) / dt);
    climb = std::max(climb, std::fabs(t[k].Z - t[k - 1].Z) / dt);
    // Speeds of 80 and then 84 over one-second steps give 4 units/s².
    if (speeds.size() >= 2) {
      acceleration =
          std::max(acceleration, std::fabs(speeds.back() - speeds[speeds.size() - 2]) / dt);
    }
  }
  if (speeds.size() < 2) return {};
  for (const refDataStruct& rec : t) heights.push_back(rec.Z);
  for (const ScanSample& s : line.samples) ground.push_back(s.z);
  const double speed = median(speeds);
  const double above = median(heights) - median(ground);
  const auto [slowest, fastest] = std::minmax_element(speeds.begin(), speeds.end());
  // Comes before the limits scaled by this height, which need it positive; the negated test also
  // catches NaN.
  if (!(above > 0)) {
    return formatted("the track lies %.1f units below the median height of the returns", -above);
  }
  if (speed > kSpeedPerHeight * above) {
    return formatted(
        "ground speed %.1f units/s, more than the sensor's height above the returns (%.1f "
        "units) each second",
        speed, above);
  }
  if (*fastest - *slowest > kSpeedSpread * speed) {
    return formatted("ground speed %.1f to %.1f units/s, more than 25 %% from its median %.1f",
                     *slowest, *fastest, speed);
  }
  if (acceleration > kAccelerationPerSpeed * speed) {
    return formatted(
        "acceleration %.1f units/s², more than a tenth of the ground speed %.1f units/s per "
        "second",
        acceleration, speed);
  }
  if (climb > kClimbPerSpeed * speed) {
    return formatted("climb or descent of %.1f units/s, more than 0.3 times the ground speed %.1f",
                     climb, speed);
  }
  // The residual is a distance for beams but degrees for scan angles, hence two limits: 1000 units
  // above the returns, beams may miss by 20.
  if (r.method == LineMethod::kPulses && r.medianResidual > kBeamResidualPerHeight * above) {
    return formatted(
        "median residual %.3f units, more than 2 %% of the height above the returns (%.1f units)",
        r.medianResidual, above);
  }
  if (r.method == LineMethod::kScanAngles && r.medianResidual > kScanResidualDegrees) {
    return formatted("median residual %.2f degrees, more than 3", r.medianResidual);
  }
  return {};
}
