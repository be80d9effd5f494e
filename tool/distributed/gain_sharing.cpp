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
    sendBytes(mine.angles.data() + first, n * sizeof(PairAngles), 0, kTagGainPairs);
    const uint64_t from = mine.firstReturnStart[f];
    const uint64_t returns = mine.firstReturnStart[f + 1] - from;
    sendBytes(&returns, sizeof returns, 0, kTagGainPairs);
    sendBytes(mine.firstReturns.data() + from, returns * sizeof(FirstReturn), 0, kTagGainPairs);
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
    all.angles.resize(first + n);
    if (holder == 0) {
      const auto from = static_cast<ptrdiff_t>(mine.fileStart[ownFile]);
      const auto to = from + static_cast<ptrdiff_t>(n);
      const auto at = static_cast<ptrdiff_t>(first);
      std::copy(mine.terms.begin() + from, mine.terms.begin() + to, all.terms.begin() + at);
      std::copy(mine.levels.begin() + from, mine.levels.begin() + to, all.levels.begin() + at);
      std::copy(mine.angles.begin() + from, mine.angles.begin() + to, all.angles.begin() + at);
      const auto returnsFrom = static_cast<ptrdiff_t>(mine.firstReturnStart[ownFile]);
      const auto returnsTo = static_cast<ptrdiff_t>(mine.firstReturnStart[ownFile + 1]);
      all.firstReturns.insert(all.firstReturns.end(), mine.firstReturns.begin() + returnsFrom,
                              mine.firstReturns.begin() + returnsTo);
      ++ownFile;
    } else {
      receiveBytes(all.terms.data() + first, n * sizeof(GainTerm), holder, kTagGainPairs);
      receiveBytes(all.levels.data() + first, n * sizeof(PairLevels), holder, kTagGainPairs);
      receiveBytes(all.angles.data() + first, n * sizeof(PairAngles), holder, kTagGainPairs);
      uint64_t returns = 0;
      receiveBytes(&returns, sizeof returns, holder, kTagGainPairs);
      if (returns > (uint64_t{1} << 40)) failLine("\nGain model pairs of another rank are damaged");
      const size_t start = all.firstReturns.size();
      all.firstReturns.resize(start + returns);
      receiveBytes(all.firstReturns.data() + start, returns * sizeof(FirstReturn), holder,
                   kTagGainPairs);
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
    broadcast(&model.rangeExponent, 1, MPI_DOUBLE);
    uint8_t curve = model.incidenceForm == IncidenceForm::kCurve ? 1 : 0;
    broadcast(&curve, 1, MPI_UINT8_T);
    model.incidenceForm = curve != 0 ? IncidenceForm::kCurve : IncidenceForm::kCosine;
    broadcast(&model.incidenceExponent, 1, MPI_DOUBLE);
    // The writer reads the knots' angles and factors.
    std::vector<double> knots;
    for (const AngleKnot& knot : model.angleCurve)
      knots.insert(knots.end(), {knot.angle, knot.factor});
    broadcastVector(knots);
    model.angleCurve.resize(knots.size() / 2);
    for (size_t j = 0; j < model.angleCurve.size(); ++j) {
      model.angleCurve[j].angle = knots[2 * j];
      model.angleCurve[j].factor = knots[2 * j + 1];
    }
    broadcast(model.classGains.data(), kReturnClasses, MPI_DOUBLE);
    broadcastVector(model.lineGainById);
    if (job().rank != 0) setGainModel(std::move(model));
  });
}

}  // namespace distributed
