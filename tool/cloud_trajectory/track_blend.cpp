#include "cloud_trajectory/track_blend.h"

#include <algorithm>
#include <cmath>

namespace {

double tricube(double u) {
  if (u >= 1) return 0;
  const double c = 1 - u * u * u;
  return c * c * c;
}

Vec3d pathAt(const WindowFit& w, double t) {
  const double dt = t - w.centre;
  return {w.position[0] + w.velocity[0] * dt, w.position[1] + w.velocity[1] * dt,
          w.position[2] + w.velocity[2] * dt};
}

// The blend at t of windows other than skip; false when none has weight.
bool blend(const std::vector<WindowFit>& windows, double halfWidth, double t, size_t skip,
           Vec3d& out) {
  const auto first =
      std::lower_bound(windows.begin(), windows.end(), t - halfWidth,
                       [](const WindowFit& w, double time) { return w.centre < time; });
  Vec3d sum{};
  double weights = 0;
  for (auto it = first; it != windows.end() && it->centre < t + halfWidth; ++it) {
    if (static_cast<size_t>(it - windows.begin()) == skip) continue;
    const double w =
        tricube(std::abs(t - it->centre) / halfWidth) * static_cast<double>(it->pulsesUsed);
    if (w == 0) continue;
    const Vec3d p = pathAt(*it, t);
    for (int i = 0; i < 3; ++i) sum[i] += w * p[i];
    weights += w;
  }
  if (weights == 0) return false;
  for (int i = 0; i < 3; ++i) out[i] = sum[i] / weights;
  return true;
}

}  // namespace

BlendedTrack::BlendedTrack(std::vector<WindowFit> windows, double halfWidth)
    : windows_(std::move(windows)), halfWidth_(halfWidth) {}

Vec3d BlendedTrack::at(double t) const {
  Vec3d out{};
  if (blend(windows_, halfWidth_, t, windows_.size(), out)) return out;
  // Across a gap: the nearest window's path.
  const auto next =
      std::lower_bound(windows_.begin(), windows_.end(), t,
                       [](const WindowFit& w, double time) { return w.centre < time; });
  const WindowFit& nearest =
      next == windows_.end() ? windows_.back()
      : next == windows_.begin() || next->centre - t < t - std::prev(next)->centre
          ? *next
          : *std::prev(next);
  return pathAt(nearest, t);
}

size_t dropOutlierWindows(std::vector<WindowFit>& windows) {
  if (windows.size() < 3) return 0;
  // A window's distance from the paths of the windows before and after it,
  // the nearer of the two: a window gone wrong does not condemn its
  // neighbours.
  std::vector<double> deviation(windows.size(), 0.0);
  for (size_t k = 0; k < windows.size(); ++k) {
    double nearest = HUGE_VAL;
    for (size_t other : {k - 1, k + 1}) {
      if (other >= windows.size()) continue;  // k - 1 wraps around for the first
      const Vec3d p = pathAt(windows[other], windows[k].centre);
      nearest =
          std::min(nearest, std::hypot(p[0] - windows[k].position[0], p[1] - windows[k].position[1],
                                       p[2] - windows[k].position[2]));
    }
    deviation[k] = nearest;
  }
  std::vector<double> sorted = deviation;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  // Disagreements within a hundredth of a unit are never outliers.
  const double limit = std::max(5 * sorted[sorted.size() / 2], 0.01);
  std::vector<WindowFit> kept;
  for (size_t k = 0; k < windows.size(); ++k) {
    if (deviation[k] <= limit) kept.push_back(std::move(windows[k]));
  }
  const size_t dropped = windows.size() - kept.size();
  windows = std::move(kept);
  return dropped;
}
