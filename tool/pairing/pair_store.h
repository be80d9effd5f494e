// The run's pairs, kept once in pair order for every reader: the exponent
// search, the mean ranges, the spreads, the seam figures and the gain fit.
// Columns, a pair's entry in each:
// - levels (8 bytes): each member's intensity and range, always;
// - cosines (16 bytes): each member's cos(angle * kDegreesToRadians), the
//   same double at every call, while the exponent search needs them;
// - terms (12 bytes) and angles (4 bytes) where the gain model or its
//   figures need them (-gains, -qc, or a page whose pair figures come from
//   them).
// One memory policy: while the pairs fit the pair memory budget they stay in
// memory, in segments of kSegmentPairs; past it they go, once and for good,
// to a file without a name in the temporary folder (base/nameless_file), in
// blocks of an eighth of the budget, and only the pairs after the last whole
// block stay in memory. Every reader takes them through forEachBlock,
// whatever the store's state.
#ifndef VORDIX_PAIR_STORE_H
#define VORDIX_PAIR_STORE_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mapped_vector.h"
#include "base/nameless_file.h"
#include "base/sixteen_bit.h"
#include "pairing/pair_columns.h"

// The columns of a store, as bits.
enum PairColumn : uint8_t {
  kLevelsColumn = 1,
  kCosinesColumn = 2,
  kTermsColumn = 4,
  kAnglesColumn = 8,
};
// What the exponent search, the mean ranges and the spreads read.
constexpr uint8_t kSearchColumns = kLevelsColumn | kCosinesColumn;
// What the gain fit and the seam figures read.
constexpr uint8_t kGainColumns = kLevelsColumn | kTermsColumn | kAnglesColumn;
constexpr uint8_t kAllColumns = kSearchColumns | kGainColumns;

// Bytes a pair takes in the columns.
constexpr uint64_t pairBytes(uint8_t columns) {
  return ((columns & kLevelsColumn) != 0 ? sizeof(PairLevels) : 0) +
         ((columns & kCosinesColumn) != 0 ? 2 * sizeof(double) : 0) +
         ((columns & kTermsColumn) != 0 ? sizeof(GainTerm) : 0) +
         ((columns & kAnglesColumn) != 0 ? sizeof(PairAngles) : 0);
}
static_assert(pairBytes(kSearchColumns) == 24, "the search's pair is 24 bytes");
static_assert(pairBytes(kGainColumns) == 24, "a gain pair is 24 bytes");
// Bytes a pair takes in the gain model's columns.
constexpr uint64_t kGainPairBytes = pairBytes(kGainColumns);

// Most pairs of a segment in memory: a file's pairs take segments of this
// many and one of the rest, so few pairs do not take much room and many are
// in arrays large enough for huge pages.
constexpr uint64_t kSegmentPairs = uint64_t{1} << 21;
// The room of a segment of this many pairs or more is a multiple of it, so
// that its columns of 8 and 16 bytes a pair end on a huge page: a column that
// ended a little past one would have a whole huge page faulted in for its
// tail (the room left over takes the next file's pairs). Fewer pairs take
// their own number: their columns are too small for huge pages.
constexpr uint64_t kSegmentRoomStep = uint64_t{1} << 18;
static_assert(kSegmentPairs % kSegmentRoomStep == 0, "segments are whole steps");
// Pairs of a block of the file: a reader holds one block of each column it
// reads at a time, at most 40 MiB.
constexpr uint64_t kGainPairBlock = uint64_t{1} << 20;
constexpr uint64_t kMinGainPairBlock = 4096;

// Pairs first .. first + count - 1: their entries in the columns read (null
// for the others).
struct PairBlock {
  const GainTerm* terms;
  const PairLevels* levels;
  const PairAngles* angles;
  uint64_t first, count;
  const double* cos1 = nullptr;
  const double* cos2 = nullptr;
};

class PairStore {
 public:
  // e: the range exponent of the terms' y.
  explicit PairStore(double rangeExponent = 2.0, uint8_t columns = kAllColumns)
      : rangeExponent_(rangeExponent), columns_(columns | kLevelsColumn) {}

