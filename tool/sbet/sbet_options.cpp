#include "sbet/sbet_options.h"

#include "base/console.h"
#include "base/option_value.h"

namespace {

using Row = ValueOptionRow<SbetOptions>;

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
};

}  // namespace

std::span<const ValueOptionRow<SbetOptions>> sbetOptionTable() { return kRows; }

SbetOptions parseSbetOptions(int count, char** args) {
  if (count < 2) failLine("\nfrom-sbet needs an SBET file and an output file");
  SbetOptions o;
  o.sbet = args[0];
  o.output = args[1];
  scanValueOptions(sbetOptionTable(), "from-sbet", 2, count, args, o);
  if ((o.crs != nullptr) == (o.like != nullptr)) {
    failLine("\nfrom-sbet needs the target coordinate system: either -crs CRS or -like FILE.las");
  }
  return o;
}
