#include "distributed/gain_sharing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/console.h"
#include "distributed/distributed_run.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "gain/gain_fit.h"
#include "pairing/gain_pairs.h"
#include "settings/run_settings.h"

namespace distributed {
namespace {

constexpr int kTagGainPairs = 4;

// Rank 0's store of every pair, from the first step of the gathering to
// the second.
std::optional<GainPairs> gathered;

// The returns per line, then per class, summed on rank 0.
void sumReturns(GainPairs& mine) {
  std::vector<uint64_t> counts(65536 + kReturnClasses, 0);
  if (!mine.lineReturns.empty())
    std::copy(mine.lineReturns.begin(), mine.lineReturns.end(), counts.begin());
  std::copy(mine.classReturns.begin(), mine.classReturns.end(), counts.begin() + 65536);
  MPI_Reduce(job().rank == 0 ? MPI_IN_PLACE : counts.data(), counts.data(),
             static_cast<int>(counts.size()), MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
  if (job().rank != 0) return;
  GainPairs& all = *gathered;
  for (size_t line = 0; line < 65536; ++line) {
    if (counts[line] != 0) all.addLineReturns(static_cast<uint16_t>(line), counts[line]);
  }
  std::copy(counts.begin() + 65536, counts.end(), all.classReturns.begin());
}

void sendPairs(const GainPairs& mine) {
  const std::vector<uint32_t>& table = mine.linePairs();
  const uint64_t entries = table.size();
  sendBytes(&entries, sizeof entries, 0, kTagGainPairs);
  sendBytes(table.data(), entries * sizeof(uint32_t), 0, kTagGainPairs);
  for (size_t f = 0; f + 1 < mine.fileStart.size(); ++f) {
    const uint64_t first = mine.fileStart[f];
    const uint64_t n = mine.fileStart[f + 1] - first;
    sendBytes(&n, sizeof n, 0, kTagGainPairs);
    sendBytes(mine.terms.data() + first, n * sizeof(GainTerm), 0, kTagGainPairs);
    sendBytes(mine.levels.data() + first, n * sizeof(PairLevels), 0, kTagGainPairs);
  }
}

// Rank 0: the pairs of every file in list order, each from its holder, in
// the room made for them.
void receivePairs(const GainPairs& mine) {
  const Job& job = distributed::job();
  std::vector<std::vector<uint32_t>> tables(static_cast<size_t>(job.size));
  tables[0] = mine.linePairs();
  for (int rank = 1; rank < job.size; ++rank) {
    uint64_t entries = 0;
    receiveBytes(&entries, sizeof entries, rank, kTagGainPairs);
    std::vector<uint32_t>& table = tables[static_cast<size_t>(rank)];
    table.resize(entries);
    receiveBytes(table.data(), entries * sizeof(uint32_t), rank, kTagGainPairs);
  }
  GainPairs& all = *gathered;
  size_t ownFile = 0;
  for (size_t file = 0; file < job.owner.size(); ++file) {
    const int holder = job.owner[file];
    const uint64_t first = all.size();
    uint64_t n = 0;
    if (holder == 0) {
      n = mine.fileStart[ownFile + 1] - mine.fileStart[ownFile];
    } else {
      receiveBytes(&n, sizeof n, holder, kTagGainPairs);
    }
    if (n > all.terms.capacity() - first) {
      failLine("\nGain model pairs of another rank are damaged");
    }
    all.terms.resize(first + n);
    all.levels.resize(first + n);
    if (holder == 0) {
      const uint64_t from = mine.fileStart[ownFile++];
      std::copy(mine.terms.begin() + static_cast<ptrdiff_t>(from),
                mine.terms.begin() + static_cast<ptrdiff_t>(from + n),
                all.terms.begin() + static_cast<ptrdiff_t>(first));
      std::copy(mine.levels.begin() + static_cast<ptrdiff_t>(from),
                mine.levels.begin() + static_cast<ptrdiff_t>(from + n),
                all.levels.begin() + static_cast<ptrdiff_t>(first));
    } else {
      receiveBytes(all.terms.data() + first, n * sizeof(GainTerm), holder, kTagGainPairs);
      receiveBytes(all.levels.data() + first, n * sizeof(PairLevels), holder, kTagGainPairs);
    }
    all.adoptFile(first, tables[static_cast<size_t>(holder)]);
  }
}

}  // namespace

void gatherGainPairs() {
  if (!gainPairsKept()) return;
  rankZeroStep([] {
    uint64_t total = 0;
    for (const pairStruct& entry : _pairInfo) total += entry.nPairs;
    gathered.emplace(gainPairs().rangeExponent());
    gathered->reserve(total);
  });
  everyRankStep([] {
    GainPairs& mine = gainPairs();
    if (job().rank == 0) {
      sumReturns(mine);
      receivePairs(mine);
      mine = std::move(*gathered);
      gathered.reset();
    } else {
      sumReturns(mine);
      sendPairs(mine);
      releaseGainPairs();
    }
  });
}

void shareGainModel() {
  if (!_fitGainsFlag) return;
  everyRankStep([] {
    GainModel model = gainModel();
    MPI_Bcast(&model.rangeExponent, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(&model.incidenceExponent, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    MPI_Bcast(model.classGains.data(), kReturnClasses, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    broadcastVector(model.lineGainById);
    if (job().rank != 0) setGainModel(std::move(model));
  });
}

}  // namespace distributed