  double rangeExponent() const { return rangeExponent_; }
  uint8_t columns() const { return columns_; }
  uint64_t size() const { return onDisk_ + inMemory_; }
  // The pairs are in a file (all but the pairs after its last block).
  bool spilled() const { return file_.isOpen(); }
  uint64_t bytesPerPair() const { return pairBytes(columns_); }
  // Bytes of the pairs in memory.
  uint64_t memoryBytes() const { return inMemory_ * bytesPerPair(); }

  // Calls fn(const PairBlock&) for consecutive blocks of pairs from .. to -
  // 1, in pair order, with the columns wanted of those held. In memory the
  // blocks point into the segments (no copy); from the file they are read
  // into buffers of this call, at most one file block each (so several
  // threads may read at once).
  template <typename Fn>
  void forEachBlock(uint64_t from, uint64_t to, Fn&& fn, uint8_t wanted = kGainColumns) const {
    const uint64_t onDisk = std::min(to, onDisk_);
    if (from < onDisk) {
      Segment buffers(std::min(onDisk - from, blockPairs_), wanted & fileColumns_, true);
      while (from < onDisk) {
        const PairBlock block = readBlock(from, onDisk, buffers);
        fn(block);
        from += block.count;
      }
    }
    for (size_t s = from < to ? segmentAt(from) : 0; from < to; ++s) {
      const Segment& segment = segments_[s];
      const auto within = static_cast<size_t>(from - segment.first);
      const uint64_t n = std::min<uint64_t>(to - from, segment.size() - within);
      fn(segment.block(within, from, n, wanted | kLevelsColumn));
      from += n;
    }
  }

  // Pairs of the i-th file ended: fileStart[i] .. fileStart[i + 1] - 1.
  std::vector<uint64_t> fileStart{0};
  // By table entry, for the files ended with their entry: the pairs
  // [fileBegin, fileEnd), the sum of their ranges, and whether they are here.
  std::vector<uint64_t> fileBegin, fileEnd;
  std::vector<double> rangeSums;
  std::vector<bool> stored;
  // The ranges that occur, in increasing order (listRanges).
  std::vector<uint16_t> distinctRanges;
  // Every table entry of the run is here (set by the mean ranges).
  bool complete = false;
  // Returns read from the listed files, by PointSourceID (empty until the
  // first count) and by class.
  std::vector<uint64_t> lineReturns;
  std::array<uint64_t, kReturnClasses> classReturns{};
  // Placed first returns of every kFirstReturnStride-th record, in file order;
  // those of the i-th file: firstReturnStart[i] .. firstReturnStart[i + 1] - 1.
  std::vector<FirstReturn> firstReturns;
  std::vector<uint64_t> firstReturnStart{0};
  void addLineReturns(uint16_t line, uint64_t count) {
    if (lineReturns.empty()) lineReturns.assign(kSixteenBitValues, 0);
    lineReturns[line] += count;
  }

  // Line pairs in the order the pairs first meet them (line 1 << 16 | line
  // 2); entry 0 stands for the pairs left out.
  const std::vector<uint32_t>& linePairs() const { return linePairs_; }
  uint16_t line1(PairKey key) const {
    return static_cast<uint16_t>(linePairs_[key.linePair()] >> 16);
  }
  uint16_t line2(PairKey key) const { return static_cast<uint16_t>(linePairs_[key.linePair()]); }

  void append(const GainPairValues& pair);
  // Appends pairs of the gain model's columns made by another store, whose
  // line pairs were sourceLinePairs, with their keys renamed into this
  // store's order of first meeting, as if they had been appended here.
  void appendAdopted(const PairBlock& block, const std::vector<uint32_t>& sourceLinePairs);
  // Makes room in memory for more pairs (none once spilled); false when
  // that memory cannot be had.
  bool reserve(uint64_t more);
  // Moves the pairs to a file without a name in folder ("" for the working
  // folder), in blocks of blockPairs pairs; later pairs follow them there.
  void spill(const std::string& folder, uint64_t blockPairs = kGainPairBlock);
  // Closes the pairs of the next file.
  void endFile() {
    fileStart.push_back(size());
    firstReturnStart.push_back(firstReturns.size());
  }
  // The same for table entry LASID, whose ranges sum to rangeSum.
  void endFile(uint16_t LASID, double rangeSum);
  // Lists the ranges that occur in distinctRanges.
  void listRanges();
  // Gives back the cosines' memory once their last reader is done.
  void dropCosines();
  // Faults in the room that reserve makes in the background (the run's
  // store).
  void faultInAhead() { prefault_ = true; }

