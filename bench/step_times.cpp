// Step timing: takes the run exactly as LAS_Vordix does and prints on
// standard error the wall time of the pairing, of the model (mean range,
// exponent search, gain model, report) and of the write step, with the write
// step's rate in returns a second.
//
//   step_times LIST TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME [options]
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "las/las_input.h"
#include "run/one_process_run.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point at[4];
  uint64_t returns = 0;
  const int status = runInOneProcess(argc, argv, [&](RunPhase phase) {
    if (phase == RunPhase::kLoaded) {
      for (const pairStruct& entry : _pairInfo) {
        returns += openLasInput(entry.LASName, "\nFailed to open file %s for reading\n").count;
      }
    }
    at[static_cast<int>(phase)] = Clock::now();
  });
  auto seconds = [&at](RunPhase from, RunPhase to) {
    return std::chrono::duration<double>(at[static_cast<int>(to)] - at[static_cast<int>(from)])
        .count();
  };
  std::fprintf(stderr, "step_times: pairing %.3f s\n",
               seconds(RunPhase::kLoaded, RunPhase::kPaired));
  std::fprintf(stderr, "step_times: model %.3f s\n",
               seconds(RunPhase::kPaired, RunPhase::kModelled));
  if (writesOutputs()) {
    const double write = seconds(RunPhase::kModelled, RunPhase::kWritten);
    std::fprintf(stderr, "step_times: write %.3f s, %llu returns, %.2f M returns/s\n", write,
                 static_cast<unsigned long long>(returns), returns / write / 1e6);
  }
  return status;
}
