// The whole run in one process, as LAS_Vordix takes it.
#ifndef VORDIX_ONE_PROCESS_RUN_H
#define VORDIX_ONE_PROCESS_RUN_H

#include <functional>

#include "run/run_plan.h"

// The run plan's place as one process: each step taken once, every file
// held here, nothing to share.
class OneProcess final : public RunPlace {
 public:
  bool first() const override { return true; }
  void fitToPlace() override {}
  void onFirst(const std::function<void()>& step) override { step(); }
  void everywhere(const std::function<void()>& step) override { step(); }
  void forEachHeldFile(const char* done, const FileTask& task, const FileTask& undo) override;
  void shareTableAndTrajectory() override {}
  void shareFileFigures() override {}
  void foldAcrossHolders() override {}
  void gatherGainPairs() override {}
  void shareGainModel() override {}
  void gatherFileImages() override {}
  double sumOverProcesses(double value) override { return value; }
  int finish(int status) override { return status; }
};

// Takes every step of the run in this process and returns its exit status;
// observer as for runPlan.
int runInOneProcess(int argc, char** argv, const std::function<void(RunPhase)>& observer = {});

#endif
