#include "cloud_trajectory/scan_angle_track.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "cloud_trajectory/small_solve.h"

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr size_t kMinSamples = 20;

double median(std::vector<double> v) {
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The unit vector to the right of the flight direction.
void rightOf(const double velocity[2], double n[2]) {
  const double speed = std::hypot(velocity[0], velocity[1]);
  n[0] = velocity[1] / speed;
  n[1] = -velocity[0] / speed;
}

// Fits across offset, its drift and the height for one sign convention by
// robust Gauss-Newton; returns the median absolute residual in degrees.
double fitSign(const std::vector<ScanSample>& s, const std::vector<double>& c, ScanAngleTrack& t) {
  const double initialHeight = t.height;
  double p[3] = {0, 0, initialHeight};  // across offset, drift, height
  std::vector<double> residual(s.size()), w(s.size(), 1.0);
  const auto residuals = [&] {
    for (size_t k = 0; k < s.size(); ++k) {
      const double dt = s[k].time - t.centre;
      const double predicted = std::atan2(c[k] - p[0] - p[1] * dt, p[2] - s[k].z) * kDegrees;
      residual[k] = predicted - t.sign * s[k].scanAngle;
    }
  };
  for (int iteration = 0; iteration < 30; ++iteration) {
    residuals();
    std::vector<double> absolute(s.size());
    for (size_t k = 0; k < s.size(); ++k) absolute[k] = std::abs(residual[k]);
    const double cut = 4.685 * std::max(1.4826 * median(absolute), 0.05);
    std::array<double, 9> a{};
    std::array<double, 3> b{};
    for (size_t k = 0; k < s.size(); ++k) {
      const double z = absolute[k] / cut;
      w[k] = z < 1 ? (1 - z * z) * (1 - z * z) : 0.0;
      if (w[k] == 0) continue;
      const double dt = s[k].time - t.centre;
      const double dx = c[k] - p[0] - p[1] * dt;
      const double dz = p[2] - s[k].z;
      const double q = kDegrees / (dx * dx + dz * dz);
      // Derivatives of atan2(dx, dz) by the three unknowns.
      const double j[3] = {-dz * q, -dz * dt * q, -dx * q};
      for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) a[r * 3 + col] += w[k] * j[r] * j[col];
        b[r] -= w[k] * j[r] * residual[k];
      }
    }
    if (!solveSymmetric<3>(a, b)) return HUGE_VAL;
    for (int r = 0; r < 3; ++r) p[r] += b[r];
    // Stay above the returns.
    if (!(p[2] > 0)) return HUGE_VAL;
    if (std::abs(b[0]) + std::abs(b[2]) < 1e-6) break;
  }
  residuals();
  std::vector<double> absolute(s.size());
  for (size_t k = 0; k < s.size(); ++k) absolute[k] = std::abs(residual[k]);
  t.across[0] = p[0];
  t.across[1] = p[1];
  t.height = p[2];
  return median(absolute);
}

}  // namespace

Vec3d ScanAngleTrack::at(double t) const {
  const double dt = t - centre;
  double n[2];
  rightOf(velocity, n);
  const double off = across[0] + across[1] * dt;
  return {origin[0] + velocity[0] * dt + off * n[0], origin[1] + velocity[1] * dt + off * n[1],
          height};
}

ScanAngleTrack fitScanAngles(const std::vector<ScanSample>& samples) {
  ScanAngleTrack best;
  if (samples.size() < kMinSamples) return best;
  // The line through the returns' positions against time.
  double mt = 0, mx = 0, my = 0;
  for (const ScanSample& s : samples) {
    mt += s.time;
    mx += s.x;
    my += s.y;
  }
  const auto n = static_cast<double>(samples.size());
  mt /= n, mx /= n, my /= n;
  double stt = 0, stx = 0, sty = 0;
  for (const ScanSample& s : samples) {
    stt += (s.time - mt) * (s.time - mt);
    stx += (s.time - mt) * (s.x - mx);
    sty += (s.time - mt) * (s.y - my);
  }
  if (!(stt > 0)) return best;
  ScanAngleTrack base;
  base.centre = mt;
  base.origin[0] = mx;
  base.origin[1] = my;
  base.velocity[0] = stx / stt;
  base.velocity[1] = sty / stt;
  if (!(std::hypot(base.velocity[0], base.velocity[1]) > 0)) return best;
  double right[2];
  rightOf(base.velocity, right);
  std::vector<double> across(samples.size());
  std::vector<double> heights;
  for (size_t k = 0; k < samples.size(); ++k) {
    const ScanSample& s = samples[k];
    const double dt = s.time - mt;
    across[k] = (s.x - mx - base.velocity[0] * dt) * right[0] +
                (s.y - my - base.velocity[1] * dt) * right[1];
    // A first height from returns well off nadir.
    if (std::abs(s.scanAngle) > 3) {
      heights.push_back(std::abs(across[k]) / std::tan(std::abs(s.scanAngle) / kDegrees) + s.z);
    }
  }
  if (heights.size() < kMinSamples) return best;
  const double firstHeight = median(heights);
  best.medianResidual = HUGE_VAL;
  for (int sign : {1, -1}) {
    ScanAngleTrack t = base;
    t.sign = sign;
    t.height = firstHeight;
    const double residual = fitSign(samples, across, t);
    if (residual < best.medianResidual) {
      best = t;
      best.medianResidual = residual;
      best.placed = true;
    }
  }
  return best;
}
