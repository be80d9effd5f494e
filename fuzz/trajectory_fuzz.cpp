// Fuzz target: the trajectory reader (counting pass, loading, range checks,
// time ordering) on arbitrary text, followed by range and angle of a few
// returns placed against the trajectory that was loaded.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fork_runner.h"
#include "settings/run_settings.h"
#include "trajectory/range_angle.h"
#include "trajectory/trajectory.h"

namespace {

// Times worth probing: every trajectory time, the midpoints, times outside
// the span and times that are not finite.
std::vector<double> probeTimes() {
  std::vector<double> times = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(), 0.0};
  for (size_t k = 0; k < _rd.size() && k < 64; ++k) {
    times.push_back(_rd[k].T);
    if (k + 1 < _rd.size()) times.push_back(_rd[k].T + (_rd[k + 1].T - _rd[k].T) / 2);
    times.push_back(std::nextafter(_rd[k].T, -INFINITY));
  }
  return times;
}

void checkLoaded() {
  if (_rd.size() != _refDataRecords) fuzz::finding("the ordered trajectory lost records");
  for (size_t k = 1; k < _rd.size(); ++k) {
    if (_rd[k].T < _rd[k - 1].T) fuzz::finding("the trajectory is not in time order");
  }
  TrajectoryLocator locator(_rd);
  const double first = _rd.front().T;
  const double last = _rd.back().T;
  for (const double t : probeTimes()) {
    for (const double x : {0.0, _rd.front().X}) {
      uint16_t range = 0;
      float angle = 0;
      const Placement p = rangeAndAngle(locator, t, x, _rd.front().Y, 0.0, range, angle);
      const bool inSpan = first <= t && t < last;
      if (!inSpan && p != kOutsideTrajectory) fuzz::finding("a time outside the span was placed");
      if (p == kPlaced && !(angle >= 0.0f && angle <= 90.0f)) {
        fuzz::finding("an off-nadir angle outside [0, 90] degrees");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& dir = fuzz::freshWorkDir();
  fuzz::writeFile(dir / "traj.txt", data, size);
  const fuzz::ChildEnd end = fuzz::runInChild(dir, [] {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen("traj.txt", "r"), &std::fclose);
    _rd = sort_reference_data_by_time(f.get(), "traj.txt");
    checkLoaded();
  });
  fuzz::requireCleanEnd(end);
  return 0;
}
