// SBET positions (WGS 84 latitude, longitude, ellipsoidal height) carried
// into a target coordinate system through PROJ.
#ifndef VORDIX_SBET_PROJECTION_H
#define VORDIX_SBET_PROJECTION_H

#include <string>
#include <vector>

#include "sbet/sbet_file.h"
#include "settings/record_types.h"

struct ProjectedTrajectory {
  std::vector<refDataStruct> records;
  std::string targetName;  // PROJ's name of the target system
  std::string heights;     // what the Z column holds, for the report
  // The target has a vertical system, but PROJ left the heights as they were.
  bool verticalRequestedButMissing = false;
};

// Transforms positions into the CRS given by definition (anything PROJ takes).
// Ends the run with a message when PROJ does not take the definition, the
// target is geographic (angles are no coordinates for ranges), or a position
// cannot be transformed.
ProjectedTrajectory projectSbet(const std::vector<SbetPosition>& positions,
                                const std::string& definition);

#endif
