/*
 * Turns the survey options into a timed flight and answers where the aircraft is at any moment.
 * The constructor sets speed and scanner rates first, because plan_block sizes its tiles from
 * them, then appends the lines block by block and finally walks all lines in order to give them
 * times and the turns between them. position() searches those times, so they must keep rising
 * along lines_. Its result adds a sway that depends on time alone, so equal times give equal
 * positions.
 */
#include "flight_plan.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "sim_random.h"

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
constexpr double kReferenceHeight = 1200.0;  // height at which the density option holds
constexpr double kBlockSpacing = 800.0;      // bare ground between the swaths of two blocks

double smoothstep(double u) { return u * u * (3.0 - 2.0 * u); }

// Share of a line's pulses whose footprint falls between x_min and x_max: the mirror angle
// runs uniformly over [-half, +half], the footprint lies height * tan(angle) off the line.
double fraction_on_tile(double line_x, double height, double half_angle, double x_min,
                        double x_max) {
  // Clips the tile edges, seen as mirror angles, to the scan range. With the line at 0, height
  // 1000 and a tile from 0 to 364, the angles run from 0 to 20 degrees, half of the 40 degree
  // sweep, so the result is 0.5. A tile beside the swath makes high - low negative, which becomes
  // 0.
  const double low = std::max(std::atan((x_min - line_x) / height), -half_angle);
  const double high = std::min(std::atan((x_max - line_x) / height), half_angle);
  return std::max(0.0, high - low) / (2.0 * half_angle);
}

}  // namespace

// Needs at least two passes, since plan_block reads x[1], and at least one file, since
// start_time() and end_time() read the first and last line. The order of the draws from rng is
// part of the result: moving one changes every later value for the same seed.
FlightPlan::FlightPlan(const SurveyOptions& options, const GroundModel& ground) {
  Random rng(stream_seed(options.seed, 2));
  speed_ = rng.uniform(55.0, 70.0);
  const double half_angle = scanner_.half_angle_deg * kDegree;
  const double reference_swath = 2.0 * kReferenceHeight * std::tan(half_angle);
  // Pulses per second are density times the area swept per second. At density 4, speed 60 and a 20
  // degree half angle the swath is about 873.5 m, giving about 209,600 pulses per second. The scan
  // rate is then 60 periods or 120 scan lines per second, so pulses lie 0.5 m apart in both
  // directions.
  scanner_.pulse_rate = options.density * speed_ * reference_swath;
  // Equal spacing of the pulses along and across track at the reference height.
  scanner_.scan_rate = speed_ * std::sqrt(options.density) / 2.0;
  for (double& phase : sway_phase_) phase = rng.uniform(0.0, 2.0 * std::numbers::pi);

  double x_start = 501000.0 + std::round(rng.uniform(0.0, 500.0));
  const double y_start = 4001000.0 + std::round(rng.uniform(0.0, 500.0));
  // Blocks are laid out eastwards from one shared y_start; each call hands back where the next may
  // begin.
  for (uint32_t block = 0; block < options.files; ++block) {
    double x_next = 0.0;
    plan_block(options, ground, block, x_start, y_start, stream_seed(options.seed, 3, block),
               x_next);
    x_start = x_next;
  }

  // Timing: GPS seconds of the week, lines and turns one after the other.
  double t = 300000.0 + std::floor(rng.uniform(0.0, 50000.0)) + options.time_offset;
  for (size_t i = 0; i < lines_.size(); ++i) {
    FlightLine& line = lines_[i];
    line.t_first = t;
    line.t_last = t + std::abs(line.y_last - line.y_first) / speed_;
    t = line.t_last;
    // The last line gets no turn, so turns_ is one shorter than lines_, which position() relies
    // on.
    if (i + 1 < lines_.size()) {
      Turn turn = make_turn(line, lines_[i + 1], 30.0 + rng.uniform(0.0, 15.0));
      turn.t_first = t;
      t += turn.length / speed_;
      turns_.push_back(turn);
    }
  }
}

