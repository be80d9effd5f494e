// GPS time scales: GPS week seconds (0 to 604,800, restarting every week)
// against adjusted standard GPS time (GPS time - 10^9, the LAS convention
// since 1.2, flagged by bit 0 of GlobalEncoding). Returns and trajectory
// must share one; a mismatch places no return, or places them wrongly.
#ifndef VORDIX_TIME_SCALE_H
#define VORDIX_TIME_SCALE_H

#include <string>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "settings/run_settings.h"

// Seconds in a GPS week: the range of GPS week time.
constexpr double kSecondsPerWeek = 604800.0;

// Warns when the GPS times of lasName (timeMin to timeMax; none when
// timeMin > timeMax) contradict the time scale its header announces, and
// when they do not overlap the trajectory rd at all.
void warnAboutTimeScale(const std::string& lasName, const LAS12Header& header, double timeMin,
                        double timeMax, const std::vector<refDataStruct>& rd);

#endif
