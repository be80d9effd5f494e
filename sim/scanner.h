// The scanner: fires pulses along each flight line, finds where they hit the canopy and
// the ground, and gives every return the intensity of the range model
//     I = K * reflectance / cos(angle) * range^(-exponent)
// with range and angle measured exactly as the normaliser measures them, so that
// cos(angle) * (range / mean range)^exponent * I is the same for two returns from one spot.
#ifndef SIM_SCANNER_H
#define SIM_SCANNER_H

#include <cstdint>
#include <vector>

#include "flight_plan.h"
#include "ground_model.h"
#include "las_writer.h"
#include "return_sink.h"
#include "sim_random.h"
#include "survey_options.h"
#include "trajectory.h"

// Range (whole metres) and off-nadir angle (degrees) of a return seen from the sensor.
// The survey's angle response at an angle in degrees (1 without one).
double angle_response(const std::vector<double>& factors, double degrees);

struct RangeAngle {
  uint16_t range = 0;
  float angle = 0.0f;
};

// The normaliser's geometry: range rounded to whole units, single-precision angle from the
// vertical, 0 when the return is within sqrt(0.1) horizontally of the sensor.
RangeAngle normaliser_range_angle(const Vec3& sensor, double x, double y, double z);

class IntensityModel {
 public:
  // Typical intensity at the reference range and reflectance, before the cosine.
  static constexpr double kReferenceIntensity = 1200.0;
  static constexpr double kReferenceRange = 1200.0;
  static constexpr double kReferenceReflectance = 0.3;

  IntensityModel(double exponent, double noise);

  // Rounded and clipped into [0, 65535]; multiplicative normal noise when noise > 0;
  // gain is the receiver gain of the line.
  uint16_t intensity(double reflectance, RangeAngle geometry, Random& rng, double gain = 1.0) const;

 private:
  double noise_;
  std::vector<double> range_factor_;  // (range / reference)^-exponent for every 16-bit range
};

struct Survey {
  const SurveyOptions& options;
  const GroundModel& ground;
  const FlightPlan& plan;
  const Trajectory& trajectory;
  const IntensityModel& model;
};

// Flies the lines of one block and writes exactly options.points returns of its tile.
// Throws std::runtime_error if the lines cannot deliver them.
void scan_block(const Survey& survey, uint32_t block, ReturnSink& out);

#endif
