/*
 * Holds the table of from-cloud's value options and the parser that applies it to the command
 * line. Each row pairs an option's word and help with a function that converts the text, checks
 * its bounds and stores it in CloudOptions; options not given keep that struct's defaults.
 */
#include "cloud_trajectory/cloud_options.h"

#include <cmath>

#include "base/console.h"
#include "base/option_value.h"

namespace {

using Row = ValueOptionRow<CloudOptions>;

// Bounds that keep the output and the work of a long line in reason.
const Row kRows[] = {
    {{.word = "-rate",
      .value = "HZ",
      .help = "records per second of the output, up to 1000 (default 10)"},
     [](CloudOptions& o, const char* option, const char* text) {
       o.rate = positiveOptionValue(option, text);
       if (o.rate > 1000) fail("\nThe value of -rate must be at most 1000 (%s)\n", text);
     }},
    {{.word = "-window",
      .value = "S",
      .help = "seconds of beams solved together, 0.05 to 60 (default 1)"},
     [](CloudOptions& o, const char* option, const char* text) {
       o.window = positiveOptionValue(option, text);
       if (o.window < 0.05 || o.window > 60) {
         fail("\nThe value of -window must be from 0.05 to 60 seconds (%s)\n", text);
       }
     }},
    {{.word = "-min-pulses",
      .value = "N",
      .help = "pulses of two or more returns a window needs, 6 to 1000000 (default 30)"},
     [](CloudOptions& o, const char* option, const char* text) {
       const double value = positiveOptionValue(option, text);
       // The floor test refuses fractions such as 30.5, and the bounds are checked while the value
       // is still a double, so the cast below is exact.
       if (value != std::floor(value) || value < 6 || value > 1e6) {
         fail("\nThe value of -min-pulses must be a whole number from 6 to 1000000 (%s)\n", text);
       }
       o.minPulses = static_cast<size_t>(value);
     }},
};

}  // namespace

std::span<const ValueOptionRow<CloudOptions>> cloudOptionTable() { return kRows; }

CloudOptions parseCloudOptions(int count, char** args) {
  // The two file names are required and come first, which is why the scan for options starts at
  // index 2.
  if (count < 2) failLine("\nfrom-cloud needs a list file and an output file");
  CloudOptions o;
  scanValueOptions(cloudOptionTable(), "from-cloud", 2, count, args, o);
  return o;
}
