#include "cloud_trajectory/scan_angle_track.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cloud_trajectory/robust.h"
#include "cloud_trajectory/small_solve.h"

namespace {

constexpr double kRadians = std::numbers::pi / 180.0;
constexpr size_t kMinSamples = 20;
constexpr int kPasses = 12;

// Refines, in angles, the track's offset across the track, its drift and the
// height: the errors lie in the recorded angles (whole degrees in older
// formats), not in the positions. Robust Gauss-Newton from the linear fit;
// false when it does not converge to a sensor above the returns.
bool refineInAngles(const std::vector<ScanSample>& s, ScanAngleTrack& t) {
  double q[3] = {0, 0, t.height};  // offset towards positive angles, its drift, height
  const size_t n = s.size();
  std::vector<double> miss(n), absolute(n);
  const auto residuals = [&] {
    for (size_t k = 0; k < n; ++k) {
      const double dt = s[k].time - t.centre;
      const double across = (s[k].x - t.origin[0] - t.velocity[0] * dt) * t.towardsPositive[0] +
                            (s[k].y - t.origin[1] - t.velocity[1] * dt) * t.towardsPositive[1] -
                            q[0] - q[1] * dt;
      miss[k] = std::atan2(across, q[2] - s[k].z) / kRadians - s[k].scanAngle;
      absolute[k] = std::abs(miss[k]);
    }
  };
  for (int iteration = 0; iteration < 50; ++iteration) {
    residuals();
    const double cut = tukeyCut(median(absolute), 0.05);
    std::array<double, 9> a{};
    std::array<double, 3> b{};
    for (size_t k = 0; k < n; ++k) {
      const double w = tukeyWeight(absolute[k], cut);
      if (w == 0) continue;
      const double dt = s[k].time - t.centre;
      const double across = (miss[k] + s[k].scanAngle) * kRadians;  // predicted angle
      const double dz = q[2] - s[k].z;
      const double dx = std::tan(across) * dz;
      const double scale = 1 / (kRadians * (dx * dx + dz * dz));
      // Derivatives of atan2(dx, dz) by the offset, the drift and the height.
      const double j[3] = {-dz * scale, -dz * dt * scale, -dx * scale};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) a[r * 3 + c] += w * j[r] * j[c];
        b[r] -= w * j[r] * miss[k];
      }
    }
    if (!solveSymmetric<3>(a, b)) return false;
    for (int r = 0; r < 3; ++r) q[r] += b[r];
    if (std::abs(b[0]) + std::abs(b[2]) < 1e-9 * (1 + std::abs(q[2]))) break;
  }
  residuals();
  t.origin[0] += q[0] * t.towardsPositive[0];
  t.origin[1] += q[0] * t.towardsPositive[1];
  t.velocity[0] += q[1] * t.towardsPositive[0];
  t.velocity[1] += q[1] * t.towardsPositive[1];
  t.height = q[2];
  t.medianResidual = median(absolute);
  return std::isfinite(t.height);
}

}  // namespace

Vec3d ScanAngleTrack::at(double t) const {
  const double dt = t - centre;
  return {origin[0] + velocity[0] * dt, origin[1] + velocity[1] * dt, height};
}

ScanAngleTrack fitScanAngles(const std::vector<ScanSample>& samples) {
  ScanAngleTrack track;
  const size_t n = samples.size();
  if (n < kMinSamples) return track;
  double centre = 0, meanZ = 0;
  for (const ScanSample& s : samples) centre += s.time, meanZ += s.z;
  centre /= static_cast<double>(n);
  meanZ /= static_cast<double>(n);
  std::vector<double> w(n, 1.0), miss(n, 0.0);
  double m[2] = {0, 0};  // the previous pass's unit vector towards positive angles
  double p[6] = {};      // S0 (x, y), V (x, y), G (x, y)
  for (int pass = 0; pass < kPasses; ++pass) {
    // Rows x and y of p + z tan(a) m = S0 + V dt + tan(a) G, unknowns in the
    // order S0x, S0y, Vx, Vy, Gx, Gy.
    std::array<double, 36> a{};
    std::array<double, 6> b{};
    for (size_t k = 0; k < n; ++k) {
      if (w[k] == 0) continue;
      const ScanSample& s = samples[k];
      const double dt = s.time - centre;
      const double tanA = std::tan(s.scanAngle * kRadians);
      // The first pass has no m: G then holds (h - mean z) m.
      const double zTerm = pass == 0 ? meanZ : s.z;
      const double target[2] = {s.x + zTerm * tanA * m[0], s.y + zTerm * tanA * m[1]};
      for (int axis = 0; axis < 2; ++axis) {
        double row[6] = {};
        row[axis] = 1;
        row[2 + axis] = dt;
        row[4 + axis] = tanA;
        for (int i = 0; i < 6; ++i) {
          for (int j = 0; j < 6; ++j) a[i * 6 + j] += w[k] * row[i] * row[j];
          b[i] += w[k] * row[i] * target[axis];
        }
      }
    }
    if (!solveSymmetric<6>(a, b)) return track;
    std::copy(b.begin(), b.end(), p);
    const double g = std::hypot(p[4], p[5]);
    if (!(g > 0)) return track;
    m[0] = p[4] / g;
    m[1] = p[5] / g;
    const double h = pass == 0 ? g + meanZ : g;
    // Residuals as angles: the recorded angle against the one the track gives.
    std::vector<double> absolute(n);
    for (size_t k = 0; k < n; ++k) {
      const ScanSample& s = samples[k];
      const double dt = s.time - centre;
      const double across = (s.x - p[0] - p[2] * dt) * m[0] + (s.y - p[1] - p[3] * dt) * m[1];
      miss[k] = std::atan2(across, h - s.z) / kRadians - s.scanAngle;
      absolute[k] = std::abs(miss[k]);
    }
    const double cut = tukeyCut(median(absolute), 0.05);
    for (size_t k = 0; k < n; ++k) w[k] = tukeyWeight(absolute[k], cut);
    track.height = h;
    track.medianResidual = median(absolute);
  }
  track.centre = centre;
  track.origin[0] = p[0];
  track.origin[1] = p[1];
  track.velocity[0] = p[2];
  track.velocity[1] = p[3];
  track.towardsPositive[0] = m[0];
  track.towardsPositive[1] = m[1];
  // Positive angles to the right of the flight: m on the right of V.
  track.sign = p[2] * m[1] - p[3] * m[0] < 0 ? 1 : -1;
  double highest = -HUGE_VAL;
  for (const ScanSample& s : samples) highest = std::max(highest, s.z);
  track.placed = refineInAngles(samples, track) && track.height > highest &&
                 std::hypot(track.velocity[0], track.velocity[1]) > 0;
  return track;
}
