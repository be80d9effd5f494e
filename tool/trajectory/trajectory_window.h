// The part of the trajectory that the returns of some files can use: a
// process that places the returns of a few files of a long survey keeps only
// their stretch of the trajectory instead of all of it.
#ifndef VORDIX_TRAJECTORY_WINDOW_H
#define VORDIX_TRAJECTORY_WINDOW_H

#include <vector>

#include "las/time_span.h"
#include "settings/record_types.h"

// The records of rd (in time order) that a return whose time lies in one of
// spans is placed between: for each span, every record from the last one at
// or before its start to the first one after its end. The first and the last
// record are always kept, so that the trajectory's span and which times lie
// outside it stay as they are. For any such time, the two records around it
// are the same as in rd, next to each other; in rd's order.
std::vector<refDataStruct> trajectoryWindow(const std::vector<refDataStruct>& rd,
                                            const std::vector<TimeSpan>& spans);

#endif
