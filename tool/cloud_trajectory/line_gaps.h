// Flight lines cut where their returns stop for far longer than the
// rebuilding's window: one PointSourceID can hold several passes (0 on
// every return of many exports, or an ID used again), and one track through
// all of them would be a straight line through none.
#ifndef VORDIX_LINE_GAPS_H
#define VORDIX_LINE_GAPS_H

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "cloud_trajectory/pulse_lines.h"

// The shortest gap that cuts a line: 10 windows, and at least 10 s (a turn
// between two passes takes a minute or more; a line has returns every
// fraction of a second).
double gapThatCuts(double window);

// The lines, each cut at every gap of at least gap seconds between the
// returns of successive seconds, in order of source and time. A line that
// was cut gets a warning naming its gaps.
std::vector<std::pair<uint16_t, LineReturns>> cutAtGaps(std::map<uint16_t, LineReturns> lines,
                                                        double gap);

#endif
