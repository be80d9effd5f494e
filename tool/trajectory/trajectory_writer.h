// Writing a trajectory as the text LAS_Vordix reads: one "X Y Z T" line per
// record, positions to 0.1 mm, times to the microsecond.
#ifndef VORDIX_TRAJECTORY_WRITER_H
#define VORDIX_TRAJECTORY_WRITER_H

#include <string>
#include <vector>

#include "settings/record_types.h"

// Writes records to name through a new file of a unique name, renamed once
// complete (ReplacingOutput), so that a failed or stopped run leaves no file
// of that name. Ends the run on failure, with the system's reason.
void writeTrajectoryText(const std::string& name, const std::vector<refDataStruct>& records);

#endif
