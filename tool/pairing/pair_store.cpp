/*
 * Collects the run's pairs column by column in segments, in memory while they fit the budget and
 * otherwise in a temporary file of equal blocks, with one segment left as its tail.
 * makeRoomForPairs chooses between the two and is meant to run before a file's pairs are appended;
 * endFile then records the span they took. Positions count on from disk to memory, so spilling
 * does not renumber a pair, and a spilled store stays spilled. A background prefault may still
 * touch the segments' memory, so the steps that free them wait for it first.
 */
#include "pairing/pair_store.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <new>
#include <optional>

#include "base/console.h"
#include "base/prefault.h"
#include "pairing/pair_memory.h"
#include "settings/run_settings.h"

namespace {

std::optional<PairStore> runStore;
// Faults in the room made for a file's pairs while they are appended.
// Declared after the store, so that at the end of the process it finishes
// before the segments are freed.
Prefault prefaultSegment;

}  // namespace

// A sized segment is a read buffer whose columns have their full length at once; the others only
// reserve room and grow by appending. A column not asked for keeps a capacity of 0, which other
// methods take as the sign that it is not held.
PairStore::Segment::Segment(uint64_t room, uint8_t columns, bool sized) : room(room) {
  auto make = [room, sized](auto& column) { sized ? column.resize(room) : column.reserve(room); };
  try {
    make(levels);
    if ((columns & kCosinesColumn) != 0) {
      make(cos1);
      make(cos2);
    }
    if ((columns & kTermsColumn) != 0) make(terms);
    if ((columns & kAnglesColumn) != 0) make(angles);
  } catch (const std::bad_alloc&) {
    // Passed on so that reserve() can report the shortage and spill() can try a smaller block.
    if (!sized) throw;
    // Read buffers are made on any of the run's threads, as readBlock's
    // failures.
    throw RunFailure(0, "\nFailed to allocate memory for the pairs of the gain model\n");
  }
}

// The columns keep their capacity, so the tail is refilled without a new allocation.
void PairStore::Segment::clear() {
  terms.clear();
  levels.clear();
  angles.clear();
  cos1.clear();
  cos2.clear();
}

uint32_t PairStore::linePairIndex(uint32_t ids) {
  if (ids == lastIds_) return lastIndex_;
  const auto [it, added] =
      linePairIndex_.try_emplace(ids, static_cast<uint32_t>(linePairs_.size()));
  if (added) {
    // The new index equals the size before the push, so a size of kMaxLinePairs still gives an
    // index that fits the key.
    if (linePairs_.size() > kMaxLinePairs) {
      failLine("\nMore pairs of flight lines than the gain model can tell apart");
    }
    linePairs_.push_back(ids);
  }
  lastIds_ = ids;
  lastIndex_ = it->second;
  return lastIndex_;
}

// filling_ counts the segments begun, so the one being filled is filling_ - 1 and those after it
// are reserved but empty. A segment is left once its room is used up, so its columns never grow
// past what was reserved and their addresses hold.
PairStore::Segment& PairStore::nextRoom() {
  if (filling_ > 0 && segments_[filling_ - 1].size() < segments_[filling_ - 1].room) {
    return segments_[filling_ - 1];
  }
  if (filling_ == segments_.size()) addSegment(kSegmentPairs);
  return segments_[filling_++];
}

void PairStore::addSegment(uint64_t room) {
  const uint64_t first =
      segments_.empty() ? onDisk_ : segments_.back().first + segments_.back().room;
  segments_.emplace_back(room, columns_).first = first;
}

// The last segment that begins at or before p: with segments beginning at 0, 100 and 250, p = 100
// gives index 1 and p = 249 does too. p must not lie before the first segment, or the subtraction
// wraps.
size_t PairStore::segmentAt(uint64_t p) const {
  const auto after = std::upper_bound(segments_.begin(), segments_.end(), p,
                                      [](uint64_t q, const Segment& s) { return q < s.first; });
  return static_cast<size_t>(after - segments_.begin()) - 1;
}

// Hands the room of pairs from .. to - 1 to the prefault, cut at segment borders. faultedIn_ keeps
// room from being handed over twice when successive requests overlap.
void PairStore::faultIn(uint64_t from, uint64_t to) {
  from = std::max(from, faultedIn_);
  if (!prefault_ || spilled() || from >= to) return;
  std::vector<std::pair<void*, size_t>> ranges;
  for (uint64_t at = from; at < to;) {
    Segment& segment = segments_[segmentAt(at)];
    const auto within = static_cast<size_t>(at - segment.first);
    const auto n = static_cast<size_t>(std::min(to - at, segment.room - within));
    auto add = [&ranges, within, n](auto& column) {
      if (column.capacity() > 0) ranges.emplace_back(column.data() + within, n * sizeof column[0]);
    };
    add(segment.levels);
    add(segment.cos1);
    add(segment.cos2);
    add(segment.terms);
    add(segment.angles);
    at += n;
  }
  prefaultSegment.start(std::move(ranges));
  faultedIn_ = to;
}

