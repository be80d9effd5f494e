/*
 * Holds the options of from-sbet as a table and fills SbetOptions from the words of a call. Each
 * row joins an option's word and help text to a function that checks and stores its value. A row
 * sees only its own value, so parseSbetOptions tests the rules between two options after the scan.
 */
#include "sbet/sbet_options.h"

#include <cmath>
#include <string>

#include "base/console.h"
#include "base/option_value.h"

namespace {

using Row = ValueOptionRow<SbetOptions>;

// The -crs, -like and -cut rows store the pointer they are given, not a copy, so the argument text
// must outlive the SbetOptions.
const Row kRows[] = {
    {{.word = "-crs",
      .value = "CRS",
      .help = "the coordinate system of the output, as PROJ reads it (EPSG:25832, a WKT)",
      .oneOfRequired = true},
     [](SbetOptions& o, const char*, const char* value) { o.crs = value; }},
    {{.word = "-like",
      .value = "FILE.las",
      .help = "the coordinate system of the output: that of this LAS file",
      .oneOfRequired = true},
     [](SbetOptions& o, const char*, const char* value) { o.like = value; }},
    {{.word = "-rate",
      .value = "HZ",
      .help = "records per second of the output (default: every SBET record)"},
     [](SbetOptions& o, const char* option, const char* value) {
       o.rate = positiveOptionValue(option, value);
     }},
    {{.word = "-cut",
      .value = "LIST",
      .help = "keep only the span of GPS time of the returns of the LAS files listed in LIST"},
     [](SbetOptions& o, const char*, const char* value) { o.cut = value; }},
    {{.word = "-time",
      .value = "week|adjusted",
      .help = "the time scale of the output: GPS week seconds as in the SBET, or adjusted "
              "standard GPS time (default: that of the -cut or -like files' GPS times)"},
     [](SbetOptions& o, const char*, const char* value) {
       // A std::string makes the comparisons below compare text; two char pointers would compare
       // addresses.
       const std::string word = value;
       if (word != "week" && word != "adjusted") {
         fail("\nThe value of -time must be week or adjusted (%s)\n", value);
       }
       o.time = word == "week" ? SbetOptions::Time::kWeek : SbetOptions::Time::kAdjusted;
     }},
    {{.word = "-week",
      .value = "N",
      .help = "the GPS week of the SBET's week seconds, 0 to 9999, for adjusted standard GPS "
              "time (default: inferred from the GPS times of the -cut or -like files)"},
     [](SbetOptions& o, const char* option, const char* value) {
       const double week = positiveOptionValue(option, value);
       // The value arrives as a double, so 2200.5 is refused here because its floor is 2200. What
       // passes converts to int exactly.
       if (week != std::floor(week) || week > 9999) {
         fail("\nThe value of -week must be a whole number from 1 to 9999 (%s)\n", value);
       }
       o.week = static_cast<int>(week);
     }},
};

}  // namespace

std::span<const ValueOptionRow<SbetOptions>> sbetOptionTable() { return kRows; }

SbetOptions parseSbetOptions(int count, char** args) {
  if (count < 2) failLine("\nfrom-sbet needs an SBET file and an output file");
  SbetOptions o;
  o.sbet = args[0];
  o.output = args[1];
  // The scan starts at index 2, behind the two file names taken above.
  scanValueOptions(sbetOptionTable(), "from-sbet", 2, count, args, o);
  // Both sides are equal when both options are given or neither is, so one test refuses both
  // cases.
  if ((o.crs != nullptr) == (o.like != nullptr)) {
    failLine("\nfrom-sbet needs the target coordinate system: either -crs CRS or -like FILE.las");
  }
  // week stays -1 unless -week was given. The test waits for the end of the scan because -time and
  // -week may come in either order.
  if (o.time == SbetOptions::Time::kWeek && o.week >= 0) {
    failLine("\nfrom-sbet takes -week only for adjusted standard GPS time, not with -time week");
  }
  return o;
}
