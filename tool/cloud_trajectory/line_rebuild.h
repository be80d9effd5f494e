// One flight line's trajectory from its returns: the beams of its pulses
// with two or more returns where there are enough, else its scan angles.
#ifndef VORDIX_LINE_REBUILD_H
#define VORDIX_LINE_REBUILD_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cloud_trajectory/pulse_lines.h"
#include "settings/record_types.h"

struct CloudOptions {
  double rate = 10;          // trajectory records per second
  double window = 1.0;       // seconds of beams solved together
  size_t minPulses = 30;     // beams a window needs
  double knotSpacing = 4.0;  // seconds between the knots of the track's curve
};

enum class LineMethod { kPulses, kScanAngles, kNone };

struct LineResult {
  uint16_t source = 0;
  double firstTime = 0, lastTime = 0;
  size_t pulses = 0;  // beams of pulses with two or more returns
  size_t windowsSolved = 0, windows = 0;
  LineMethod method = LineMethod::kNone;
  double medianResidual = 0;  // metres (beams) or degrees (scan angles)
  int sign = 1;               // scan angles: the sign convention that fitted
  std::vector<refDataStruct> records;
};

// The track of the line at the times k / rate from just before its first
// return to just after its last.
LineResult rebuildLine(uint16_t source, const LineReturns& line, const CloudOptions& o);

// The same by one method only (kPulses: the beams, even where the scan
// angles would be taken; kScanAngles: the scan angles); kNone chooses as
// rebuildLine does.
LineResult rebuildLineBy(uint16_t source, const LineReturns& line, const CloudOptions& o,
                         LineMethod only);

#endif