void PairStore::append(const GainPairValues& pair) {
  Segment& segment = nextRoom();
  segment.levels.push_back({pair.intensity1, pair.intensity2, pair.range1, pair.range2});
  if ((columns_ & kCosinesColumn) != 0) {
    segment.cos1.push_back(pair.cos1);
    segment.cos2.push_back(pair.cos2);
  }
  if ((columns_ & kTermsColumn) != 0) {
    const double* log = logTable();
    // log 0 is NaN: a pair with an intensity or a range of 0 gets a y of NaN
    // and is left out, with those of a d that is not finite.
    const double y = (log[pair.intensity2] - log[pair.intensity1]) +
                     (rangeExponent_ * log[pair.range2] - rangeExponent_ * log[pair.range1]);
    GainTerm term{};
    term.y = static_cast<float>(y);
    term.d = static_cast<float>(std::log(pair.cos1 / pair.cos2));
    // Only a usable pair looks up its lines, so a line pair met solely in unusable pairs gets no
    // index. The unusable pair is still stored, under line pair 0, to keep the columns in step.
    const bool usable = std::isfinite(term.d) && std::isfinite(y);
    const uint32_t linePair =
        usable ? linePairIndex(static_cast<uint32_t>(pair.line1) << 16 | pair.line2) : 0;
    term.key = PairKey::of(linePair, pair.class1, pair.class2);
    segment.terms.push_back(term);
  }
  if ((columns_ & kAnglesColumn) != 0) {
    // The colour takes the top bit beside the first angle: a stored angle of 100 with colour 1
    // becomes 100 + 32768 = 32868.
    segment.angles.push_back(
        {static_cast<uint16_t>(storedAngle(pair.angle1) | (pair.colour & 1) << 15),
         storedAngle(pair.angle2)});
  }
  if (rangeSeen_.empty()) rangeSeen_.assign(kSixteenBitValues, false);
  rangeSeen_[pair.range1] = true;
  rangeSeen_[pair.range2] = true;
  ++inMemory_;
  if (spilled() && segment.size() == blockPairs_) writeTail();
}

// Copies a block in runs that fit the current segment, then translates its keys, because the
// source numbered its line pairs in its own order. If source line pair 2 is number 5 here, key 2
// << 4 | 6 = 38 becomes 5 << 4 | 6 = 86.
void PairStore::appendAdopted(const PairBlock& block,
                              const std::vector<uint32_t>& sourceLinePairs) {
  for (uint64_t k = 0; k < block.count;) {
    Segment& segment = nextRoom();
    const uint64_t n = std::min(block.count - k, segment.room - segment.size());
    // Where this run begins, so that terms already translated are not translated again.
    const size_t at = static_cast<size_t>(segment.size());
    // Every column held here comes from the block.
    auto take = [k, n](auto& column, const auto* from) {
      if (column.capacity() == 0) return;
      if (from == nullptr) failLine("\nGain model pairs of another rank are damaged");
      column.insert(column.end(), from + k, from + k + n);
    };
    take(segment.levels, block.levels);
    take(segment.terms, block.terms);
    take(segment.angles, block.angles);
    take(segment.cos1, block.cos1);
    take(segment.cos2, block.cos2);
    for (size_t p = at; p < segment.terms.size(); ++p) {
      GainTerm& term = segment.terms[p];
      const uint32_t source = term.key.linePair();
      if (source >= sourceLinePairs.size())
        failLine("\nGain model pairs of another rank are damaged");
      if (source != 0) term.key = term.key.withLinePair(linePairIndex(sourceLinePairs[source]));
    }
    inMemory_ += n;
    k += n;
    if (spilled() && segment.size() == blockPairs_) writeTail();
  }
}

