// LAS_Vordix: estimates, from returns of overlapping passes, how return
// intensity depends on range, and writes range-normalised copies of the LAS
// files. The run is one fixed sequence of steps; any failure ends it.
#include <cstdint>
#include <ctime>

#include "model_warnings.h"
#include "pair_data.h"
#include "run_settings.h"
#include "run_steps.h"

int main(int argc, char** argv) {
  if (!startRun(argc, argv)) return -1;
  const std::clock_t start = std::clock();
  checkArguments(argv);
  readFileList(argv[1]);
  loadTrajectory(argv[2]);

  for (uint16_t index = 0; index < _fileCount; ++index) pairDataToFile(index);

  computeModel();
  computeGainModel();
  reportModel();
  reportGainModel();
  warnAboutModel();
  writeOutputs();
  return finishRun(start);
}
