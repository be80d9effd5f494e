// Whether a rebuilt track is one an aircraft can fly along a survey line.
// The limits are ratios, so that they hold in metres and in feet alike:
//   - ground speed at most the sensor's height above the returns each second
//     (survey flights: 0.05 to 0.25);
//   - ground speed within 25 % of its median along the line;
//   - acceleration at most a tenth of the median speed per second (8 m/s²
//     at 80 m/s);
//   - climb or descent at most 0.3 times the ground speed (17 degrees);
//   - median residual at most 2 % of the height above the returns for a
//     track from beams (an angle of 1.1 degrees), 3 degrees for one from
//     scan angles.
#ifndef VORDIX_TRACK_PLAUSIBILITY_H
#define VORDIX_TRACK_PLAUSIBILITY_H

#include <string>

#include "cloud_trajectory/line_rebuild.h"

// Empty when the track of r (over the returns of line) keeps every limit,
// else the figure it breaks first, with the limit ("ground speed 75.0 to
// 105.0 units/s, more than 25 % from its median 90.0").
std::string implausibility(const LineResult& r, const LineReturns& line);

#endif
