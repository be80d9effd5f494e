/*
 * Moves a trajectory's times from GPS week seconds to adjusted standard GPS time, so that they
 * share one scale with the LAS returns. convertSbetTimes first decides whether to convert at all,
 * then takes the week it was given or has inferGpsWeek find it from the LAS span, and rewrites the
 * times through adjustedGpsTime. inferGpsWeek uses the same formula, so the overlap it measures is
 * the one the converted positions get.
 */
#include "sbet/sbet_time_scale.h"

#include <algorithm>
#include <cmath>

#include "base/console.h"
#include "trajectory/time_scale.h"

namespace {

// GPS time of adjusted standard GPS time 0.
constexpr double kAdjustedOffset = 1e9;

}  // namespace

bool inWeekSeconds(double first, double last) {
  // A flight over the week's end keeps counting past it.
  return first >= 0 && first < kSecondsPerWeek && last < kSecondsPerWeek + 86400 && first <= last;
}

double adjustedGpsTime(int week, double weekSeconds) {
  // The large whole number is reduced before the fraction comes in, so the sum rounds at the
  // smaller magnitude: week 2300 and 1000.25 s give 391,040,000 + 1000.25 = 391,041,000.25.
  return (static_cast<double>(week) * kSecondsPerWeek - kAdjustedOffset) + weekSeconds;
}

std::optional<int> inferGpsWeek(double sbetFirst, double sbetLast, double lasFirst,
                                double lasLast) {
  if (!std::isfinite(lasFirst) || !std::isfinite(lasLast) || lasFirst > lasLast) return {};
  const double guess = std::floor((lasFirst + kAdjustedOffset) / kSecondsPerWeek);
  // Tested before the casts below, since casting a double beyond int's range is undefined.
  if (!(guess >= 1 && guess <= 9999)) return {};
  std::optional<int> best;
  double widest = -1;
  // The neighbours matter at a week's end: returns from 391,040,100 to 391,040,900 give guess
  // 2300, but an SBET of 604,000 to 606,000 s overlaps them only in week 2299 (391,039,200 to
  // 391,041,200).
  for (int week = static_cast<int>(guess) - 1; week <= static_cast<int>(guess) + 1; ++week) {
    const double first = adjustedGpsTime(week, sbetFirst);
    const double last = adjustedGpsTime(week, sbetLast);
    const double overlap = std::min(last, lasLast) - std::max(first, lasFirst);
    if (overlap >= 0 && overlap > widest) {
      widest = overlap;
      best = week;
    }
  }
  return best;
}

std::string convertSbetTimes(std::vector<SbetPosition>& positions, int forced, int week,
                             const LasTimes& las) {
  // positions must not be empty: front and back are read unchecked.
  const double first = positions.front().time, last = positions.back().time;
  const bool lasKnown = las.first <= las.last;
  const bool lasInWeekSeconds = lasKnown && inWeekSeconds(las.first, las.last);
  const bool wanted =
      forced == 2 || (forced == 0 && (week >= 0 || (lasKnown && !lasInWeekSeconds)));
  // Times outside the week-second range stay as they are even with forced 2, so converted times
  // are not shifted twice.
  if (!wanted || !inWeekSeconds(first, last)) return {};
  std::string how = "-week";
  if (week < 0) {
    if (!lasKnown) {
      fail(
          "\nThe GPS week of the SBET's week seconds (%.6f to %.6f) cannot be inferred without "
          "the GPS times of LAS files: give it with -week N, or name the LAS files with -cut "
          "LIST\n",
          first, last);
    }
    const std::optional<int> inferred = inferGpsWeek(first, last, las.first, las.last);
    if (!inferred) {
      fail(
          "\nThe SBET's GPS week seconds (%.6f to %.6f) fall in no GPS week of %s (adjusted "
          "standard GPS time %.6f to %.6f), so its week cannot be inferred: give the week with "
          "-week N if the SBET belongs to these returns, or keep week seconds with -time week\n",
          first, last, las.source.c_str(), las.first, las.last);
    }
    week = *inferred;
    how = "inferred from the GPS times of " + las.source;
  }
  for (SbetPosition& p : positions) p.time = adjustedGpsTime(week, p.time);
  return formatted("GPS week seconds to adjusted standard GPS time, week %d (%s)", week,
                   how.c_str());
}
