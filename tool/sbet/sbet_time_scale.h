// The SBET's GPS week seconds carried to adjusted standard GPS time (GPS
// time - 10^9), the scale of LAS 1.4 files and of most LAS files of the last
// years, so that a trajectory from an SBET meets the returns it is made for.
#ifndef VORDIX_SBET_TIME_SCALE_H
#define VORDIX_SBET_TIME_SCALE_H

#include <optional>
#include <string>
#include <vector>

#include "sbet/sbet_file.h"

// True when times first to last are GPS week seconds: from 0 to 604,800,
// or past it by less than a day (a flight over the week's end).
bool inWeekSeconds(double first, double last);

// Adjusted standard GPS time of weekSeconds into GPS week week.
double adjustedGpsTime(int week, double weekSeconds);

// The GPS week into which week seconds sbetFirst..sbetLast must be put for
// them to overlap the adjusted standard GPS times lasFirst..lasLast: the
// week of the returns, or one next to it for an SBET that begins before or
// ends after a week's end; the one with the widest overlap. None when no
// week gives any overlap (the SBET is of another day or survey).
std::optional<int> inferGpsWeek(double sbetFirst, double sbetLast, double lasFirst, double lasLast);

// The LAS files' GPS times against which the SBET is put: their span and
// where it came from ("the returns in LIST").
struct LasTimes {
  double first = 0, last = -1;  // first > last: no times known
  std::string source;
};

// What from-sbet does with the SBET's times. forced: -time (0 as the LAS
// files, 1 week, 2 adjusted); week: -week or -1. Converts positions in
// place when called for, and returns the line for standard output (empty
// when the times stay as they are). Ends the run, with the remedy, when the
// conversion is called for and the week is neither given nor inferred.
std::string convertSbetTimes(std::vector<SbetPosition>& positions, int forced, int week,
                             const LasTimes& las);

#endif
