#include "run/run_steps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/cpu_count.h"
#include "base/free_space.h"
#include "base/leftovers.h"
#include "base/name_lock.h"
#include "base/output_paths.h"
#include "base/protected_output.h"
#include "base/quiet_console.h"
#include "base/signal_stop.h"
#include "base/temp_files.h"
#include "base/thread_pool.h"
#include "base/version.h"
#include "base/warning.h"
#include "base/warning_groups.h"
#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/gain_report.h"
#include "gain/pair_differences.h"
#include "las/las_input.h"
#include "las/las_units.h"
#include "las/list_file.h"
#include "las/time_coverage.h"
#include "model/exponent_search.h"
#include "model/model_warnings.h"
#include "model/pair_statistics.h"
#include "model/report.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_data.h"
#include "pairing/pair_store.h"
#include "pairing/return_values.h"
#include "qc_page/page_file.h"
#include "raster/file_images.h"
#include "settings/command_line.h"
#include "settings/run_settings.h"
#include "trajectory/scan_angle_check.h"
#include "trajectory/time_scale.h"
#include "trajectory/trajectory.h"
#include "trajectory/trajectory_holes.h"

std::optional<int> startRun(int argc, char** argv, bool shows) {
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
  if (_quietFlag && shows) dropProgressLines();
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

namespace {

// The run's temporary files: per listed file its RAI and return-value file.
std::vector<std::string> temporaryNames() {
  std::vector<std::string> names;
  for (const pairStruct& entry : _pairInfo) {
    names.push_back(entry.RAIName);
    names.push_back(returnValuesName(entry));
  }
  return names;
}

// The list and the trajectory are read before the temporary files are
// written; one of the same name would be overwritten and removed.
void refuseInputNamedLikeTemporary(const char* path, const char* what) {
  std::vector<RunFile> temporaries;
  for (const std::string& name : temporaryNames()) {
    temporaries.push_back({name, "the temporary file " + name});
  }
  if (const RunFile* file = clashingRunFile(path, temporaries)) {
    fail(
        "\nThe %s %s is %s of this run, which the run writes and removes: rename it, or give "
        "the temporary files another folder with -tmp DIR\n",
        what, path, file->role.c_str());
  }
}

// A second run in the same folder would write, read and remove the same
// temporary files: it stops before it touches any of them.
void holdTemporaryNames() {
  const std::vector<HeldName> held = holdNames(temporaryNames());
  if (held.empty()) return;
  std::string names;
  for (size_t k = 0; k < held.size() && k < 3; ++k) names += (k == 0 ? "" : ", ") + held[k].path;
  if (held.size() > 3) names += " and " + std::to_string(held.size() - 3) + " more";
  const std::string holder =
      held.front().holder > 0 ? " (process " + std::to_string(held.front().holder) + ")" : "";
  fail(
      "\nTemporary %s %s %s in use by another run%s: run this one with its own folder for "
      "temporary files (-tmp DIR), or in another folder\n",
      held.size() == 1 ? "file" : "files", names.c_str(), held.size() == 1 ? "is" : "are",
      holder.c_str());
}

// What a run killed outright (kill -9) left under this run's temporary
// names, which this run now holds: the files, and the folders of that naming
// (tmp_RAI_data/ for data/t1.las) once they are empty. A folder made anew
// for this run is removed again at its end.
void removeKilledRunsTemporaries() {
  const std::string root =
      _tempFolder.empty() ? std::string() : _tempFolder + (_tempFolder.back() == '/' ? "" : "/");
  for (const std::string& name : temporaryNames()) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(name.c_str());
    for (const std::string& folder : namingFoldersOf(name, root)) {
      if (::rmdir(folder.c_str()) != 0) break;
    }
  }
  keepTemporaryNamesForStops();
}

// The message the later step would print, with why on the error line.
[[noreturn]] void failExplained(const std::string& text, const std::string& why) {
  std::fputs(text.c_str(), stdout);
  failWithErrorLine(oneLine(text) + ": " + why);
}

}  // namespace

void keepTemporaryNamesForStops() {
  const std::string root =
      _tempFolder.empty() ? std::string() : _tempFolder + (_tempFolder.back() == '/' ? "" : "/");
  holdRunTemporaryNames(temporaryNames(), root);
}

void checkOutputPaths(const char* listName, const char* trajectoryName) {
  const bool outputs = writesOutputs();
  refuseInputNamedLikeTemporary(listName, "list file");
  refuseInputNamedLikeTemporary(trajectoryName, "trajectory");
  holdTemporaryNames();
  removeKilledRunsTemporaries();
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
  // A file that cannot be written stops the run where it is first written;
  // known now, it stops the run now, with that step's message.
  for (const pairStruct& entry : _pairInfo) {
    if (const std::string why = whyNotWritable(entry.RAIName, true); !why.empty()) {
      failExplained(
          formatted("\nFailed to open binary file %s for writing\n", entry.RAIName.c_str()), why);
    }
  }
  for (const pairStruct& entry : _pairInfo) {
    const std::string output = normalizedNameFor(entry.LASName);
    const bool folderMade = !_outputFolder.empty();
    if (const std::string why = whyNotWritable(output, folderMade); outputs && !why.empty()) {
      failExplained(
          formatted("\nCannot open output file %s for writing intensity normalized data\n",
                    output.c_str()),
          why);
    }
  }
}

