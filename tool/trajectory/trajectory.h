// Trajectory loading: one reading pass, range checks and ordering by time.
#ifndef VORDIX_TRAJECTORY_H
#define VORDIX_TRAJECTORY_H

#include <cstdio>
#include <vector>

#include "settings/run_settings.h"

// Reads the records of fref from its position on, in one pass, into _rd and
// their count into _refDataRecords (ending the run when there is none or a
// value is not a finite number), checks that X, Y, Z and T each vary, sets _refTimeMin/_refTimeMax,
// prints the summary and returns the records in ascending time order.
std::vector<refDataStruct> sort_reference_data_by_time(std::FILE* fref, const char* refdatafile);

#endif
