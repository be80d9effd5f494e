#include "cloud_trajectory/line_rebuild.h"

#include <algorithm>
#include <cmath>

#include "cloud_trajectory/beam_spline.h"
#include "cloud_trajectory/robust.h"
#include "cloud_trajectory/scan_angle_track.h"
#include "cloud_trajectory/track_blend.h"

namespace {

// The tracks blend windows up to two window lengths away.
constexpr double kBlendWindows = 2.0;

template <typename Track>
std::vector<refDataStruct> sample(const Track& track, double first, double last, double rate) {
  std::vector<refDataStruct> records;
  const double kFirst = std::floor(first * rate);
  const double kLast = std::floor(last * rate) + 1;
  for (double k = kFirst; k <= kLast; ++k) {
    const double t = k / rate;
    const Vec3d p = track.at(t);
    records.push_back({p[0], p[1], p[2], t});
  }
  return records;
}

}  // namespace

LineResult rebuildLine(uint16_t source, const LineReturns& line, const CloudOptions& o) {
  return rebuildLineBy(source, line, o, LineMethod::kNone);
}

LineResult rebuildLineBy(uint16_t source, const LineReturns& line, const CloudOptions& o,
                         LineMethod only) {
  LineResult r;
  r.source = source;
  r.firstTime = line.firstTime;
  r.lastTime = line.lastTime;
  r.pulses = line.beams.size();
  // A line of times that are not numbers, or longer than any flight, has
  // times that cannot be trusted: it is not placed.
  constexpr double kLongestLine = 6 * 3600.0;
  if (!std::isfinite(line.firstTime) || !std::isfinite(line.lastTime) ||
      !(line.lastTime - line.firstTime <= kLongestLine)) {
    return r;
  }
  const auto windows =
      static_cast<size_t>(std::floor((line.lastTime - line.firstTime) / o.window)) + 1;
  r.windows = windows;
  std::vector<WindowFit> solved;
  std::vector<double> residuals;
  const PulseBeam* begin = line.beams.data();
  const PulseBeam* end = begin + line.beams.size();
  for (size_t k = 0; k < windows && begin != end; ++k) {
    const double from = line.firstTime + static_cast<double>(k) * o.window;
    const double to = from + o.window;
    const PulseBeam* stop =
        std::partition_point(begin, end, [&](const PulseBeam& b) { return b.time < to; });
    WindowFit fit = solveWindow(begin, stop, from + o.window / 2, o.minPulses);
    if (fit.solved) solved.push_back(std::move(fit));
    begin = stop;
  }
  const double halfWidth = kBlendWindows * o.window;
  dropOutlierWindows(solved);
  r.windowsSolved = solved.size();
  for (const WindowFit& w : solved)
    residuals.insert(residuals.end(), w.residuals.begin(), w.residuals.end());
  // Enough windows to follow the line: beams; too few: the scan angles, and
  // the beams again only where the scan angles cannot place the line.
  const bool enoughWindows = solved.size() >= 2 && 4 * solved.size() >= windows;
  if (only == LineMethod::kScanAngles || (only == LineMethod::kNone && !enoughWindows)) {
    const ScanAngleTrack scan = fitScanAngles(line.samples);
    if (scan.placed) {
      r.method = LineMethod::kScanAngles;
      r.medianResidual = scan.medianResidual;
      r.sign = scan.sign;
      r.records = sample(scan, line.firstTime, line.lastTime, o.rate);
      return r;
    }
    if (only == LineMethod::kScanAngles) return r;
  }
  if (solved.empty()) return r;
  r.method = LineMethod::kPulses;
  // One curve through all beams where they determine it, else the windows'
  // blended paths.
  const BeamSpline spline(line.beams, line.firstTime, line.lastTime, o.knotSpacing);
  if (spline.solved()) {
    r.medianResidual = median(spline.residuals());
    r.records = sample(spline, line.firstTime, line.lastTime, o.rate);
    return r;
  }
  r.medianResidual = median(residuals);
  r.records =
      sample(BlendedTrack(std::move(solved), halfWidth), line.firstTime, line.lastTime, o.rate);
  return r;
}
