#include "cloud_trajectory/window_solver.h"

#include <algorithm>
#include <cmath>

#include "cloud_trajectory/robust.h"
#include "cloud_trajectory/small_solve.h"

namespace {

// The weighted least-squares sensor path: minimises the sum over beams of
// w |P (S + V dt - p)|^2, with P the projection across the beam.
bool solvePath(const PulseBeam* beams, size_t n, const std::vector<double>& w, double centre,
               Vec3d& s, Vec3d& v) {
  std::array<double, 36> a{};
  std::array<double, 6> b{};
  for (size_t k = 0; k < n; ++k) {
    if (w[k] == 0) continue;
    const PulseBeam& beam = beams[k];
    const double dt = beam.time - centre;
    const Vec3d& u = beam.direction;
    for (int i = 0; i < 3; ++i) {
      double pp = 0;  // (P p)_i
      for (int j = 0; j < 3; ++j) {
        const double pij = (i == j ? 1.0 : 0.0) - u[i] * u[j];
        pp += pij * beam.first[j];
        a[i * 6 + j] += w[k] * pij;
        a[i * 6 + j + 3] += w[k] * pij * dt;
        a[(i + 3) * 6 + j] += w[k] * pij * dt;
        a[(i + 3) * 6 + j + 3] += w[k] * pij * dt * dt;
      }
      b[i] += w[k] * pp;
      b[i + 3] += w[k] * pp * dt;
    }
  }
  if (!solveSymmetric<6>(a, b)) return false;
  s = {b[0], b[1], b[2]};
  v = {b[3], b[4], b[5]};
  return true;
}

}  // namespace

WindowFit solveWindow(const PulseBeam* begin, const PulseBeam* end, double centre,
                      size_t minPulses) {
  WindowFit fit;
  fit.centre = centre;
  const auto n = static_cast<size_t>(end - begin);
  if (n < minPulses) return fit;
  // A beam's direction is known to about the coordinates' error over its
  // length, so its distance from the sensor errs by range / length times that.
  std::vector<double> base(n), w(n), distance(n), range(n);
  for (size_t k = 0; k < n; ++k) base[k] = w[k] = begin[k].length * begin[k].length;
  Vec3d s{}, v{};
  // Distance of every beam from the path, and its range from the sensor.
  const auto measure = [&] {
    for (size_t k = 0; k < n; ++k) {
      const PulseBeam& beam = begin[k];
      const double dt = beam.time - centre;
      Vec3d e{};
      double t = 0;
      for (int i = 0; i < 3; ++i) e[i] = s[i] + v[i] * dt - beam.first[i];
      for (int i = 0; i < 3; ++i) t += e[i] * beam.direction[i];
      double across = 0;
      for (int i = 0; i < 3; ++i)
        across += (e[i] - t * beam.direction[i]) * (e[i] - t * beam.direction[i]);
      distance[k] = std::sqrt(across);
      range[k] = std::max(t, beam.length);
    }
  };
  constexpr int kIterations = 10;
  std::vector<double> scaled(n);
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    if (!solvePath(begin, n, w, centre, s, v)) return fit;
    measure();
    // The error of the return positions that a beam's distance implies.
    for (size_t k = 0; k < n; ++k) scaled[k] = distance[k] * begin[k].length / range[k];
    // Tukey's biweight on that error, scaled by its median absolute value;
    // beams beyond the cut are out.
    const double cut = tukeyCut(median(scaled), 1e-6);
    for (size_t k = 0; k < n; ++k) {
      w[k] = tukeyWeight(scaled[k], cut) * base[k] / (range[k] * range[k]);
    }
  }
  if (!solvePath(begin, n, w, centre, s, v)) return fit;
  measure();
  for (size_t k = 0; k < n; ++k) {
    if (w[k] > 0) fit.residuals.push_back(distance[k]);
  }
  fit.pulsesUsed = fit.residuals.size();
  fit.position = s;
  fit.velocity = v;
  // The sensor must lie above the returns it saw.
  const double lowest = begin->first[2];
  fit.solved = fit.pulsesUsed >= minPulses && s[2] > lowest;
  return fit;
}
