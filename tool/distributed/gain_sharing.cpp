/*
 * Brings the pairs held by all ranks together on rank 0, and later hands rank 0's gain model to
 * the others. gatherGainPairs first has rank 0 set up the gathered store, then every rank joins
 * the exchange: sumReturns adds up the counts, after which sendPairs on the other ranks runs
 * against receivePairs on rank 0. The messages do not say what they hold, so both sides must keep
 * the same order of calls and sizes. shareGainModel broadcasts the model field by field under the
 * same rule.
 */
#include "distributed/gain_sharing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/big_vector.h"
#include "base/console.h"
#include "base/sixteen_bit.h"
#include "distributed/distributed_run.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "gain/gain_fit.h"
#include "pairing/gain_pairs.h"
#include "settings/run_settings.h"

namespace distributed {
namespace {

// Counts, tables and pairs all share this tag; they are told apart only by the order in which one
// rank sends them, which MPI preserves.
constexpr int kTagGainPairs = 4;

// Rank 0's store of every pair, from the first step of the gathering to
// the second.
std::optional<GainPairs> gathered;

// The returns per line, then per class, summed on rank 0.
void sumReturns(GainPairs& mine) {
  // Lines and classes share one array, so a single reduction serves both: a class's count sits at
  // kSixteenBitValues plus its index.
  std::vector<uint64_t> counts(kSixteenBitValues + kReturnClasses, 0);
  // Without line counts the zeros stay, and the array keeps the length that the reduction needs to
  // be equal on every rank.
  if (!mine.lineReturns.empty())
    std::copy(mine.lineReturns.begin(), mine.lineReturns.end(), counts.begin());
  std::copy(mine.classReturns.begin(), mine.classReturns.end(), counts.begin() + kSixteenBitValues);
  // On rank 0 the array is both its contribution and the result; on the other ranks the receive
  // buffer is ignored.
  MPI_Reduce(job().rank == 0 ? MPI_IN_PLACE : counts.data(), counts.data(),
             static_cast<int>(counts.size()), MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
  if (job().rank != 0) return;
  GainPairs& all = *gathered;
  for (size_t line = 0; line < kSixteenBitValues; ++line) {
    if (counts[line] != 0) all.addLineReturns(static_cast<uint16_t>(line), counts[line]);
  }
  std::copy(counts.begin() + kSixteenBitValues, counts.end(), all.classReturns.begin());
}

// A file's pairs travel in blocks of at most kGainPairBlock, each after its
// count, whether the sender holds them in memory or in a file.
void sendPairs(const GainPairs& mine) {
  // The table goes ahead of all pairs, because rank 0 needs it to adopt each block.
  const std::vector<uint32_t>& table = mine.linePairs();
  const uint64_t entries = table.size();
  sendBytes(&entries, sizeof entries, 0, kTagGainPairs);
  sendBytes(table.data(), entries * sizeof(uint32_t), 0, kTagGainPairs);
  // fileStart has one entry more than there are files held. Starts of 0, 70 and 70 mean a file of
  // 70 pairs and an empty one, which sends a count of 0 and no blocks.
  for (size_t f = 0; f + 1 < mine.fileStart.size(); ++f) {
    const uint64_t first = mine.fileStart[f];
    const uint64_t end = mine.fileStart[f + 1];
    const uint64_t n = end - first;
    sendBytes(&n, sizeof n, 0, kTagGainPairs);
    for (uint64_t at = first; at < end; at += kGainPairBlock) {
      mine.forEachBlock(at, std::min(end, at + kGainPairBlock), [](const GainPairBlock& block) {
        // The receiver goes by this count alone, so a range may reach it in one block or several.
        sendBytes(&block.count, sizeof block.count, 0, kTagGainPairs);
        sendBytes(block.terms, block.count * sizeof(GainTerm), 0, kTagGainPairs);
        sendBytes(block.levels, block.count * sizeof(PairLevels), 0, kTagGainPairs);
        sendBytes(block.angles, block.count * sizeof(PairAngles), 0, kTagGainPairs);
      });
    }
    const uint64_t from = mine.firstReturnStart[f];
    const uint64_t returns = mine.firstReturnStart[f + 1] - from;
    sendBytes(&returns, sizeof returns, 0, kTagGainPairs);
    sendBytes(mine.firstReturns.data() + from, returns * sizeof(FirstReturn), 0, kTagGainPairs);
  }
}

[[noreturn]] void damaged() { failLine("\nGain model pairs of another rank are damaged"); }

// Rank 0: n pairs of a file from holder, block by block.
void receiveFilePairs(GainPairs& all, uint64_t n, int holder, const std::vector<uint32_t>& table) {
  // A small file needs only n entries; a larger one reuses the same block-sized buffers.
  BigVector<GainTerm> terms(std::min(n, kGainPairBlock));
  BigVector<PairLevels> levels(terms.size());
  BigVector<PairAngles> angles(terms.size());
  for (uint64_t received = 0; received < n;) {
    uint64_t count = 0;
    receiveBytes(&count, sizeof count, holder, kTagGainPairs);
    // Checked before the data is received: a count of 0 would never advance the loop, and one
    // above terms.size() would overrun the buffers. With 60 of 100 pairs received, a count of 50
    // is refused, as only 40 are left.
    if (count == 0 || count > n - received || count > terms.size()) damaged();
    receiveBytes(terms.data(), count * sizeof(GainTerm), holder, kTagGainPairs);
    receiveBytes(levels.data(), count * sizeof(PairLevels), holder, kTagGainPairs);
    receiveBytes(angles.data(), count * sizeof(PairAngles), holder, kTagGainPairs);
    all.appendAdopted({terms.data(), levels.data(), angles.data(), all.size(), count}, table);
    received += count;
  }
}

// Rank 0: the pairs of every file in list order, each from its holder;
// total: the pairs of all files.
void receivePairs(const GainPairs& mine, uint64_t total) {
  const Job& job = distributed::job();
  // The tables are kept per rank for the whole pass, since files of different holders alternate in
  // the list.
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
  // mine is indexed by the files rank 0 holds, not by the list. With owners 0, 1, 0, file 2 of the
  // list is ownFile 1.
  size_t ownFile = 0;
  for (size_t file = 0; file < job.owner.size(); ++file) {
    const int holder = job.owner[file];
    const std::vector<uint32_t>& table = tables[static_cast<size_t>(holder)];
    if (holder == 0) {
      mine.forEachBlock(
          mine.fileStart[ownFile], mine.fileStart[ownFile + 1],
          [&all, &table](const GainPairBlock& block) { all.appendAdopted(block, table); });
      const auto returnsFrom = static_cast<ptrdiff_t>(mine.firstReturnStart[ownFile]);
      const auto returnsTo = static_cast<ptrdiff_t>(mine.firstReturnStart[ownFile + 1]);
      all.firstReturns.insert(all.firstReturns.end(), mine.firstReturns.begin() + returnsFrom,
                              mine.firstReturns.begin() + returnsTo);
      ++ownFile;
    } else {
      uint64_t n = 0;
      receiveBytes(&n, sizeof n, holder, kTagGainPairs);
      // With a total of 100 and 80 pairs already taken, a file that announces 30 is refused before
      // any of them is received.
      if (n > total - all.size()) damaged();
      receiveFilePairs(all, n, holder, table);
      uint64_t returns = 0;
      receiveBytes(&returns, sizeof returns, holder, kTagGainPairs);
      // Bounds the count before the resize below allocates memory for it.
      if (returns > (uint64_t{1} << 40)) damaged();
      const size_t start = all.firstReturns.size();
      all.firstReturns.resize(start + returns);
      receiveBytes(all.firstReturns.data() + start, returns * sizeof(FirstReturn), holder,
                   kTagGainPairs);
    }
    // Called for files without pairs too, so that the store's files stay in step with the list.
    all.endFile();
  }
}

}  // namespace

void gatherGainPairs() {
  if (!gainPairsKept()) return;
  uint64_t total = 0;
  // Taken as a step of its own, so that a failure to make room on rank 0 stops the others before
  // they send anything. total is counted on rank 0 only and stays 0 elsewhere, where it is not
  // used.
  rankZeroStep([&total] {
    for (const pairStruct& entry : _pairInfo) total += entry.nPairs;
    // The gain model's columns, which are all that travel.
    gathered.emplace(gainPairs().rangeExponent(), kGainColumns);
    // Beside rank 0's own pairs in memory, within the pair memory budget.
    makeRoomForPairs(*gathered, total, gainPairs().memoryBytes());
  });
  everyRankStep([&total] {
    GainPairs& mine = gainPairs();
    if (job().rank == 0) {
      sumReturns(mine);
      receivePairs(mine, total);
      // Rank 0's own pairs are read until receivePairs returns, so they are replaced only now.
      mine = std::move(*gathered);
      gathered.reset();
    } else {
      sumReturns(mine);
      sendPairs(mine);
      releaseGainPairs();
    }
  });
}

// Every rank overwrites its copy of the model with rank 0's values, in the order the fields are
// broadcast.
void shareGainModel() {
  if (!_fitGainsFlag) return;
  everyRankStep([] {
    GainModel model = gainModel();
    broadcast(&model.rangeExponent, 1, MPI_DOUBLE);
    // The form travels as a byte, 1 for the curve and 0 for the cosine, and is turned back into
    // the enum on arrival.
    uint8_t curve = model.incidenceForm == IncidenceForm::kCurve ? 1 : 0;
    broadcast(&curve, 1, MPI_UINT8_T);
    model.incidenceForm = curve != 0 ? IncidenceForm::kCurve : IncidenceForm::kCosine;
    broadcast(&model.incidenceExponent, 1, MPI_DOUBLE);
    // The writer reads the knots' angles and factors.
    std::vector<double> knots;
    // Knots (10, 0.9) and (20, 0.8) travel as 10, 0.9, 20, 0.8; the four values make two knots
    // again on arrival.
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
    // Rank 0 already has this model in place, so only the others set it.
    if (job().rank != 0) setGainModel(std::move(model));
  });
}

}  // namespace distributed
