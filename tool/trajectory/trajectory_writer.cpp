/*
 * Formats each record into a fixed buffer and passes it to a replacing output, whose commit
 * decides success.
 */
#include "trajectory/trajectory_writer.h"

#include <cstdio>

#include "base/console.h"
#include "base/replacing_output.h"

void writeTrajectoryText(const std::string& name, const std::vector<refDataStruct>& records) {
  ReplacingOutput output(name);
  char line[160];
  for (const refDataStruct& r : records) {
    const int n = std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.6f\n", r.X, r.Y, r.Z, r.T);
    // snprintf returns the length the full line needs, so 160 or more means it was cut, as huge
    // coordinates would cause.
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
      fail("\nFailed to write trajectory file %s\n", name.c_str());
    }
    output.write({line, static_cast<size_t>(n)});
    if (output.error() != 0) break;
  }
  if (const int error = output.commit(); error != 0) {
    failBecause(error, "\nFailed to write trajectory file %s\n", name.c_str());
  }
}