 private:
  // Room for pairs in the columns of a store.
  struct Segment {
    Segment(uint64_t room, uint8_t columns, bool sized = false);
    uint64_t first = 0;  // the pair of its first entry
    uint64_t room = 0;   // pairs it takes
    MappedVector<GainTerm> terms;
    MappedVector<PairLevels> levels;
    MappedVector<PairAngles> angles;
    MappedVector<double> cos1, cos2;
    uint64_t size() const { return levels.size(); }
    PairBlock block(size_t at, uint64_t first, uint64_t n, uint8_t wanted) const {
      auto in = [at, wanted](const auto& column, uint8_t c) {
        return column.empty() || (wanted & c) == 0 ? nullptr : column.data() + at;
      };
      return {
          in(terms, kTermsColumn),  in(levels, kLevelsColumn), in(angles, kAnglesColumn), first, n,
          in(cos1, kCosinesColumn), in(cos2, kCosinesColumn)};
    }
    void clear();
  };
  // Pairs from .. up to the end of its block or to - 1, read from the file.
  PairBlock readBlock(uint64_t from, uint64_t to, Segment& buffers) const;
  // Where column's entries of the block that begins with pair first are.
  uint64_t columnOffset(uint64_t first, uint8_t column) const;
  // Writes the last segment, a whole block, to the file.
  void writeTail();
  // The segment the next pair goes to.
  Segment& nextRoom();
  // The segment in memory that holds pair p.
  size_t segmentAt(uint64_t p) const;
  // Adds an empty segment of room pairs after the others.
  void addSegment(uint64_t room);
  // Faults in the room for pairs from .. to - 1 in the background.
  void faultIn(uint64_t from, uint64_t to);
  std::string folderName() const;
  const char* pairsName() const;
  uint32_t linePairIndex(uint32_t ids);

  double rangeExponent_;
  uint8_t columns_;
  uint8_t fileColumns_ = 0;  // the file's columns, fixed when it is made
  // Pairs 0 .. onDisk_ - 1 are in file_ (a whole number of blocks), the
  // others in the segments, in order, each full before the next is begun
  // (spilled: one segment of a block).
  std::vector<Segment> segments_;
  size_t filling_ = 0;  // segments begun
  uint64_t inMemory_ = 0;
  bool prefault_ = false;
  uint64_t faultedIn_ = 0;  // pairs whose room was faulted in
  NamelessFile file_;
  std::string folder_;
  uint64_t onDisk_ = 0;
  uint64_t blockPairs_ = kGainPairBlock;
  std::vector<bool> rangeSeen_;
  std::vector<uint32_t> linePairs_{0};
  std::unordered_map<uint32_t, uint32_t> linePairIndex_;
  // The line pair met last: pairs of one line pair come in runs.
  uint32_t lastIds_ = UINT32_MAX, lastIndex_ = 0;
};

// True when this run keeps the gain model's columns (-gains or -qc, or -html where the
// page's pair figures are to come from them).
bool gainPairsKept();
// keep: the QC page's pair figures come from the kept pairs (a distributed
// run, whose pairs meet only there); false: from the pairs held for the
// exponent search, as one process does.
void keepGainPairsForPage(bool keep);
// The run's store (run state), made with the columns the run needs.
PairStore& pairStore();
// Before more pairs are appended to pairs: moves them to the run's temporary
// folder unless, with otherBytes of other pairs in memory, they all fit the
// pair memory budget (maxInMemoryPairBytes) and the memory can be had, in
// blocks of an eighth of the budget (kMinGainPairBlock to kGainPairBlock
// pairs).
void makeRoomForPairs(PairStore& pairs, uint64_t more, uint64_t otherBytes = 0);
// After the exponent search: the run's store without the cosines, or none
// where the gain model's columns are not kept.
void releasePairs();
// The run's store back to none.
void releasePairStore();
// True when the run's store holds every file of the run (the mean ranges
// found them all there or read them in).
bool pairsHeld();

#endif
