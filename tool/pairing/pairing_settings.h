// The run's settings and trajectory as the pairing of one file takes them:
// values, filled by the pairing step from the run's settings.
#ifndef VORDIX_PAIRING_SETTINGS_H
#define VORDIX_PAIRING_SETTINGS_H

#include <vector>

#include "settings/record_types.h"

// How the grid index holds its cells (grid_index.h): by the density of the
// file's records over the grid, or one way for tests and benchmarks.
enum class CellIndexChoice { kByDensity, kDense, kSparse };

struct PairingSettings {
  double cellSize = 0;      // side of a grid cell
  double maxDistance = 0;   // a pair's members lie at most this far apart in 3D
  double minTimeApart = 0;  // and their GPS times differ by more than this
  double maxTimeApart = 0;  // and by less than this
  const std::vector<refDataStruct>* trajectory = nullptr;  // sorted by time
  // Placed returns whose trajectory records lie further apart are counted
  // as lying in a hole.
  double holeThreshold = 0;
  CellIndexChoice cellIndex = CellIndexChoice::kByDensity;
};

#endif
