/*
 * Compares the angle at which the trajectory sees each sampled return with the scan angle stored
 * in that return, and warns when the two disagree. For each listed file, firstReturnsOf reads a
 * sample from the start and compareScanAngles reduces it to a count and a median difference. A
 * file that cannot be sampled yields an empty sample, which compares nothing and so passes
 * silently. The trajectory must be in time order, as the interval search relies on it.
 */
#include "trajectory/scan_angle_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/warning.h"
#include "las/las_input.h"
#include "las/record_source.h"
#include "settings/run_settings.h"
#include "trajectory/range_angle.h"

namespace {

constexpr uint32_t kSamplesPerFile = 20000;
constexpr size_t kFewestCompared = 100;

std::vector<AngleSample> firstReturnsOf(const std::string& name) {
  std::vector<AngleSample> samples;
  LasInput in;
  // A file that cannot be read is refused by the step that reads it.
  if (!tryOpenLasInput(name, "%s", in).empty() || in.count == 0) return samples;
  // The minimum is taken in 64 bits before narrowing, so a count beyond 32 bits cannot wrap.
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(in.count, kSamplesPerFile));
  std::vector<unsigned char> records;
  // A short file is refused by the step that reads it whole, with its message.
  if (!in.records || !in.records->read(0, n, records)) return samples;
  const LAS12Header& h = in.header;
  const size_t length = h.PointDataRecordLength;
  samples.reserve(n);
  for (uint32_t k = 0; k < n; ++k) {
    const unsigned char* rec = records.data() + k * length;
    const PointFields p = readPoint(rec, *in.layout);
    samples.push_back({worldX(h, p.X), worldY(h, p.Y), worldZ(h, p.Z), p.GPSTime,
                       scanAngleDegrees(rec, *in.layout)});
  }
  return samples;
}

}  // namespace

AngleAgreement compareScanAngles(const std::vector<AngleSample>& samples,
                                 const std::vector<refDataStruct>& rd) {
  AngleAgreement out;
  if (rd.size() < 2) return out;
  const size_t recorded = static_cast<size_t>(std::count_if(
      samples.begin(), samples.end(), [](const AngleSample& s) { return s.scanAngle != 0; }));
  // Of 20,000 samples at least 2,000 must have a nonzero angle. An empty sample passes the first
  // test (0 < 0 is false) and is stopped by the second.
  if (10 * recorded < samples.size() || recorded == 0) return out;
  TrajectoryLocator locator(rd);
  std::vector<double> differences;
  for (const AngleSample& s : samples) {
    // Written as a negated comparison so that an angle that is not a number is skipped too.
    if (!(std::fabs(s.scanAngle) <= 90)) continue;
    const size_t i = locator.interval(s.time);
    if (i == 0) continue;
    const refDataStruct& a = rd[i - 1];
    const refDataStruct& b = rd[i];
    // The fraction of the interval elapsed at the return's time, from 0 up to but not including 1,
    // as interval() guarantees a.T <= time < b.T.
    const double f = (s.time - a.T) / (b.T - a.T);
    const double dx = a.X + (b.X - a.X) * f - s.x;
    const double dy = a.Y + (b.Y - a.Y) * f - s.y;
    const double dz = a.Z + (b.Z - a.Z) * f - s.z;
    // The sensor must be above the return: the division below needs a positive height, and without
    // one there is no off-nadir angle to compare.
    if (!(dz > 0)) continue;
    const double offNadir = std::atan(std::hypot(dx, dy) / dz) * 180 / std::numbers::pi;
    // The recorded angle carries a sign for the side of the flight line while the computed one is
    // never negative, so magnitudes are compared: -12 recorded against 13.5 computed differs by
    // 1.5.
    differences.push_back(std::fabs(offNadir - std::fabs(s.scanAngle)));
  }
  out.compared = differences.size();
  if (differences.empty()) return out;
  const auto middle = differences.begin() + static_cast<std::ptrdiff_t>(differences.size() / 2);
  // Only the middle element has to be in its sorted place, so a full sort is avoided. For an even
  // count this is the upper of the two middle values: index 50 of 100.
  std::nth_element(differences.begin(), middle, differences.end());
  out.medianDifference = *middle;
  return out;
}

void checkTrajectoryAgainstScanAngles(const std::vector<refDataStruct>& rd) {
  for (const pairStruct& entry : _pairInfo) {
    const AngleAgreement a = compareScanAngles(firstReturnsOf(entry.LASName), rd);
    // Both conditions must hold to warn, so a few stray returns cannot raise it, and a median of
    // exactly 4.0 degrees still passes.
    if (a.compared < kFewestCompared || !(a.medianDifference > kScanAngleBound)) continue;
    warn(
        "%s: the off-nadir angles the trajectory gives its returns differ from their recorded "
        "scan angles by %.1f degrees (median of %zu returns; %.0f at most with a trajectory that "
        "fits): the trajectory may not fit the file; check the units (metres against feet), the "
        "datum and geoid of the heights, the GPS time scale, and that it belongs to this survey",
        entry.LASName.c_str(), a.medianDifference, a.compared, kScanAngleBound);
  }
}
