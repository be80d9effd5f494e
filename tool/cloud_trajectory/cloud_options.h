// Options of LAS_Vordix_trajectory from-cloud, one table row each.
#ifndef VORDIX_CLOUD_OPTIONS_H
#define VORDIX_CLOUD_OPTIONS_H

#include <span>

#include "base/option_table.h"
#include "cloud_trajectory/line_rebuild.h"

std::span<const ValueOptionRow<CloudOptions>> cloudOptionTable();

// args[0] is the list file, args[1] the output, the rest options; count of
// them. Ends the run on a word it cannot take.
CloudOptions parseCloudOptions(int count, char** args);

#endif
