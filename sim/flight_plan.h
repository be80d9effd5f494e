// The survey flight: blocks of parallel flight lines in alternating directions, joined by
// procedure turns, and the scanner that fires during the lines.
//
// Every block becomes one LAS file. Its lines run north-south, side by side with 30 to 60 %
// side overlap, at different heights above ground. The block's tile (the ground whose returns
// the file holds) is sized from the requested number of returns: small surveys get a small
// tile inside the overlap of the first two swaths, large ones the whole width of the swaths.
#ifndef SIM_FLIGHT_PLAN_H
#define SIM_FLIGHT_PLAN_H

#include <cstdint>
#include <vector>

#include "ground_model.h"
#include "survey_options.h"

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct ScannerSettings {
  double half_angle_deg = 20.0;  // the mirror swings from -20 to +20 degrees
  double pulse_rate = 0.0;       // pulses per second
  double scan_rate = 0.0;        // mirror periods per second (two scan lines each)
};

struct FlightLine {
  uint32_t block = 0;       // LAS file the line's returns go to
  uint16_t source_id = 0;   // global line number from 1, stored as PointSourceID
  double x = 0.0;           // across-track position of the straight leg
  double y_first = 0.0;     // where the leg starts ...
  double y_last = 0.0;      // ... and ends; the flight direction follows from the two
  double altitude = 0.0;    // nominal sensor altitude
  double half_swath = 0.0;  // half the swath width on ground of mean elevation
  double t_first = 0.0;     // GPS time at y_first
  double t_last = 0.0;      // GPS time at y_last
  double direction() const { return y_last > y_first ? 1.0 : -1.0; }
};

struct SurveyBlock {
  double x_min = 0.0;  // the tile whose returns the block's file holds
  double x_max = 0.0;
  double y_min = 0.0;
  double y_max = 0.0;
  uint32_t first_line = 0;  // index into FlightPlan::lines()
  uint32_t line_count = 0;
  uint32_t filler_line = 0;  // the line that tops the file up to its exact number of returns
  double expected_returns_per_metre = 0.0;  // all lines together, along track
};

class FlightPlan {
 public:
  FlightPlan(const SurveyOptions& options, const GroundModel& ground);

  double speed() const { return speed_; }
  const ScannerSettings& scanner() const { return scanner_; }
  const std::vector<FlightLine>& lines() const { return lines_; }
  const std::vector<SurveyBlock>& blocks() const { return blocks_; }
  double start_time() const { return lines_.front().t_first; }
  double end_time() const { return lines_.back().t_last; }
  // Nominal along-track position of a line at time t (no sway).
  double along_track(const FlightLine& line, double t) const;
  // Time at which a line's nominal position reaches along-track position y.
  double time_at(const FlightLine& line, double y) const;

  // The aircraft's position at GPS time t: lines, turns and a gentle sway.
  Vec3 position(double t) const;

 private:
  // A procedure turn from the end of one line to the start of the next (opposite heading):
  // straight on, a half circle, straight back.
  struct Turn {
    double t_first = 0.0;
    double x_from = 0.0, y_from = 0.0, z_from = 0.0;
    double x_to = 0.0, y_to = 0.0, z_to = 0.0;
    double heading = 1.0;  // +1 north, -1 south at the start of the turn
    double y_apex = 0.0;   // where the half circle starts and ends
    double first_leg = 0.0, arc = 0.0, radius = 0.0, length = 0.0;
  };

  void plan_block(const SurveyOptions& options, const GroundModel& ground, uint32_t block,
                  double x_start, double y_start, uint64_t seed, double& x_next);
  Turn make_turn(const FlightLine& from, const FlightLine& to, double min_duration) const;
  Vec3 turn_position(const Turn& turn, double t) const;
  Vec3 sway(double t) const;

  double speed_ = 0.0;
  ScannerSettings scanner_;
  std::vector<FlightLine> lines_;
  std::vector<SurveyBlock> blocks_;
  std::vector<Turn> turns_;  // turns_[i] joins lines_[i] and lines_[i + 1]
  double sway_phase_[3] = {0.0, 0.0, 0.0};
};

#endif
