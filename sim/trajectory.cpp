/*
 * Samples a flight plan at a fixed rate and keeps the records as they read back from their printed
 * text, so that write and sensor_at work from the same numbers. The constructor fills the records
 * once and nothing here changes them later. sensor_at then interpolates between two neighbours,
 * which is why at least two are required.
 */
#include "trajectory.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

int format_record(char* buffer, size_t size, const TrajectoryRecord& r) {
  return std::snprintf(buffer, size, "%.3f %.3f %.3f %.6f\n", r.x, r.y, r.z, r.t);
}

}  // namespace

Trajectory::Trajectory(const FlightPlan& plan, double rate) : rate_(rate) {
  const double span = plan.end_time() - plan.start_time();
  // The extra one is the record at the start time: 10 s at 50 per second give 501 records. The
  // last can lie up to one step before the plan's end.
  const auto count = static_cast<size_t>(std::floor(span * rate)) + 1;
  records_.reserve(count);
  char text[128];
  for (size_t k = 0; k < count; ++k) {
    const double t = plan.start_time() + static_cast<double>(k) / rate;
    const Vec3 p = plan.position(t);
    // Round through the printed text, so that the values here are the values read back.
    format_record(text, sizeof text, {p.x, p.y, p.z, t});
    char* cursor = text;
    TrajectoryRecord r;
    r.x = std::strtod(cursor, &cursor);
    r.y = std::strtod(cursor, &cursor);
    r.z = std::strtod(cursor, &cursor);
    r.t = std::strtod(cursor, &cursor);
    records_.push_back(r);
  }
  if (records_.size() < 2) throw std::runtime_error("trajectory shorter than two records");
}

void Trajectory::write(const std::filesystem::path& file) const {
  File out(std::fopen(file.c_str(), "w"), &std::fclose);
  if (!out) throw std::runtime_error("cannot create " + file.string());
  char text[128];
  for (const TrajectoryRecord& r : records_) {
    const int n = format_record(text, sizeof text, r);
    if (n <= 0 ||
        std::fwrite(text, 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n)) {
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  // release() hands the file over, so the deleter does not close it twice. Closing flushes the
  // buffer, so a full disk may show up only here.
  if (std::fclose(out.release()) != 0) throw std::runtime_error("cannot write " + file.string());
}

Vec3 Trajectory::sensor_at(double t) const {
  // The negated form refuses a NaN as well.
  if (!(t >= first_time() && t < last_time())) {
    throw std::logic_error("return time outside the trajectory");
  }
  // The records are evenly spaced up to rounding: guess the interval, then step to it.
  const size_t last = records_.size() - 1;
  // At 50 records per second, 0.05 s after the start gives 2.5, so k = 3: the interval from 0.04
  // to 0.06.
  auto k = static_cast<size_t>((t - first_time()) * rate_) + 1;
  k = std::min(std::max<size_t>(k, 1), last);
  while (k < last && records_[k].t <= t) ++k;
  while (k > 1 && records_[k - 1].t > t) --k;
  const TrajectoryRecord& a = records_[k - 1];
  const TrajectoryRecord& b = records_[k];
  // Same operations in the same order as the normaliser: difference times elapsed time,
  // divided by the interval.
  const double s = t - a.t;
  // Above zero, because the search ended with a.t <= t < b.t.
  const double dt = b.t - a.t;
  return {a.x + (b.x - a.x) * s / dt, a.y + (b.y - a.y) * s / dt, a.z + (b.z - a.z) * s / dt};
}
