/*
 * Checks a file's span of GPS times twice and only warns, never stopping the run. The first check
 * holds the span against the time scale announced in the header, the second against the
 * trajectory's own span. They are independent, so one file can draw both warnings.
 */
#include "trajectory/time_scale.h"

#include "base/warning.h"

void warnAboutTimeScale(const std::string& lasName, const LAS12Header& header, double timeMin,
                        double timeMax, const std::vector<refDataStruct>& rd) {
  // The negated form also returns when either bound is not a number.
  if (!(timeMin <= timeMax)) return;
  const char* name = lasName.c_str();
  // The time-scale bit exists from LAS 1.2 on.
  if (header.VersionMajor == 1 && header.VersionMinor >= 2) {
    // Both ends must lie within the week: times from 604,000 to 605,000 do not count as week
    // seconds.
    const bool weekSeconds = timeMin >= 0 && timeMax <= kSecondsPerWeek;
    if ((header.GlobalEncoding & 1) != 0 && weekSeconds) {
      warn(
          "%s: the header announces adjusted standard GPS time (GlobalEncoding bit 0 set), but the "
          "returns' GPS times (%.6f to %.6f) look like GPS week seconds (0 to 604,800); check "
          "which time scale the file and the trajectory use",
          name, timeMin, timeMax);
    } else if ((header.GlobalEncoding & 1) == 0 && !weekSeconds) {
      warn(
          "%s: the header announces GPS week time (GlobalEncoding bit 0 clear), but the returns' "
          "GPS times (%.6f to %.6f) lie outside a week's 0 to 604,800 s and look like adjusted "
          "standard GPS time; check which time scale the file and the trajectory use",
          name, timeMin, timeMax);
    }
  }
  // The trajectory must be sorted by time, since its first and last records stand for its
  // extremes. The end test uses >= because a return exactly at the last trajectory time belongs to
  // no interval and cannot be placed.
  if (!rd.empty() && (timeMax < rd.front().T || timeMin >= rd.back().T)) {
    warn(
        "%s: the returns' GPS times (%.6f to %.6f) do not overlap the trajectory's (%.6f to %.6f) "
        "at all: no return can be placed; check that both use one GPS time scale and that the "
        "trajectory belongs to this survey",
        name, timeMin, timeMax, rd.front().T, rd.back().T);
  }
}
