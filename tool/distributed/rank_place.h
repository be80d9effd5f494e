// The run plan's place as the ranks of an MPI job (distributed_run.h): the
// first process is rank 0, and every step forwards to the distributed run.
#ifndef VORDIX_RANK_PLACE_H
#define VORDIX_RANK_PLACE_H

#include <functional>

#include "run/run_plan.h"

namespace distributed {

class RankPlace final : public RunPlace {
 public:
  bool first() const override;
  void fitToPlace() override;
  void gatherFileImages() override;
  void onFirst(const std::function<void()>& step) override;
  void everywhere(const std::function<void()>& step) override;
  void forEachHeldFile(const char* done, const FileTask& task, const FileTask& undo) override;
  void shareTableAndTrajectory() override;
  void shareFileFigures() override;
  void foldAcrossHolders() override;
  void gatherGainPairs() override;
  void shareGainModel() override;
  double sumOverProcesses(double value) override;
  int finish(int status) override;
};

}  // namespace distributed

#endif
