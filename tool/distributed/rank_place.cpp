#include "distributed/rank_place.h"

#include "distributed/distributed_run.h"
#include "distributed/gain_sharing.h"
#include "distributed/sharing.h"

namespace distributed {

bool RankPlace::first() const { return onRankZero(); }

void RankPlace::onFirst(const std::function<void()>& step) { rankZeroStep(step); }

void RankPlace::everywhere(const std::function<void()>& step) { everyRankStep(step); }

void RankPlace::forEachHeldFile(const char* done, const FileTask& task, const FileTask& undo) {
  distributed::forEachHeldFile(done, task, undo);
}

void RankPlace::shareTableAndTrajectory() { distributed::shareTableAndTrajectory(); }

void RankPlace::shareFileFigures() { distributed::shareFileFigures(); }

void RankPlace::foldAcrossHolders() { foldAcrossRanks(); }

void RankPlace::gatherGainPairs() { distributed::gatherGainPairs(); }

void RankPlace::shareGainModel() { distributed::shareGainModel(); }

double RankPlace::sumOverProcesses(double value) { return sumOverRanks(value); }

int RankPlace::finish(int status) { return distributed::finish(status); }

}  // namespace distributed