// Adds segments until the room covers the pairs held and more. A need below one step gets exactly
// that room; 2.5 steps are rounded up to 3, and a need beyond kSegmentPairs takes several
// segments. On failure the segments already added stay and can still be filled.
bool PairStore::reserve(uint64_t more) {
  if (spilled()) return true;
  const uint64_t pairs = size() + more;
  try {
    for (;;) {
      const uint64_t end = segments_.empty() ? 0 : segments_.back().first + segments_.back().room;
      if (end >= pairs) break;
      const uint64_t need = pairs - end;
      const uint64_t steps = (need + kSegmentRoomStep - 1) / kSegmentRoomStep;
      addSegment(
          std::min(kSegmentPairs, need < kSegmentRoomStep ? need : steps * kSegmentRoomStep));
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  faultIn(size(), pairs);
  return true;
}

std::string PairStore::folderName() const {
  return folder_.empty() ? "the working folder" : folder_;
}

const char* PairStore::pairsName() const {
  return (columns_ & kTermsColumn) != 0 ? "the gain model's pairs" : "the pairs";
}

// first must be the start of a block. With blocks of 1000 pairs and all columns held, the first
// block has its 8-byte levels at byte 0, first members' cosines at 8000, second members' at 16000
// and terms at 24000.
uint64_t PairStore::columnOffset(uint64_t first, uint8_t column) const {
  // A block holds its levels, then its cosines (all first members', then
  // all second members'), then its terms, then its angles.
  uint64_t offset = first * pairBytes(fileColumns_);
  for (const uint8_t c : {kLevelsColumn, kCosinesColumn, kTermsColumn, kAnglesColumn}) {
    if (c == column) break;
    offset += blockPairs_ * pairBytes(fileColumns_ & c);
  }
  return offset;
}

void PairStore::spill(const std::string& folder, uint64_t blockPairs) {
  if (spilled()) return;
  folder_ = folder;
  blockPairs_ = blockPairs;
  fileColumns_ = columns_;
  if (!file_.open(folder)) {
    failBecause(errno, "\nFailed to create a temporary file for %s in %s\n", pairsName(),
                folderName().c_str());
  }
  // The pairs in memory go to the file through one segment of a block,
  // which then holds the pairs after the last whole block; where memory is
  // short, of a smaller block.
  std::vector<Segment> tail;
  // The block size has to be settled before the first write, since every offset in the file is
  // computed from it.
  while (tail.empty()) {
    try {
      tail.emplace_back(blockPairs_, columns_);
    } catch (const std::bad_alloc&) {
      if (blockPairs_ <= kMinGainPairBlock) {
        failLine(formatted("\nFailed to allocate memory for %s", pairsName()).c_str());
      }
      blockPairs_ = std::max(blockPairs_ / 2, kMinGainPairBlock);
    }
  }
  prefaultSegment.wait();
  std::vector<Segment> held;
  held.swap(segments_);
  segments_.swap(tail);
  filling_ = 1;
  // Counted anew as the pairs pass through the tail, because writeTail() subtracts what it moves
  // to disk.
  inMemory_ = 0;
  for (Segment& from : held) {
    for (uint64_t k = 0; k < from.size();) {
      Segment& tail = segments_.back();
      const uint64_t n = std::min(from.size() - k, blockPairs_ - tail.size());
      auto take = [k, n](auto& to, const auto& column) {
        if (!column.empty()) to.insert(to.end(), column.begin() + k, column.begin() + k + n);
      };
      take(tail.levels, from.levels);
      take(tail.cos1, from.cos1);
      take(tail.cos2, from.cos2);
      take(tail.terms, from.terms);
      take(tail.angles, from.angles);
      inMemory_ += n;
      k += n;
      if (tail.size() == blockPairs_) writeTail();
    }
    // Each old segment is freed as soon as it is copied, so memory shrinks while the file grows.
    from = Segment(0, 0);
  }
}

void PairStore::writeTail() {
  Segment& tail = segments_.back();
  const uint64_t n = tail.size();
  auto put = [&](const auto& column, uint8_t c, uint64_t plus) {
    using T = typename std::decay_t<decltype(column)>::value_type;
    if ((fileColumns_ & c) == 0) return true;
    return file_.writeAt(column.data(), n * sizeof(T), columnOffset(onDisk_, c) + plus);
  };
  if (!put(tail.levels, kLevelsColumn, 0) || !put(tail.cos1, kCosinesColumn, 0) ||
      !put(tail.cos2, kCosinesColumn, blockPairs_ * sizeof(double)) ||
      !put(tail.terms, kTermsColumn, 0) || !put(tail.angles, kAnglesColumn, 0)) {
    failBecause(errno, "\nFailed to write %s to a temporary file in %s\n", pairsName(),
                folderName().c_str());
  }
  // Advanced only after all columns are written, as their offsets are computed from onDisk_.
  onDisk_ += n;
  inMemory_ -= n;
  tail.clear();
  tail.first = onDisk_;
}

// Reads at most up to the end of the block holding from, so a caller wanting more must call again.
// With blocks of 1000, from 2300, to 5000 and buffers of 1000 pairs, the block begins at 2000 and
// 700 pairs are read, starting 300 into each column.
PairBlock PairStore::readBlock(uint64_t from, uint64_t to, Segment& buffers) const {
  const uint64_t block = from / blockPairs_ * blockPairs_;
  const uint64_t n = std::min({to, block + blockPairs_, from + buffers.size()}) - from;
  const uint64_t within = from - block;
  auto get = [&](auto& column, uint8_t c, uint64_t plus) {
    using T = typename std::decay_t<decltype(column)>::value_type;
    if (column.empty()) return true;
    return file_.readAt(column.data(), n * sizeof(T),
                        columnOffset(block, c) + plus + within * sizeof(T));
  };
  if (!get(buffers.levels, kLevelsColumn, 0) || !get(buffers.cos1, kCosinesColumn, 0) ||
      !get(buffers.cos2, kCosinesColumn, blockPairs_ * sizeof(double)) ||
      !get(buffers.terms, kTermsColumn, 0) || !get(buffers.angles, kAnglesColumn, 0)) {
    // Readers run in a step's parts, on any of the run's threads: the failure
    // ends the run on its own.
    throw RunFailure(errno, formatted("\nFailed to read %s from a temporary file in %s\n",
                                      pairsName(), folderName().c_str()));
  }
  return buffers.block(0, from, n, kAllColumns);
}

// The tables grow to the highest LASID ended so far, and stored tells a file that ended without
// pairs from one not ended yet.
void PairStore::endFile(uint16_t LASID, double rangeSum) {
  if (fileBegin.size() <= LASID) {
    fileBegin.resize(LASID + size_t{1}, 0);
    fileEnd.resize(LASID + size_t{1}, 0);
    rangeSums.resize(LASID + size_t{1}, 0.0);
    stored.resize(LASID + size_t{1}, false);
  }
  fileBegin[LASID] = fileStart.back();
  fileEnd[LASID] = size();
  rangeSums[LASID] = rangeSum;
  stored[LASID] = true;
  endFile();
}

// Walking the flags by value yields the ranges in ascending order, each once; without flags the
// list is empty.
void PairStore::listRanges() {
  distinctRanges.clear();
  for (size_t r = 0; r < rangeSeen_.size(); ++r) {
    if (rangeSeen_[r]) distinctRanges.push_back(static_cast<uint16_t>(r));
  }
}

// Does nothing once spilled, where the cosines are part of the block layout. Swapping with an
// empty column gives the memory back, which clear() would not, and pairs appended later store no
// cosines.
void PairStore::dropCosines() {
  if (spilled() || (columns_ & kCosinesColumn) == 0) return;
  prefaultSegment.wait();
  for (Segment& segment : segments_) {
    MappedVector<double>().swap(segment.cos1);
    MappedVector<double>().swap(segment.cos2);
  }
  columns_ = static_cast<uint8_t>(columns_ & ~kCosinesColumn);
}

namespace {
bool keptForPage = false;
}  // namespace

bool gainPairsKept() {
  return _fitGainsFlag || !_qcFileName.empty() || (keptForPage && !_htmlFileName.empty());
}

void keepGainPairsForPage(bool keep) { keptForPage = keep; }

// Made on first use, when the columns are chosen for the life of the store: keepGainPairsForPage()
// has to be called before that to have an effect on them.
PairStore& pairStore() {
  if (!runStore) {
    runStore.emplace(_gainRangeExponent,
                     gainPairsKept() ? kAllColumns : static_cast<uint8_t>(kSearchColumns));
    runStore->faultInAhead();
  }
  return *runStore;
}

// otherBytes shares the budget with the pairs held and those to come. Over budget the store
// spills; within it, a failed reservation spills only a store without gain terms.
void makeRoomForPairs(PairStore& pairs, uint64_t more, uint64_t otherBytes) {
  const uint64_t budget = maxInMemoryPairBytes();
  const uint64_t bytes = otherBytes + (pairs.size() + more) * pairs.bytesPerPair();
  if (pairs.spilled()) return;
  if (bytes <= budget && pairs.reserve(more)) return;
  // The gain model's pairs that fit the budget but not the memory at hand
  // end the run, as they always have.
  if (bytes <= budget && (pairs.columns() & kTermsColumn) != 0) {
    failLine("\nFailed to allocate memory for the pairs of the gain model");
  }
  // A block, which each reader holds once, is an eighth of the budget.
  const uint64_t block =
      std::clamp(budget / 8 / pairs.bytesPerPair(), kMinGainPairBlock, kGainPairBlock);
  pairs.spill(_tempFolder, block);
}

// A store with gain terms is still needed by the gain model and loses just its cosines; one
// without them is freed whole.
void releasePairs() {
  if (!runStore) return;
  if ((runStore->columns() & kTermsColumn) != 0) {
    runStore->dropCosines();
    return;
  }
  releasePairStore();
}

void releasePairStore() {
  // The prefault must be done with the segments before they are freed.
  prefaultSegment.wait();
  runStore.reset();
}

bool pairsHeld() { return runStore && runStore->complete; }
