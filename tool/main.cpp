// LAS_Vordix: estimates, from returns of overlapping passes, how return
// intensity depends on range, and writes range-normalised copies of the LAS
// files. The run is one fixed sequence of steps; any failure ends it.
#include <cstdio>
#include <ctime>
#include <new>

#include "KELDARO_LiDAR.h"
#include "command_line.h"
#include "console.h"
#include "exponent_search.h"
#include "las_input.h"
#include "list_file.h"
#include "normalize_writer.h"
#include "pair_data.h"
#include "pair_statistics.h"
#include "report.h"
#include "run_settings.h"
#include "trajectory.h"

int main(int argc, char** argv) {
  guardConsole();
  findOptionalArgs(argc, argv);
  if (argc <= 1) {
    credits();
    usage();
    return -1;
  }
  if (argc != _optionalArgs + 7) {
    credits();
    std::printf("\nMissing or excessive number of arguments\n\n");
    usage();
    return -1;
  }
  credits();
  const std::clock_t start = std::clock();

  for (int k = 3; k <= 6; ++k) check_numeric_argument(argv[k]);
  checkArgs(argv);

  const char* listName = argv[1];
  File list(std::fopen(listName, "r"), &std::fclose);
  if (!list) fail("\nCannot open input ASCII file %s for reading\n", listName);
  countListedFiles(list.get(), listName);
  std::rewind(list.get());
  init_pairInfo(list.get());
  std::rewind(list.get());
  check_las_4_GPSTime(list.get());
  list.reset();
  checkListedNames();

  const char* trajectoryName = argv[2];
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
  trajectory.reset();

  for (uint16_t index = 0; index < _fileCount; ++index) pairDataToFile(index);

  cmpMeanRange();
  cmpPreNormIntensityVar();
  calcRangeFactor(0.01, 2.0, 4.0);
  releasePairs();

  delete_tmp_RAI_files();
  pairReport();
  if (_skipNormalizationFlag == -1) normalizeIntensity();

  _pairInfo.clear();
  const std::clock_t end = std::clock();
  std::printf("\nElapsed CPU time %.3f seconds\n",
              static_cast<double>(end - start) / CLOCKS_PER_SEC);
  // The outputs are complete; a report that could not be shown still makes
  // the run a failure, so that a caller never takes an unseen model for a
  // success.
  if (!consoleDelivered()) return -1;
  return 0;
}
