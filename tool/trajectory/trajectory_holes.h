// Returns placed across a hole in the trajectory: their sensor position is
// interpolated between two records so far apart that the aircraft may have
// turned, climbed or left between them (a flight line missing from the
// trajectory, a logger that stopped).
#ifndef VORDIX_TRAJECTORY_HOLES_H
#define VORDIX_TRAJECTORY_HOLES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/run_settings.h"

// Two trajectory records more than this many seconds apart leave a hole:
// max(1 s, 20 x the median interval between consecutive records).
double trajectoryHoleThreshold(const std::vector<refDataStruct>& rd);

// The threshold of the run's trajectory _rd. keepRunHoleThreshold computes
// it once the trajectory is loaded or received, so that the files do not
// each sort its intervals again; until then, and after
// forgetRunHoleThreshold, every call computes it from _rd.
void keepRunHoleThreshold();
void forgetRunHoleThreshold();
double runHoleThreshold();

// Returns placed across holes, and the widest such hole (interval k of the
// trajectory runs from record k - 1 to record k).
struct HoleTally {
  uint64_t returns = 0;
  size_t widest = 0;  // 0: none
  double widestSeconds = 0;

  // Notes a return placed in interval k of rd, wider than threshold or not.
  void note(const std::vector<refDataStruct>& rd, size_t k, double threshold) {
    const double seconds = rd[k].T - rd[k - 1].T;
    if (!(seconds > threshold)) return;
    ++returns;
    if (seconds > widestSeconds) {
      widestSeconds = seconds;
      widest = k;
    }
  }
  void add(const HoleTally& other);
};

// Warns, for lasName, of the returns placed across holes of rd, if any.
void warnAboutHoles(const std::string& lasName, const std::vector<refDataStruct>& rd,
                    const HoleTally& tally, double threshold);

#endif
