#include "distributed/distributed_run.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "base/signal_stop.h"
#include "base/warning_groups.h"
#include "distributed/chain_fold.h"
#include "distributed/console_capture.h"
#include "distributed/file_tasks.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "distributed/stop_protocol.h"
#include "model/list_order_fold.h"
#include "pairing/pair_memory.h"

namespace distributed {
namespace {

// The pass over the held files under way, and the fold across the ranks:
// the exit handler finishes their part of the exchange.
FileTasks* activeTasks = nullptr;
ChainFold chain;

// A process that ends in the middle of a step finishes the step's part of
// the exchange as failed, so that the others stop too instead of waiting.
void onExit() {
  Job& job = distributed::job();
  switch (job.phase) {
    case Phase::Stopped:
      return;
    case Phase::RankZero: {
      int ok = 0;
      MPI_Request request;
      MPI_Ibcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
      waitFor(&request);
      break;
    }
    case Phase::EveryRank:
      chain.abandon();
      shareOutcome(true);
      break;
    case Phase::Files:
      activeTasks->failCurrent();
      break;
    case Phase::Between:
      // Not within a step: the others cannot learn of it.
      MPI_Abort(MPI_COMM_WORLD, 255);
      return;
  }
  stopHere();
}

}  // namespace

void start(int* argc, char*** argv) {
  Job& job = distributed::job();
  // Before MPI starts its threads, so that none of them takes the signals;
  // a rank whose launcher is gone stops as if cancelled.
  stopOnSignals();
  const pid_t launcher = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != launcher) ::raise(SIGTERM);
  int provided = 0;
  MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &job.rank);
  MPI_Comm_size(MPI_COMM_WORLD, &job.size);
  job.capture = std::make_unique<ConsoleCapture>(stdout, STDOUT_FILENO);
  job.warnings = std::make_unique<ConsoleCapture>(stderr, STDERR_FILENO);
  if (job.rank != 0) {
    // Rank 0 alone says that the job was stopped.
    announceSignalStop(false);
    job.capture->begin();
    job.warnings->begin();
  } else {
    // Rank 0 shows every rank's warnings in list order, repeated kinds told
    // once as a single process tells them (FileTasks relays them).
    groupRepeatedWarnings(true);
  }
  std::atexit(onExit);
  // Ranks that share a machine share its memory for the pairs.
  MPI_Comm node;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, job.rank, MPI_INFO_NULL, &node);
  int onNode = 1;
  MPI_Comm_size(node, &onNode);
  MPI_Comm_free(&node);
  // At least a byte each: a share of 0 would restore the whole default.
  if (onNode > 1) {
    setMaxInMemoryPairBytes(
        std::max<uint64_t>(1, maxInMemoryPairBytes() / static_cast<uint64_t>(onNode)));
  }
}

bool onRankZero() { return job().rank == 0; }

void rankZeroStep(const std::function<void()>& step) {
  Job& job = distributed::job();
  job.phase = Phase::RankZero;
  if (job.rank == 0) step();
  job.phase = Phase::Between;
  int ok = 1;
  MPI_Request request;
  MPI_Ibcast(&ok, 1, MPI_INT, 0, MPI_COMM_WORLD, &request);
  waitFor(&request);
  if (ok == 0) stopJob();
}

void everyRankStep(const std::function<void()>& step) {
  Job& job = distributed::job();
  job.phase = Phase::EveryRank;
  if (job.rank != 0) {
    job.capture->take();
    job.warnings->take();
  } else {
    // Held until the step's outcome is known: should another rank fail on
    // a file listed earlier, its message is shown rather than this one's.
    std::fflush(stdout);
    std::fflush(stderr);
    job.capture->begin();
    job.warnings->begin();
  }
  step();
  job.phase = Phase::Between;
  if (!shareOutcome(false)) stopJob();
}

void forEachHeldFile(const char* done, const std::function<void(uint16_t)>& task,
                     const std::function<void(uint16_t)>& undo) {
  Job& job = distributed::job();
  FileTasks tasks(done, task);
  activeTasks = &tasks;
  // Undone on a stop: the files completed so far, however the pass ends.
  if (undo) {
    job.undo.push_back([&tasks, undo] {
      for (const uint16_t file : tasks.completed) undo(file);
    });
  }
  job.phase = Phase::Files;
  const bool ok = tasks.run();
  job.phase = Phase::Between;
  activeTasks = nullptr;
  if (undo) {
    job.undo.back() = [files = tasks.completed, undo] {
      for (const uint16_t file : files) undo(file);
    };
  }
  if (!ok) stopJob();
}

void foldAcrossRanks() {
  setListOrderFold([](int count, double* sums, const FileFold& fold) { chain(count, sums, fold); });
}

double sumOverRanks(double value) {
  // Gathered and added in rank order: the same sum on every run.
  std::vector<double> values(static_cast<size_t>(job().size));
  MPI_Request request;
  MPI_Iallgather(&value, 1, MPI_DOUBLE, values.data(), 1, MPI_DOUBLE, MPI_COMM_WORLD, &request);
  waitFor(&request);
  double sum = 0;
  for (const double v : values) sum += v;
  return sum;
}

int finish(int status) {
  Job& job = distributed::job();
  job.phase = Phase::Stopped;
  std::fflush(stdout);
  if (job.capture->capturing()) job.capture->end();
  if (job.warnings->capturing()) job.warnings->end();
  // Finalizing waits for every rank, spinning: the ranks meet first at a
  // barrier that sleeps while it waits.
  barrier();
  MPI_Finalize();
  return status;
}

}  // namespace distributed
