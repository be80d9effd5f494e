#include "distributed/rank_place.h"

#include <cstring>

#include "base/console.h"
#include "distributed/distributed_run.h"
#include "distributed/gain_sharing.h"
#include "distributed/sharing.h"

namespace distributed {

bool RankPlace::first() const { return onRankZero(); }

// The QC page needs every file's images in one process: refused until they
// are gathered.
void RankPlace::refuseOptions(int argc, char** argv) const {
  for (int k = 1; k < argc; ++k) {
    for (const char* option : {"-html"}) {
      if (std::strcmp(argv[k], option) == 0) {
        fail("\nOption %s is not available in LAS_Vordix_mpi; run LAS_Vordix for it\n", option);
      }
    }
  }
}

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
