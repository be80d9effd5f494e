#include "run/run_steps.h"

#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/signal_stop.h"
#include "gain/gain_fit.h"
#include "gain/gain_report.h"
#include "gain/pair_differences.h"
#include "las/las_input.h"
#include "las/list_file.h"
#include "model/exponent_search.h"
#include "model/model_warnings.h"
#include "model/pair_statistics.h"
#include "model/report.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_store.h"
#include "settings/command_line.h"
#include "settings/run_settings.h"
#include "trajectory/trajectory.h"
#include "trajectory/trajectory_holes.h"

bool startRun(int argc, char** argv) {
  guardConsole();
  stopOnSignals();
  failOnUncaughtExceptions();
  findOptionalArgs(argc, argv);
  if (argc <= 1) {
    credits();
    usage();
    return false;
  }
  if (argc != _optionalArgs + 7) {
    credits();
    std::printf("\nMissing or excessive number of arguments\n\n");
    usage();
    return false;
  }
  credits();
  return true;
}

void checkArguments(char** argv) {
  for (int k = 3; k <= 6; ++k) check_numeric_argument(argv[k]);
  checkArgs(argv);
}

void readFileList(const char* listName) {
  File list(std::fopen(listName, "r"), &std::fclose);
  if (!list) fail("\nCannot open input ASCII file %s for reading\n", listName);
  countListedFiles(list.get(), listName);
  std::rewind(list.get());
  init_pairInfo(list.get());
  std::rewind(list.get());
  check_las_4_GPSTime(list.get());
  list.reset();
  checkListedNames();
}

void loadTrajectory(const char* trajectoryName) {
  File trajectory(std::fopen(trajectoryName, "r"), &std::fclose);
  if (!trajectory)
    fail("\nCannot open ASCII file with reference data %s for reading\n", trajectoryName);
  std::printf("\n... Loading reference data ...\r");
  countTrajectoryRecords(trajectory.get(), trajectoryName);
  std::rewind(trajectory.get());
  try {
    _rd.resize(_refDataRecords);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for reference data");
  }
  _rd = sort_reference_data_by_time(trajectory.get(), trajectoryName);
  keepRunHoleThreshold();
}

// Batched whether the pairs are held in memory or re-read from the RAI
// files: one pass over them serves three or four exponents.
void computeSpreads(bool batched) {
  cmpPreNormIntensityVar();
  calcRangeFactor(kExponentLow, 2.0, kExponentHigh, batched);
  releasePairs();
}

void computeGainModel() {
  fitGains();
  computeSeamFigures();
}

void reportModel() {
  delete_tmp_RAI_files();
  pairReport();
}

void reportGainModel() {
  reportGains();
  releaseGainPairs();
}

void reportElsewhere() {
  delete_tmp_RAI_files();
  releaseGainPairs();
}

bool writesOutputs() { return _skipNormalizationFlag == -1; }

double cpuSecondsSince(std::clock_t start) {
  const std::clock_t end = std::clock();
  return static_cast<double>(end - start) / CLOCKS_PER_SEC;
}

int finishRun(double cpuSeconds) {
  _pairInfo.clear();
  std::printf("\nElapsed CPU time %.3f seconds\n", cpuSeconds);
  // The outputs are complete; a report that could not be shown still makes
  // the run a failure, so that a caller never takes an unseen model for a
  // success.
  return consoleDelivered() ? 0 : -1;
}
