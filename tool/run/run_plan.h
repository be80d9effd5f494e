// The one sequence of a run's steps, written against where they take place.
// LAS_Vordix takes it in one process (one_process_run.h); LAS_Vordix_mpi
// spreads it over the ranks of an MPI job. A new way to run is a new
// RunPlace, never a new copy of the sequence.
#ifndef VORDIX_RUN_PLAN_H
#define VORDIX_RUN_PLAN_H

#include <cstdint>
#include <functional>

// Where the steps of a run take place. A step that fails ends its process
// through fail(); a place with several processes stops all of them then.
class RunPlace {
 public:
  using FileTask = std::function<void(uint16_t)>;

  virtual ~RunPlace() = default;

  // True in the process that prints the report.
  virtual bool first() const = 0;
  // Fits the run's working state to this place, once the options are read.
  virtual void fitToPlace() = 0;
  // The first process takes the step alone; any others wait for its outcome.
  virtual void onFirst(const std::function<void()>& step) = 0;
  // Every process takes the step.
  virtual void everywhere(const std::function<void()>& step) = 0;
  // task for each file held here, in list order; should the run stop
  // later, undo for each file whose task completed. done names what
  // happened to a file ("paired", "written").
  virtual void forEachHeldFile(const char* done, const FileTask& task,
                               const FileTask& undo = {}) = 0;
  // The first process's LAS file table and trajectory reach every process,
  // and each file gets its holder.
  virtual void shareTableAndTrajectory() = 0;
  // Every process learns every file's nPairs and meanRange.
  virtual void shareFileFigures() = 0;
  // Sums over the files fold in list order across the processes from here
  // on (list_order_fold.h).
  virtual void foldAcrossHolders() = 0;
  // With -gains or -qc: the pairs kept for the gain model (gain_pairs.h),
  // every file's in list order, in the first process's store.
  virtual void gatherGainPairs() = 0;
  // With -gains: the first process's gain model reaches every process.
  virtual void shareGainModel() = 0;
  // With -html: every file's images in the first process; with -html or
  // -qc, the lines' tallies summed over the processes there.
  virtual void gatherFileImages() = 0;
  // The sum of value over the processes, in every process (one process:
  // value itself).
  virtual double sumOverProcesses(double value) = 0;
  // Ends the place and returns the run's exit status.
  virtual int finish(int status) = 0;
};

// Where a run stands when it calls its observer.
enum class RunPhase { kLoaded, kPaired, kModelled, kWritten };

// Takes every step of the run at place and returns its exit status;
// observer, when given, is called once the trajectory is loaded, once the
// files are paired, once the model is reported and once the outputs are
// written (benchmarks time the steps with it).
int runPlan(int argc, char** argv, RunPlace& place,
            const std::function<void(RunPhase)>& observer = {});

#endif
