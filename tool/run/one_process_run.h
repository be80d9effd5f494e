// The whole run in one process, as LAS_Vordix takes it.
#ifndef VORDIX_ONE_PROCESS_RUN_H
#define VORDIX_ONE_PROCESS_RUN_H

#include <functional>

// Where a run stands when it calls its observer.
enum class RunPhase { kLoaded, kPaired, kModelled, kWritten };

// Takes every step of the run and returns its exit status; observer, when
// given, is called once the trajectory is loaded, once the files are
// paired, once the model is reported and once the outputs are written
// (benchmarks time the steps with it).
int runInOneProcess(int argc, char** argv, const std::function<void(RunPhase)>& observer = {});

#endif