void checkTrajectoryCoverage() {
  if (_rd.empty() || _pairInfo.empty()) return;
  std::vector<TimeSpan> spans;
  for (const pairStruct& entry : _pairInfo) {
    const std::optional<TimeCoverage> coverage =
        timeCoverage(entry.LASName, _rd.front().T, _rd.back().T);
    if (!coverage || coverage->anyWithin) return;
    spans.push_back(coverage->span);
  }
  pairStruct& first = _pairInfo.front();
  first.timeMin = spans.front().first;
  first.timeMax = spans.front().last;
  LasInput in;
  if (tryOpenLasInput(first.LASName, "%s", in).empty()) {
    warnAboutTimeScale(first.LASName, in.header, first.timeMin, first.timeMax, _rd);
  }
  failWithoutPairs(first);
}

void checkFreeSpace() {
  if (!writesOutputs()) return;
  std::vector<PlannedFile> outputs, temporaries;
  for (const pairStruct& entry : _pairInfo) {
    LasInput in;
    if (!tryOpenLasInput(entry.LASName, "%s", in).empty()) return;
    outputs.push_back({normalizedNameFor(entry.LASName), in.pointsEnd});
    temporaries.push_back({returnValuesName(entry), uint64_t{in.count} * sizeof(ReturnValues)});
  }
  if (const std::string why = shortOfSpace(outputs, temporaries); !why.empty()) {
    fail(
        "\nNot enough free space for the outputs and temporary files of this run (%s): free "
        "some, or write the outputs (-odir DIR) or the temporary files (-tmp DIR) elsewhere\n",
        why.c_str());
  }
}

void checkCoordinateUnits() {
  // Each distinct system and unit with the files that declare it.
  struct Declared {
    LasUnits units;
    std::vector<std::string> files;
  };
  std::vector<Declared> declared;
  bool allDeclared = true;
  for (const pairStruct& entry : _pairInfo) {
    const LasUnits units = unitsOfLasFile(entry.LASName);
    if (units.system.empty()) {
      allDeclared = false;
      continue;
    }
    auto same = [&units](const Declared& d) {
      return d.units.system == units.system && d.units.unit == units.unit;
    };
    auto it = std::find_if(declared.begin(), declared.end(), same);
    if (it == declared.end()) it = declared.insert(declared.end(), {units, {}});
    it->files.push_back(entry.LASName);
  }
  if (declared.size() == 1 && allDeclared) _coordinateUnit = declared.front().units.unit;
  if (declared.size() < 2) return;
  std::string groups;
  for (const Declared& d : declared) {
    groups += (groups.empty() ? "" : "; ") + d.files.front();
    if (d.files.size() > 1) groups += " and " + std::to_string(d.files.size() - 1) + " more";
    groups += " (" + d.units.system + ", " +
              (d.units.unit.empty() ? std::string("unit not told") : d.units.unit) + ")";
  }
  warn(
      "the listed files declare different coordinate systems or units: %s; one model would mix "
      "their distances and ranges: check that every file and the trajectory use one system and "
      "unit",
      groups.c_str());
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

void makeOutputFolder() {
  if (_outputFolder.empty()) return;
  const std::string inside = _outputFolder + (_outputFolder.back() == '/' ? "" : "/") + "x";
  // One that cannot be made shows when the first output is opened.
  createParentFolders(inside);
}

double cpuSecondsSince(std::clock_t start) {
  const std::clock_t end = std::clock();
  return static_cast<double>(end - start) / CLOCKS_PER_SEC;
}

namespace {

// Every line's factor applied, from the tallies of the pass that wrote the
// outputs (summed over the processes).
std::vector<AppliedFactor> appliedFactors() {
  std::vector<AppliedFactor> factors;
  for (const LineTallies::Line& line : lineTallies().lines()) {
    factors.push_back({line.id, lineMedians(line).factor});
  }
  return factors;
}

}  // namespace

int finishRun(double cpuSeconds) {
  printWarningGroups(runWarnings(), warningGroupsNote());
  std::printf("\nElapsed CPU time %.3f seconds\n", cpuSeconds);
  // The outputs are complete; a report that could not be shown still makes
  // the run a failure, so that a caller never takes an unseen model for a
  // success.
  const bool delivered = consoleDelivered();
  // The record, with every warning of the run, says how it ended.
  const std::vector<AppliedFactor> applied = appliedFactors();
  if (const int error =
          completeQcRecord(delivered ? "complete" : "the report did not reach standard output",
                           writesOutputs() ? &applied : nullptr);
      error != 0) {
    std::remove(_qcFileName.c_str());
    failBecause(error, "\nCannot open QC file %s for writing\n", _qcFileName.c_str());
  }
  _pairInfo.clear();
  return delivered ? 0 : -1;
}
