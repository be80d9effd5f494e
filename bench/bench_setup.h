// Set-up shared by the pairing benchmarks, whose arguments are
//   TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME FILE.las [FILE.las ...]
#ifndef VORDIX_BENCH_SETUP_H
#define VORDIX_BENCH_SETUP_H

#include <cstdio>
#include <cstdlib>

#include "run/run_steps.h"
#include "settings/run_settings.h"

// Takes the four thresholds as the run does and loads the trajectory by the
// run's own step (its messages still reach the console); standard output is
// then silenced, so the pairing's progress lines do not. False, after the
// usage line, when arguments are missing.
inline bool setUpPairingBench(int argc, char** argv, const char* name) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME FILE.las ...\n",
                 name);
    return false;
  }
  _maxPairDist = std::atof(argv[2]);
  _resolution = std::atof(argv[3]);
  _minTimeBWSwaths = std::atof(argv[4]);
  _maxTimeBWSwaths = std::atof(argv[5]);
  loadTrajectory(argv[1]);
  return std::freopen("/dev/null", "w", stdout) != nullptr;
}

#endif
