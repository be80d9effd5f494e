/*
 * Simulates the scan of one block. scan_block takes the block's lines in plan order and gives each
 * to a LineScan, which steps through pulse times, discards beams that miss the tile and turns the
 * hits into one or two returns. emit rounds a return to stored integers, derives its intensity
 * from those integers and hands it to the sink. The sink's count() is the shared stop signal, so
 * add must raise it before the next pulse is tried. A line's random stream serves both the canopy
 * choice and the noise, so the order of draws is part of the result.
 */
#include "scanner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>

namespace {

constexpr double kDegree = std::numbers::pi / 180.0;
// The normaliser turns degrees into radians with this rounded constant.
constexpr double kNormaliserDegree = 0.01745329252;

// Rounds to the nearest stored step, halves upward: 500012.34 with offset 500000 gives 1234. The
// range test is negated so that a NaN also throws instead of reaching the cast.
int32_t quantize(double world, double offset) {
  const double raw = std::floor((world - offset) / LasCoordinates::kScale + 0.5);
  if (!(raw >= std::numeric_limits<int32_t>::min() && raw <= std::numeric_limits<int32_t>::max())) {
    throw std::runtime_error("coordinate does not fit the LAS record");
  }
  return static_cast<int32_t>(raw);
}

uint16_t to_colour(double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0); }

// One line's pass over the tile.
class LineScan {
 public:
  // Keeps references only, so the survey, block, line and sink must outlive the scan. The seed
  // depends on the line's source_id, not on how many lines were flown before it.
  LineScan(const Survey& survey, const SurveyBlock& block, const FlightLine& line, bool filler,
           ReturnSink& out)
      : s_(survey),
        block_(block),
        line_(line),
        filler_(filler),
        out_(out),
        rng_(stream_seed(survey.options.seed, 4, line.source_id)),
        right_(line.direction()) {}

  void run(double t_begin, double t_end);

 private:
  bool on_tile(double x, double y) const;
  void emit(const Vec3& sensor, double t, double x, double y, double z, unsigned return_number,
            unsigned returns, bool canopy, unsigned flags, double angle_deg);

  const Survey& s_;
  const SurveyBlock& block_;
  const FlightLine& line_;
  bool filler_;
  ReturnSink& out_;
  Random rng_;
  double right_;  // +1: the aircraft's right is +X (flying north), -1 flying south
};

// The bounds are half-open, so a point on the edge shared by two adjacent tiles belongs to one of
// them only.
bool LineScan::on_tile(double x, double y) const {
  if (x < block_.x_min || x >= block_.x_max) return false;
  if (!filler_) return y >= block_.y_min && y < block_.y_max;
  // The filler line keeps going past the far edge until the file is full.
  return right_ > 0.0 ? y >= block_.y_min : y < block_.y_max;
}

