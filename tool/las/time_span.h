// The span of the GPS times of a LAS file's records, read ahead of the
// pairing without ending the run: a file that cannot be read is left to the
// step that reads it for good, which stops the run with its own message.
#ifndef VORDIX_TIME_SPAN_H
#define VORDIX_TIME_SPAN_H

#include <limits>
#include <optional>
#include <string>

// Earliest and latest GPS time of a file's records (times that are not
// numbers left out); first > last for a file without timed records.
struct TimeSpan {
  double first = std::numeric_limits<double>::infinity();
  double last = -std::numeric_limits<double>::infinity();
};

// The span of every record of the LAS file name, or none when the file
// cannot be opened or read whole.
std::optional<TimeSpan> readTimeSpan(const std::string& name);

#endif