void FlightPlan::plan_block(const SurveyOptions& options, const GroundModel& ground, uint32_t block,
                            double x_start, double y_start, uint64_t seed, double& x_next) {
  Random rng(seed);
  const uint32_t passes = options.passes;
  const double half_angle = scanner_.half_angle_deg * kDegree;

  // Heights alternate low and high, so that the two returns of a pair differ in range.
  std::vector<double> height(passes), half(passes), x(passes);
  for (uint32_t p = 0; p < passes; ++p) {
    height[p] = (p % 2 == 0) ? rng.uniform(900.0, 1150.0) : rng.uniform(1250.0, 1500.0);
    half[p] = height[p] * std::tan(half_angle);
  }
  x[0] = x_start + half[0];
  for (uint32_t p = 1; p < passes; ++p) {
    const double overlap = rng.uniform(0.30, 0.60);
    // Overlap is a share of the narrower swath. For half widths 350 and 500 and overlap 0.4 the
    // lines are 850 - 280 = 570 m apart, and the swaths share 280 m.
    x[p] = x[p - 1] + half[p - 1] + half[p] - overlap * 2.0 * std::min(half[p - 1], half[p]);
  }
  double union_min = x[0] - half[0];
  double union_max = x[0] + half[0];
  for (uint32_t p = 1; p < passes; ++p) {
    union_min = std::min(union_min, x[p] - half[p]);
    union_max = std::max(union_max, x[p] + half[p]);
  }

  // Tile across track: roughly square for small surveys, centred on the overlap of the first
  // two swaths; the whole width of the swaths once the returns fill it.
  SurveyBlock b;
  // Solves width * width * 2 * density = points, counting two swaths over the tile. 100,000 points
  // at density 4 give about 112 m.
  const double wanted = std::sqrt(static_cast<double>(options.points) / (2.0 * options.density));
  const double width = std::min(union_max - union_min, std::max(wanted, 4.0));
  const double centre = 0.5 * ((x[1] - half[1]) + (x[0] + half[0]));
  // A tile that would stick out is shifted, not narrowed; width never exceeds the union, so it
  // fits.
  b.x_min = std::max(centre - 0.5 * width, union_min);
  b.x_max = b.x_min + width;
  if (b.x_max > union_max) {
    b.x_max = union_max;
    b.x_min = union_max - width;
  }

  // Tile along track: long enough to hold the requested returns. The share of pulses with a
  // second (canopy) return depends on the forest under the tile, so refine it twice.
  const double pulses_per_metre = scanner_.pulse_rate / speed_;
  std::vector<double> fraction(passes);
  double pulses_on_tile = 0.0;
  for (uint32_t p = 0; p < passes; ++p) {
    fraction[p] = fraction_on_tile(x[p], height[p], half_angle, b.x_min, b.x_max);
    pulses_on_tile += pulses_per_metre * fraction[p];
  }
  // The first round uses this guess; the next two use the canopy cover averaged over the tile of
  // the round before. The last average is taken after the final length is set, so
  // expected_returns_per_metre times length comes close to options.points without having to equal
  // it.
  double second_returns = 0.2;
  double length = 0.0;
  for (int refine = 0; refine < 3; ++refine) {
    length = static_cast<double>(options.points) / (pulses_on_tile * (1.0 + second_returns));
    constexpr int kSamples = 24;
    double cover = 0.0;
    for (int i = 0; i < kSamples; ++i) {
      for (int j = 0; j < kSamples; ++j) {
        cover += ground.canopy_cover(b.x_min + (i + 0.5) * width / kSamples,
                                     y_start + (j + 0.5) * length / kSamples);
      }
    }
    second_returns = cover / (kSamples * kSamples);
  }
  b.y_min = y_start;
  b.y_max = y_start + length;
  b.expected_returns_per_metre = pulses_on_tile * (1.0 + second_returns);

  // The lines run past the tile on both sides; the filler line may need some of that room.
  const double margin = 0.3 * length + 200.0;
  const double widest = *std::max_element(fraction.begin(), fraction.end());
  b.first_line = static_cast<uint32_t>(lines_.size());
  b.line_count = passes;
  b.filler_line = b.first_line;
  for (uint32_t p = 0; p < passes; ++p) {
    FlightLine line;
    line.block = block;
    // Wraps after 65535 lines and so skips 0: the 65536th line gets 1 again.
    line.source_id = static_cast<uint16_t>(lines_.size() % 65535 + 1);
    // Counted over all blocks, so directions still alternate where one block follows another;
    // make_turn depends on that.
    const bool north = lines_.size() % 2 == 0;
    line.x = x[p];
    line.y_first = north ? b.y_min - margin : b.y_max + margin;
    line.y_last = north ? b.y_max + margin : b.y_min - margin;
    line.altitude = GroundModel::kMeanElevation + height[p];
    line.half_swath = half[p];
    // Ends on the last line that sees more than a quarter of the best line's share of the tile, so
    // a line that barely touches it is not chosen.
    if (fraction[p] > 0.25 * widest) b.filler_line = static_cast<uint32_t>(lines_.size());
    lines_.push_back(line);
  }
  blocks_.push_back(b);
  x_next = union_max + kBlockSpacing;
}

