/*
 * Lets the run plan drive an MPI job through the RunPlace interface. The methods keep no state of
 * their own: they pass steps, tasks and values on to the functions of the distributed run, whose
 * results go back unchanged.
 */
#include "distributed/rank_place.h"

#include "distributed/distributed_run.h"
#include "distributed/gain_sharing.h"
#include "distributed/image_sharing.h"
#include "distributed/sharing.h"
#include "pairing/gain_pairs.h"

namespace distributed {

bool RankPlace::first() const { return onRankZero(); }

// The QC page's pair figures come from every pair, gathered on rank 0 with
// the gain model's.
void RankPlace::fitToPlace() { keepGainPairsForPage(true); }

void RankPlace::onFirst(const std::function<void()>& step) { rankZeroStep(step); }

void RankPlace::everywhere(const std::function<void()>& step) { everyRankStep(step); }

// The prefix is needed: inside the class the bare name finds this method first, which would call
// itself without end. The same holds below wherever method and function share a name.
void RankPlace::forEachHeldFile(const char* done, const FileTask& task, const FileTask& undo) {
  distributed::forEachHeldFile(done, task, undo);
}

void RankPlace::shareTableAndTrajectory() { distributed::shareTableAndTrajectory(); }

void RankPlace::shareFileFigures() { distributed::shareFileFigures(); }

void RankPlace::foldAcrossHolders() { foldAcrossRanks(); }

void RankPlace::gatherGainPairs() { distributed::gatherGainPairs(); }

void RankPlace::gatherFileImages() { distributed::gatherFileImages(); }

void RankPlace::shareGainModel() { distributed::shareGainModel(); }

double RankPlace::sumOverProcesses(double value) { return sumOverRanks(value); }

int RankPlace::finish(int status) { return distributed::finish(status); }

}  // namespace distributed
