#include "run/run_steps.h"

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/leftovers.h"
#include "base/output_paths.h"
#include "base/protected_output.h"
#include "base/signal_stop.h"
#include "base/cpu_count.h"
#include "base/thread_pool.h"
#include "base/version.h"
#include "base/warning.h"
#include "gain/gain_checks.h"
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
#include "pairing/return_values.h"
#include "raster/file_images.h"
#include "settings/command_line.h"
#include "settings/run_settings.h"
#include "trajectory/scan_angle_check.h"
#include "trajectory/trajectory.h"
#include "trajectory/trajectory_holes.h"

std::optional<int> startRun(int argc, char** argv) {
  guardConsole();
  stopOnSignals();
  failOnUncaughtExceptions();
  switch (informationRequest(argc, argv)) {
    case InformationRequest::kHelp:
      usage();
      return 0;
    case InformationRequest::kVersion: {
      // The program's own name: LAS_Vordix or LAS_Vordix_mpi.
      const std::string program = argv[0];
      std::printf("%s %s\n", program.substr(program.rfind('/') + 1).c_str(), vordixVersion());
      return 0;
    }
    case InformationRequest::kNone:
      break;
  }
  findOptionalArgs(argc, argv);
  if (argc <= 1) {
    credits();
    usage();
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", argumentCountProblem(argc, argv).c_str());
    return -1;
  }
  if (argc != _optionalArgs + 7) {
    credits();
    std::printf("\nMissing or excessive number of arguments\n\n");
    usage();
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", argumentCountProblem(argc, argv).c_str());
    return -1;
  }
  credits();
  // The run goes on as specified; should it fail, the error line says why.
  setErrorHint(misplacedOptionHint(argc, argv));
  checkOptionValues();
  if (_threadCount == 0) {
    _threadCount = static_cast<uint32_t>(threadsFromEnvironment(defaultThreads()));
  }
  startRunThreads(_threadCount);
  return std::nullopt;
}

void checkArguments(char** argv) {
  for (int k = 3; k <= 6; ++k) {
    const ErrorOnExit explained("Invalid argument value (" + std::string(argv[k]) +
                                "): " + positionalName(k) + " (argument " + std::to_string(k) +
                                ") must be a number such as 1, 0.5 or 3600");
    check_numeric_argument(argv[k]);
  }
  checkArgs(argv);
}

void readFileList(const char* listName) {
  readValidatedList(listName);
  checkListedNames();
}

void loadTrajectory(const char* trajectoryName) {
  File trajectory(std::fopen(trajectoryName, "r"), &std::fclose);
  if (!trajectory)
    fail("\nCannot open ASCII file with reference data %s for reading\n", trajectoryName);
  std::printf("\n... Loading reference data ...\r");
  _rd = sort_reference_data_by_time(trajectory.get(), trajectoryName);
  keepRunHoleThreshold();
  checkTrajectoryAgainstScanAngles(_rd);
}

namespace {

// What a killed run left of the files this run writes goes first.
void removeLeftoversOfKilledRuns(bool outputs) {
  std::vector<std::string> names;
  if (outputs) {
    for (const pairStruct& entry : _pairInfo) names.push_back(normalizedNameFor(entry.LASName));
  }
  if (!_htmlFileName.empty()) names.push_back(_htmlFileName);
  for (const std::string& name : names) {
    for (const std::string& path : removeLeftoversOf(name)) {
      warn("removed %s, an incomplete copy of %s left by a run that was killed", path.c_str(),
           name.c_str());
    }
  }
}

}  // namespace

std::vector<RunFile> filesOfRun(const char* listName, const char* trajectoryName) {
  std::vector<RunFile> files = {{listName, "the list file"}, {trajectoryName, "the trajectory"}};
  for (const pairStruct& entry : _pairInfo) {
    files.push_back({entry.LASName, "the listed input " + entry.LASName});
    files.push_back({entry.RAIName, "the temporary file " + entry.RAIName});
    files.push_back({returnValuesName(entry), "the temporary file " + returnValuesName(entry)});
    if (writesOutputs()) {
      const std::string output = normalizedNameFor(entry.LASName);
      files.push_back({output, "the output " + output});
    }
  }
  return files;
}

void checkOutputPaths(const char* listName, const char* trajectoryName) {
  const bool outputs = writesOutputs();
  removeLeftoversOfKilledRuns(outputs);
  if (!_qcFileName.empty()) {
    refuseClashingOutputPath(_qcFileName, "-qc", filesOfRun(listName, trajectoryName));
    if (const std::string why = whyNotWritable(_qcFileName); !why.empty()) {
      fail("\nCannot write QC file %s: %s\n", _qcFileName.c_str(), why.c_str());
    }
    if (const std::string why = whyNotReplaceable(_qcFileName); !why.empty()) {
      fail("\nCannot write QC file %s: %s\n", _qcFileName.c_str(), why.c_str());
    }
  }
  // What the specified run stops on later keeps its stop there; the user
  // hears of it now, before the long work.
  for (const pairStruct& entry : _pairInfo) {
    if (const std::string why = whyNotWritable(entry.RAIName, true); !why.empty()) {
      warn("%s cannot be written (%s): the run will stop when it pairs %s", entry.RAIName.c_str(),
           why.c_str(), entry.LASName.c_str());
    }
    const std::string output = normalizedNameFor(entry.LASName);
    if (const std::string why = whyNotWritable(output); outputs && !why.empty()) {
      warn("%s cannot be written (%s): the run will stop there, after the pairing and the report",
           output.c_str(), why.c_str());
    }
  }
}

// Batched whether the pairs are in memory or spilled: one pass over them
// serves three or four exponents.
void computeSpreads(bool batched) {
  cmpPreNormIntensityVar();
  calcRangeFactor(kExponentLow, 2.0, kExponentHigh, batched);
  // A QC page without the gain pairs takes its pair differences from here.
  if (imagesWanted() && !gainPairsKept()) computeHeldPairFigures();
  releasePairs();
}

void computeGainModel() {
  fitGains();
  computeSeamFigures();
  checkRunGainModel();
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
