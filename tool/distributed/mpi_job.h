// The state of this process's part in an MPI job: its rank, what it is in
// the middle of, its captured console and what to undo should the job stop.
// One per process; the exit handler of the distributed run reads it.
#ifndef VORDIX_MPI_JOB_H
#define VORDIX_MPI_JOB_H

#include <functional>
#include <memory>
#include <vector>

#include "distributed/console_capture.h"

namespace distributed {

constexpr int kTagResult = 1;   // a file's outcome, text and warnings, to rank 0
constexpr int kTagChain = 2;    // running sums, to the holder of the next file
constexpr int kTagMessage = 3;  // a failed step's text and warnings, to rank 0

// What the exit handler must finish for the others when this process ends
// in the middle of a step.
enum class Phase { Between, RankZero, EveryRank, Files, Stopped };

struct Job {
  int rank = 0;
  int size = 1;
  Phase phase = Phase::Between;
  std::unique_ptr<ConsoleCapture> capture;   // standard output
  std::unique_ptr<ConsoleCapture> warnings;  // standard error
  std::vector<int> owner;                    // per listed file: its rank
  std::vector<std::function<void()>> undo;   // on a stop
};

// This process's part.
Job& job();

}  // namespace distributed

#endif
