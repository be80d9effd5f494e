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
  // The definition names a vertical system PROJ did not take as part of the
  // target (one nested where it does not belong).
  bool verticalIgnored = false;
};

// Transforms positions into the CRS given by definition (anything PROJ takes).
// A PROJ string needs no +type=crs. Ends the run with a message when PROJ
// does not take the definition, the target is not projected (or compound of
// a projected one: angles and geocentric coordinates are no coordinates of
// LAS_Vordix), or a position cannot be transformed. Heights are given in the
// unit of the target's horizontal axes.
ProjectedTrajectory projectSbet(const std::vector<SbetPosition>& positions,
                                const std::string& definition);

#endif