void LineScan::run(double t_begin, double t_end) {
  const ScannerSettings& scanner = s_.plan.scanner();
  const GroundModel& ground = s_.ground;
  const uint32_t target = s_.options.points;
  const double prf = scanner.pulse_rate;
  const double half_angle = scanner.half_angle_deg * kDegree;
  const double phase_step = scanner.scan_rate / prf;
  // Beam angles that can reach the tile, with room for terrain and sway: most pulses of a
  // small tile are discarded here, before any aiming.
  const double offset_a = right_ * (block_.x_min - 100.0 - line_.x);
  const double offset_b = right_ * (block_.x_max + 100.0 - line_.x);
  // Offsets are positive to the aircraft's right, so flying south swaps their order: -300 and 700
  // become 300 and -700, and the low one is -700.
  const double offset_low = std::min(offset_a, offset_b);
  const double offset_high = std::max(offset_a, offset_b);
  const double height_low = line_.altitude - GroundModel::kMeanElevation - 60.0;
  const double height_high = line_.altitude - GroundModel::kMeanElevation + 60.0;
  // Both heights are tried because the sign decides which is the extreme: a negative offset gives
  // its lowest angle at the smaller height, a positive one at the larger.
  const double theta_low = std::atan(std::min(offset_low / height_low, offset_low / height_high));
  const double theta_high =
      std::atan(std::max(offset_high / height_low, offset_high / height_high));

  // Pulses are numbered from the start of the line, not of this window, so a pulse's time and
  // mirror angle do not depend on where t_begin falls.
  const auto first = static_cast<int64_t>(std::ceil((t_begin - line_.t_first) * prf));
  const auto last = static_cast<int64_t>(std::floor((t_end - line_.t_first) * prf));
  for (int64_t i = first; i <= last && out_.count() < target; ++i) {
    const double t = line_.t_first + static_cast<double>(i) / prf;
    // Triangular mirror motion, starting at nadir.
    const double u = static_cast<double>(i) * phase_step + 0.25;
    const double phase = u - std::floor(u);
    // With a half angle of 20 degrees, phase 0 gives +20, 0.25 gives 0, 0.5 gives -20 and 0.75
    // gives 0 again.
    const double theta = half_angle * (4.0 * std::abs(phase - 0.5) - 1.0);
    const double next = phase + phase_step;
    // A pulse is an edge when the next one lies beyond a turning point of the mirror, at phase 0.5
    // or 1.
    const bool edge = (phase < 0.5 && next >= 0.5) || next >= 1.0;
    const unsigned flags = (phase >= 0.5 ? 0x40u : 0u) | (edge ? 0x80u : 0u);
    if (theta < theta_low || theta > theta_high) continue;

    const Vec3 sensor = s_.trajectory.sensor_at(t);
    const double sin_t = std::sin(theta);
    const double cos_t = std::cos(theta);
    const double dx = right_ * sin_t;
    // tau is the slant distance along the beam. This first value assumes flat ground at the mean
    // elevation and only serves the cheap rejection below.
    double tau = (sensor.z - GroundModel::kMeanElevation) / cos_t;
    const double x_flat = sensor.x + tau * dx;
    if (x_flat < block_.x_min - 80.0 || x_flat > block_.x_max + 80.0) continue;
    // Where the beam meets the ground: one fixed-point step on the gentle terrain puts the
    // footprint within a metre or so of the exact intersection; the return is then placed
    // on the surface itself.
    tau = (sensor.z - ground.coarse_elevation(sensor.x + tau * dx, sensor.y)) / cos_t;
    const double gx = sensor.x + tau * dx;
    const double gy = sensor.y;
    if (!on_tile(gx, gy)) continue;

    const double angle_deg = theta / kDegree;
    // The random number is drawn before the room check, so each pulse on the tile uses one draw
    // here. When only one return is still wanted, a canopy pulse falls through to the single
    // ground return.
    const bool two = rng_.uniform() < ground.canopy_cover(gx, gy) && out_.count() + 2 <= target;
    if (two && s_.options.beam_returns) {
      // The canopy top on the line from the sensor to the ground return.
      const double gz = ground.elevation(gx, gy);
      // Similar triangles: 20 m of canopy under a sensor 1000 m above the ground gives 0.02, so
      // the top lies 2 % of the way from the ground point to the sensor.
      const double share = ground.canopy_height(gx, gy) / (sensor.z - gz);
      emit(sensor, t, gx + (sensor.x - gx) * share, gy + (sensor.y - gy) * share,
           gz + (sensor.z - gz) * share, 1, 2, true, flags, angle_deg);
      emit(sensor, t, gx, gy, gz, 2, 2, false, flags, angle_deg);
    } else if (two) {
      // The canopy top along the same beam, then the ground below it; one GPS time.
      const double cx = sensor.x + (tau - ground.canopy_height(gx, gy) / cos_t) * dx;
      // The height is taken again at the shifted position, so the return lies on the canopy
      // surface there rather than exactly on the beam.
      const double cz = ground.elevation(cx, gy) + ground.canopy_height(cx, gy);
      emit(sensor, t, cx, gy, cz, 1, 2, true, flags, angle_deg);
      emit(sensor, t, gx, gy, ground.elevation(gx, gy), 2, 2, false, flags, angle_deg);
    } else {
      emit(sensor, t, gx, gy, ground.elevation(gx, gy), 1, 1, false, flags, angle_deg);
    }
  }
}

void LineScan::emit(const Vec3& sensor, double t, double x, double y, double z,
                    unsigned return_number, unsigned returns, bool canopy, unsigned flags,
                    double angle_deg) {
  LAS12fm3 p{};
  p.X = quantize(x, LasCoordinates::kOffsetX);
  p.Y = quantize(y, LasCoordinates::kOffsetY);
  p.Z = quantize(z, LasCoordinates::kOffsetZ);
  // World coordinates of the stored integers, formed as the normaliser forms them.
  const double wx = p.X * LasCoordinates::kScale + LasCoordinates::kOffsetX;
  const double wy = p.Y * LasCoordinates::kScale + LasCoordinates::kOffsetY;
  const double wz = p.Z * LasCoordinates::kScale + LasCoordinates::kOffsetZ;
  // Reflectance and geometry use the rounded position, because a reader of the file can only
  // recover that one; the unrounded x, y and z would give slightly different intensities.
  const double reflectance =
      canopy ? s_.ground.canopy_reflectance(wx, wy) : s_.ground.reflectance(wx, wy);
  const std::vector<double>& gains = s_.options.line_gains;
  const double lineGain = gains.empty() ? 1.0 : gains[(line_.source_id - 1u) % gains.size()];
  const RangeAngle geometry = normaliser_range_angle(sensor, wx, wy, wz);
  const double gain = lineGain * angle_response(s_.options.angle_response, geometry.angle);
  p.Intensity = s_.model.intensity(reflectance, geometry, rng_, gain);
  // Return number in bits 0 to 2, number of returns in bits 3 to 5, then the scan flags: return 2
  // of 2 with flag 0x40 is 2 + 16 + 64 = 82.
  p.bitfield = static_cast<int8_t>(static_cast<uint8_t>(return_number | (returns << 3) | flags));
  p.Classification = canopy ? 5 : 2;  // high vegetation, ground
  // The signed degree is stored as its two's complement byte: -12.6 rounds to -13 and is stored as
  // 243.
  p.ScanAngleRank = static_cast<uint8_t>(static_cast<int8_t>(std::lround(angle_deg)));
  p.UserData = 0;
  p.PointSourceID = line_.source_id;
  p.GPSTime = t;
  const double shade = reflectance / 0.8;
  if (canopy) {
    p.Red = to_colour(0.35 * shade);
    p.Green = to_colour(0.75 * shade + 0.1);
    p.Blue = to_colour(0.30 * shade);
  } else {
    p.Red = to_colour(shade + 0.05);
    p.Green = to_colour(0.92 * shade + 0.04);
    p.Blue = to_colour(0.78 * shade);
  }
  out_.add(p);
}

}  // namespace

