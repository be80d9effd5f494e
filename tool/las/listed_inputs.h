// The files a list brings to a run as inputs, for the protection of the
// run's outputs (refuseUnsafeOutput): the list itself and every listed file.
#ifndef VORDIX_LISTED_INPUTS_H
#define VORDIX_LISTED_INPUTS_H

#include <string>
#include <vector>

#include "base/output_paths.h"

// Reads and validates the list (readValidatedList), refuses a file listed
// twice, and returns the list (as listRole) and the listed files.
std::vector<RunFile> readListAsInputs(const char* listName, const std::string& listRole);

#endif
