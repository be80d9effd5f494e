#include "run/one_process_run.h"

#include <cstdint>
#include <ctime>

#include "model/model_warnings.h"
#include "pairing/pair_data.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

int runInOneProcess(int argc, char** argv, const std::function<void(RunPhase)>& observer) {
  auto reached = [&observer](RunPhase phase) {
    if (observer) observer(phase);
  };
  if (!startRun(argc, argv)) return -1;
  const std::clock_t start = std::clock();
  checkArguments(argv);
  readFileList(argv[1]);
  loadTrajectory(argv[2]);
  reached(RunPhase::kLoaded);

  for (uint16_t index = 0; index < _fileCount; ++index) pairDataToFile(index);
  reached(RunPhase::kPaired);

  computeModel();
  computeGainModel();
  reportModel();
  reportGainModel();
  warnAboutModel();
  reached(RunPhase::kModelled);
  writeOutputs();
  reached(RunPhase::kWritten);
  return finishRun(start);
}