// Fills in the geometry only; the caller sets t_first.
FlightPlan::Turn FlightPlan::make_turn(const FlightLine& from, const FlightLine& to,
                                       double min_duration) const {
  Turn turn;
  turn.x_from = from.x;
  turn.y_from = from.y_last;
  turn.z_from = from.altitude;
  turn.x_to = to.x;
  turn.y_to = to.y_first;
  turn.z_to = to.altitude;
  turn.heading = from.direction();
  turn.radius = 0.5 * std::abs(turn.x_to - turn.x_from);
  turn.arc = std::numbers::pi * turn.radius;
  // The line end farther along the heading, so that neither straight leg runs backwards.
  const double beyond =
      turn.heading > 0.0 ? std::max(turn.y_from, turn.y_to) : std::min(turn.y_from, turn.y_to);
  const double shortest = std::abs(beyond - turn.y_from) + turn.arc + std::abs(beyond - turn.y_to);
  const double extra = 0.5 * std::max(0.0, speed_ * min_duration - shortest);
  turn.y_apex = beyond + turn.heading * extra;
  turn.first_leg = std::abs(turn.y_apex - turn.y_from);
  turn.length = turn.first_leg + turn.arc + std::abs(turn.y_apex - turn.y_to);
  return turn;
}

Vec3 FlightPlan::turn_position(const Turn& turn, double t) const {
  const double s = std::clamp(speed_ * (t - turn.t_first), 0.0, turn.length);
  Vec3 p;
  if (s < turn.first_leg) {
    p.x = turn.x_from;
    p.y = turn.y_from + turn.heading * s;
  } else if (s < turn.first_leg + turn.arc) {
    // phi runs from 0 at x_from to pi at x_to. A zero radius means a zero arc, so this branch, and
    // its division, is not reached.
    const double phi = (s - turn.first_leg) / turn.radius;
    const double side = turn.x_to > turn.x_from ? 1.0 : -1.0;
    p.x = 0.5 * (turn.x_from + turn.x_to) - side * turn.radius * std::cos(phi);
    p.y = turn.y_apex + turn.heading * turn.radius * std::sin(phi);
  } else {
    p.x = turn.x_to;
    p.y = turn.y_apex - turn.heading * (s - turn.first_leg - turn.arc);
  }
  // The climb has no vertical speed at either end, which joins smoothly to the level lines.
  p.z = turn.z_from + (turn.z_to - turn.z_from) * smoothstep(s / turn.length);
  return p;
}

// Neither this nor its inverse time_at clamps: times outside the line extend it in a straight
// path.
double FlightPlan::along_track(const FlightLine& line, double t) const {
  return line.y_first + line.direction() * speed_ * (t - line.t_first);
}

double FlightPlan::time_at(const FlightLine& line, double y) const {
  return line.t_first + (y - line.y_first) * line.direction() / speed_;
}

Vec3 FlightPlan::sway(double t) const {
  // Counting from the start keeps the motion the same whatever time offset the survey has.
  const double tau = 2.0 * std::numbers::pi * (t - start_time());
  return {1.2 * std::sin(tau / 19.0 + sway_phase_[0]), 0.8 * std::sin(tau / 13.0 + sway_phase_[1]),
          0.6 * std::sin(tau / 29.0 + sway_phase_[2])};
}

Vec3 FlightPlan::position(double t) const {
  t = std::clamp(t, start_time(), end_time());
  // Finds the first line starting after t; the one before it is being flown, or its turn is. A
  // time equal to t_first belongs to that line.
  const auto after = std::upper_bound(lines_.begin(), lines_.end(), t,
                                      [](double v, const FlightLine& l) { return v < l.t_first; });
  const size_t index = static_cast<size_t>(std::max<std::ptrdiff_t>(after - lines_.begin() - 1, 0));
  const FlightLine& line = lines_[index];
  Vec3 p;
  if (t <= line.t_last || index >= turns_.size()) {
    p = {line.x, along_track(line, t), line.altitude};
  } else {
    p = turn_position(turns_[index], t);
  }
  const Vec3 s = sway(t);
  return {p.x + s.x, p.y + s.y, p.z + s.z};
}
