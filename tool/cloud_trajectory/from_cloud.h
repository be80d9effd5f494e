// LAS_Vordix_trajectory from-cloud LIST OUTPUT [-rate HZ] [-window S]
//     [-min-pulses N]
#ifndef VORDIX_FROM_CLOUD_H
#define VORDIX_FROM_CLOUD_H

#include <vector>

#include "settings/record_types.h"

// args[0] is the list file, args[1] the output, the rest options; count of
// them. Returns the exit status; failures end the process.
int runFromCloud(int count, char** args);

// LAS_Vordix refuses a trajectory whose heights are all one (a column of no
// range tells of a file that is no trajectory). A track of constant height
// placed by scan angles is one: its last record is raised by 0.1 mm, the
// least the text shows, far below what the scan angles tell of the height.
void keepHeightsApart(std::vector<refDataStruct>& records);

#endif
