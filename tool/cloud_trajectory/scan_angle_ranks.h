// Scan angles as some writers store them: 90 + the angle (0 to 180 instead
// of -90 to 90), or with values no angle from the vertical can have.
#ifndef VORDIX_SCAN_ANGLE_RANKS_H
#define VORDIX_SCAN_ANGLE_RANKS_H

#include <cstdint>
#include <vector>

#include "cloud_trajectory/pulse_lines.h"

// What was found in a line's scan angles.
enum class ScanAngleFix { kNone, kOffsetOf90, kOutsideDropped };

// Angles of samples beyond ±90 degrees that are all from 0 to 180 are taken
// as 90 + the angle and have 90 taken off; other angles beyond ±90 are
// dropped. Returns what was done.
ScanAngleFix fixScanAngles(std::vector<ScanSample>& samples);

// The same on a line's samples, with a warning naming the line when
// anything was done.
void fixScanAnglesOfLine(uint16_t source, LineReturns& line);

#endif
