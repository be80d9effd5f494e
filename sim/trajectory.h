// The trajectory file as the normaliser will read it: records sampled at a fixed rate,
// rounded to the printed digits (millimetres, microseconds). The simulator takes its sensor
// positions from these rounded records, interpolated exactly as the normaliser interpolates
// them, so ranges and angles of the simulated returns are the ones the normaliser computes.
#ifndef SIM_TRAJECTORY_H
#define SIM_TRAJECTORY_H

#include <filesystem>
#include <vector>

#include "flight_plan.h"

struct TrajectoryRecord {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double t = 0.0;
};

class Trajectory {
 public:
  Trajectory(const FlightPlan& plan, double rate);

  // One "X Y Z T" line per record, times ascending. Throws std::runtime_error.
  void write(const std::filesystem::path& file) const;

  // Sensor position at time t, linear between the records k - 1 and k with
  // T(k - 1) <= t < T(k). t must lie in [first_time(), last_time()).
  Vec3 sensor_at(double t) const;

  double first_time() const { return records_.front().t; }
  double last_time() const { return records_.back().t; }
  size_t size() const { return records_.size(); }
  const std::vector<TrajectoryRecord>& records() const { return records_; }

 private:
  std::vector<TrajectoryRecord> records_;
  double rate_;
};

#endif
