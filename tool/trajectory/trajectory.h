// Trajectory loading: counting pass, range checks and ordering by time.
#ifndef VORDIX_TRAJECTORY_H
#define VORDIX_TRAJECTORY_H

#include <cstdio>
#include <vector>

#include "settings/run_settings.h"

// Counts complete groups of four words into _refDataRecords; stops the run
// when the file holds none.
void countTrajectoryRecords(std::FILE* fref, const char* refdatafile);

// Reads _refDataRecords records from fref into _rd (which must hold that
// many), checks that X, Y, Z and T each vary, sets _refTimeMin/_refTimeMax,
// prints the summary and returns the records in ascending time order.
std::vector<refDataStruct> sort_reference_data_by_time(std::FILE* fref, const char* refdatafile);

#endif
