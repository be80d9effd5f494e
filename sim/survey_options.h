// Command line of simulate_survey.
#ifndef SIM_SURVEY_OPTIONS_H
#define SIM_SURVEY_OPTIONS_H

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/option_table.h"

// How the returns are cut into files: one per block, per flight line, or per square tile.
enum class SurveyLayout : uint8_t { blocks, strips, tiles };

struct SurveyOptions {
  uint32_t points = 100000;  // returns per LAS file
  uint32_t files = 2;        // LAS files, one survey block each
  uint32_t passes = 3;       // flight lines per block
  uint64_t seed = 1;
  double exponent = 1.0;  // true range exponent of the intensities
  double noise = 0.0;     // relative standard deviation of the intensity noise
  // Receiver gain of each flight line: line s (PointSourceID, from 1) records
  // line_gains[(s - 1) % size] times the model's intensity; empty: all 1.
  std::vector<double> line_gains;
  // Angle response: the factor at 0, 5, 10, ... degrees off nadir, log factor
  // linear between them and flat beyond the last; empty: 1 at every angle.
  std::vector<double> angle_response;
  uint8_t format = 1;             // LAS point data format: 1, 3, 6 or 7
  uint8_t version_minor = 2;      // LAS 1.0 to 1.4
  uint32_t gap = 0;               // bytes between the public header and the first point
  uint8_t extra_bytes = 0;        // extra bytes per record, with their VLR (LAS 1.3, 1.4)
  uint32_t evlr_bytes = 0;        // payload of one extended VLR after the points (LAS 1.4)
  double time_offset = 0.0;       // added to every GPS time
  double density = 2.0;           // returns per square metre of one pass at 1200 m
  double trajectory_rate = 50.0;  // trajectory records per second
  std::string out_dir = ".";
  std::string prefix = "survey";
  SurveyLayout layout = SurveyLayout::blocks;
  uint32_t tile = 0;  // side of a square tile in metres (--layout tiles); 0: not given
  // Both returns of a two-return pulse on the line from the sensor to the
  // ground return (a beam a trajectory can be rebuilt from).
  bool beam_returns = false;
  bool help = false;
};

// A malformed or out-of-range option; what() says which.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of the simulator: its word, value and help, and its check,
// which stores the value (empty for a flag) or throws UsageError.
struct SurveyOptionRow {
  OptionText text;
  void (*take)(SurveyOptions& options, std::string_view option, std::string_view value);
};
std::span<const SurveyOptionRow> survey_option_table();

// Reads "--name value" or "--name=value" options. Throws UsageError.
SurveyOptions parse_survey_options(int argc, const char* const* argv);

// The usage text, one option per row of the table.
const char* survey_usage();

#endif