// Interpolates between factors spaced 5 degrees apart, linearly in their logarithms, so the
// factors must be positive. For factors 1, 0.9, 0.8 at 7.5 degrees, j is 1 and t is 0.5, giving
// sqrt(0.9 * 0.8), about 0.849. Beyond the last factor the last one holds.
double angle_response(const std::vector<double>& factors, double degrees) {
  if (factors.empty()) return 1.0;
  const double at = degrees / 5.0;
  if (!(at < static_cast<double>(factors.size() - 1))) return factors.back();
  const size_t j = at > 0 ? static_cast<size_t>(at) : 0;
  const double t = at > 0 ? at - static_cast<double>(j) : 0.0;
  return std::exp((1.0 - t) * std::log(factors[j]) + t * std::log(factors[j + 1]));
}

RangeAngle normaliser_range_angle(const Vec3& sensor, double x, double y, double z) {
  const double dx = sensor.x - x;
  const double dy = sensor.y - y;
  const double dz = sensor.z - z;
  const double horizontal2 = dx * dx + dy * dy;
  const double vertical2 = dz * dz;
  // Adding 0.5 before the truncating cast rounds to the nearest unit: 1200.6 becomes 1201. The
  // limit is tested on the sum, so the cast always fits.
  const double range = std::sqrt(horizontal2 + vertical2) + 0.5;
  if (!(range < 65536.0)) throw std::runtime_error("range does not fit 16 bits");
  RangeAngle g;
  g.range = static_cast<uint16_t>(range);
  if (horizontal2 >= 0.1) {
    g.angle = static_cast<float>(std::atan(std::sqrt(horizontal2) / std::sqrt(vertical2)) * 180.0 /
                                 std::numbers::pi);
  }
  return g;
}

IntensityModel::IntensityModel(double exponent, double noise)
    : noise_(noise), range_factor_(65536) {
  // One entry for each uint16_t value, so a lookup needs no bounds check. With exponent 2, range
  // 2400 gives 2^-2 = 0.25. Range 0 gives infinity for a positive exponent, which intensity()
  // clips.
  for (size_t r = 0; r < range_factor_.size(); ++r) {
    range_factor_[r] = std::pow(static_cast<double>(r) / kReferenceRange, -exponent);
  }
}

uint16_t IntensityModel::intensity(double reflectance, RangeAngle geometry, Random& rng,
                                   double gain) const {
  double value = kReferenceIntensity * (reflectance / kReferenceReflectance) /
                 std::cos(geometry.angle * kNormaliserDegree) * range_factor_[geometry.range];
  if (gain != 1.0) value *= gain;
  // Without noise nothing is drawn, so switching noise on also changes which later pulses of the
  // line find canopy.
  if (noise_ > 0.0) value *= 1.0 + noise_ * rng.normal();
  value = std::round(value);
  if (!(value >= 0.0)) return 0;  // also a value that is not a number
  return value >= 65535.0 ? uint16_t{65535} : static_cast<uint16_t>(value);
}

void scan_block(const Survey& survey, uint32_t block, ReturnSink& out) {
  const SurveyBlock& b = survey.plan.blocks()[block];
  const uint32_t target = survey.options.points;
  // A filler line either reaches the target, which ends the loop, or throws below; no line after
  // it is flown.
  for (uint32_t i = b.first_line; i < b.first_line + b.line_count && out.count() < target; ++i) {
    const FlightLine& line = survey.plan.lines()[i];
    const bool filler = i == b.filler_line;
    const double dir = line.direction();
    // A line flying south enters at the tile's northern edge, and the 20 m margin then lies north
    // of it.
    const double entry = dir > 0.0 ? b.y_min : b.y_max;
    const double exit = dir > 0.0 ? b.y_max : b.y_min;
    // A little before and after the tile, for the sway of the aircraft.
    const double t_begin = survey.plan.time_at(line, entry - 20.0 * dir);
    const double t_end = filler ? line.t_last - 1.0 : survey.plan.time_at(line, exit + 20.0 * dir);
    LineScan(survey, b, line, filler, out).run(t_begin, t_end);
    if (filler && out.count() < target) {
      throw std::runtime_error("block " + std::to_string(block + 1) +
                               ": the lines delivered only " + std::to_string(out.count()) +
                               " of " + std::to_string(target) + " returns");
    }
  }
}
