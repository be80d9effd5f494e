// What the gain fit and the pair figures need of every pair, kept in pair
// order for the whole run when -gains or -qc is given (the default run keeps
// none of it), in three streams of 12, 8 and 4 bytes a pair:
// - the fit's terms: the log ratio y the gains and the incidence term must
//   explain, the log ratio d of the members' cosines, and a key naming the
//   pair's two lines and two return classes;
// - each member's intensity and range;
// - each member's angle in hundredths of a degree and the pair's colour on a
//   checkerboard of kCheckerSquare metres (the halves that the held-out seam
//   figure and the stability check fit and score apart).
// The streams stay in memory while they fit the pair memory budget beside
// the pairs held for the exponent search; past it they go to a file without
// a name in the temporary folder, and every reader takes them in blocks.
#ifndef VORDIX_GAIN_PAIRS_H
#define VORDIX_GAIN_PAIRS_H

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/big_vector.h"
#include "base/nameless_file.h"
#include "base/sixteen_bit.h"
#include "las/point_layout.h"
#include "pairing/pair_key.h"
#include "pairing/pair_levels.h"

// Return classes of the gain model.
enum ReturnClass : uint8_t {
  kSingleReturn = 0,
  kFirstOfMany = 1,
  kIntermediate = 2,
  kLastOfMany = 3,
};
constexpr int kReturnClasses = 4;
// Names in the report and in the JSON, by class.
extern const char* const kReturnClassNames[kReturnClasses];

// The class of a return from its return number and number of returns. A
// record that claims one return (or none) is single; otherwise return number
// 1 (or 0) is first, a number at or beyond the count is last.
inline uint8_t returnClassOf(uint8_t returnNumber, uint8_t numberOfReturns) {
  if (numberOfReturns <= 1) return kSingleReturn;
  if (returnNumber <= 1) return kFirstOfMany;
  if (returnNumber >= numberOfReturns) return kLastOfMany;
  return kIntermediate;
}

// The line (PointSourceID) and return class of a point record.
inline void recordLabels(const unsigned char* record, const PointLayout& layout, uint16_t& line,
                         uint8_t& returnClass) {
  std::memcpy(&line, record + layout.pointSourceId, sizeof line);
  returnClass = returnClassOf(returnNumber(record, layout), numberOfReturns(record, layout));
}

// One pair as the fit reads it. Each pair asks
//   a_line1 - a_line2 + b_class1 - b_class2 - k d = y
// of the log gains a, b and the incidence exponent k, with
//   y = log(I2 / I1) + e log(R2 / R1),  d = log(cos angle1 / cos angle2).
struct GainTerm {
  float y;
  float d;
  // Line pair 0 holds the pairs the fit leaves out (an intensity or a range
  // of 0, or an angle whose cosine is not positive).
  PairKey key;
};
static_assert(sizeof(GainTerm) == 12, "GainTerm is 12 bytes");

// Each member's off-nadir angle in hundredths of a degree (0 to 9000); bit
// 15 of the first holds the pair's checkerboard colour.
struct PairAngles {
  uint16_t first, second;
  uint16_t angle1() const { return first & 0x7FFFu; }
  uint16_t angle2() const { return second; }
  int colour() const { return first >> 15; }
};
static_assert(sizeof(PairAngles) == 4, "PairAngles is 4 bytes");
// Hundredths of a degree of the stored angles.
constexpr uint16_t kMaxStoredAngle = 9000;
// Side of the checkerboard's squares, metres.
constexpr double kCheckerSquare = 24.0;
// The colour (0 or 1) of the square holding x, y; 0 for coordinates that are
// not numbers.
int checkerColour(double x, double y);

// One first return (single or first of many) of a line, every
// kFirstReturnStride-th record of a file: what the level of a line without
// pairs is matched with.
struct FirstReturn {
  uint16_t line, intensity, range, angle;  // angle in hundredths of a degree
  uint8_t returnClass;
  uint8_t unused;
};
static_assert(sizeof(FirstReturn) == 10, "FirstReturn is 10 bytes");
constexpr uint32_t kFirstReturnStride = 16;
// Hundredths of a degree, 0 to kMaxStoredAngle.
uint16_t storedAngle(float degrees);

// Line pairs a run can tell apart.
constexpr uint32_t kMaxLinePairs = PairKey::kMaxLinePairs;

// What the pairing knows of one pair as it appends it to the gain pairs.
struct GainPairValues {
  uint16_t intensity1 = 0, intensity2 = 0, range1 = 0, range2 = 0;
  double cos1 = 0, cos2 = 0;       // cosines of the members' angles
  uint16_t line1 = 0, line2 = 0;   // PointSourceIDs
  uint8_t class1 = 0, class2 = 0;  // ReturnClass
  float angle1 = 0, angle2 = 0;    // degrees
  int colour = 0;                  // the pair's checkerboard colour
};

// Bytes a pair takes in the three streams.
constexpr uint64_t kGainPairBytes = sizeof(GainTerm) + sizeof(PairLevels) + sizeof(PairAngles);
static_assert(kGainPairBytes == 24, "a gain pair is 24 bytes");
// Pairs of a block of the file the streams go to: a reader holds one block
// of each stream at a time, at most 24 MiB.
constexpr uint64_t kGainPairBlock = uint64_t{1} << 20;
constexpr uint64_t kMinGainPairBlock = 4096;

// Pairs first .. first + count - 1: their entries in the three streams.
struct GainPairBlock {
  const GainTerm* terms;
  const PairLevels* levels;
  const PairAngles* angles;
  uint64_t first, count;
};

class GainPairs {
 public:
  // e: the range exponent of the terms' y.
  explicit GainPairs(double rangeExponent = 2.0) : rangeExponent_(rangeExponent) {}

  double rangeExponent() const { return rangeExponent_; }
  uint64_t size() const { return onDisk_ + terms_.size(); }
  // The streams are in a file (all but the pairs after its last block).
  bool spilled() const { return file_.isOpen(); }
  // Bytes of the streams in memory.
  uint64_t memoryBytes() const { return terms_.size() * kGainPairBytes; }

  // Calls fn(const GainPairBlock&) for consecutive blocks of pairs from ..
  // to - 1, in pair order. In memory that is one block of the streams
  // themselves; from the file, blocks of at most kGainPairBlock pairs, read
  // into buffers of this call (so several threads may read at once).
  template <typename Fn>
  void forEachBlock(uint64_t from, uint64_t to, Fn&& fn) const {
    eachBlock(from, to, false, fn);
  }
  // The same for a reader of the levels alone: the blocks read from the file
  // hold only them (the other streams' pointers are null).
  template <typename Fn>
  void forEachLevelsBlock(uint64_t from, uint64_t to, Fn&& fn) const {
    eachBlock(from, to, true, fn);
  }

  // Pairs of table entry i: fileStart[i] .. fileStart[i + 1] - 1.
  std::vector<uint64_t> fileStart{0};
  // Returns read from the listed files, by PointSourceID (empty until the
  // first count) and by class.
  std::vector<uint64_t> lineReturns;
  std::array<uint64_t, kReturnClasses> classReturns{};
  // Placed first returns of every kFirstReturnStride-th record, in file order;
  // those of table entry i: firstReturnStart[i] .. firstReturnStart[i + 1] - 1.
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
  // Appends pairs made by another store, whose line pairs were
  // sourceLinePairs, with their keys renamed into this store's order of
  // first meeting, as if they had been appended here.
  void appendAdopted(const GainPairBlock& block, const std::vector<uint32_t>& sourceLinePairs);
  // Makes room for more pairs in memory (none once spilled).
  void reserve(uint64_t more);
  // Moves the streams to a file without a name in folder ("" for the
  // working folder), in blocks of blockPairs pairs; later pairs follow them
  // there.
  void spill(const std::string& folder, uint64_t blockPairs = kGainPairBlock);
  // Closes the pairs of the next table entry.
  void endFile() {
    fileStart.push_back(size());
    firstReturnStart.push_back(firstReturns.size());
  }

 private:
  template <typename Fn>
  void eachBlock(uint64_t from, uint64_t to, bool levelsOnly, Fn&& fn) const {
    const uint64_t onDisk = std::min(to, onDisk_);
    if (from < onDisk) {
      BlockBuffers buffers(std::min(onDisk - from, blockPairs_), levelsOnly);
      while (from < onDisk) {
        const GainPairBlock block = readBlock(from, onDisk, buffers);
        fn(block);
        from += block.count;
      }
    }
    if (from < to) {
      const size_t at = static_cast<size_t>(from - onDisk_);
      fn(GainPairBlock{terms_.data() + at, levels_.data() + at, angles_.data() + at, from,
                       to - from});
    }
  }
  // Room for pairs of each stream, or of the levels alone.
  struct BlockBuffers {
    explicit BlockBuffers(uint64_t pairs, bool levelsOnly = false);
    uint64_t pairs;
    bool levelsOnly;
    BigVector<GainTerm> terms;
    BigVector<PairLevels> levels;
    BigVector<PairAngles> angles;
  };
  // Pairs from .. up to the end of its block or to - 1, read from the file.
  GainPairBlock readBlock(uint64_t from, uint64_t to, BlockBuffers& buffers) const;
  // Writes n pairs from entry at of the streams in memory to the file, as
  // the block that begins with pair first.
  void writeBlock(size_t at, size_t n, uint64_t first);
  // Moves the pairs in memory, a whole block, to the file.
  void writeFullBlock();
  std::string folderName() const;
  uint32_t linePairIndex(uint32_t ids);

  double rangeExponent_;
  // Pairs 0 .. onDisk_ - 1 are in file_ (a whole number of blocks), the
  // others in the streams below, in pair order.
  BigVector<GainTerm> terms_;
  BigVector<PairLevels> levels_;
  BigVector<PairAngles> angles_;
  NamelessFile file_;
  std::string folder_;
  uint64_t onDisk_ = 0;
  uint64_t blockPairs_ = kGainPairBlock;
  std::vector<uint32_t> linePairs_{0};
  std::unordered_map<uint32_t, uint32_t> linePairIndex_;
  // The line pair met last: pairs of one line pair come in runs.
  uint32_t lastIds_ = UINT32_MAX, lastIndex_ = 0;
};

// log v for every 16-bit v, NaN for 0.
const double* logTable();

// True when this run keeps the pairs (-gains or -qc, or -html where the
// page's pair figures are to come from them).
bool gainPairsKept();
// keep: the QC page's pair figures come from the kept pairs (a distributed
// run, whose pairs meet only there); false: from the pairs held for the
// exponent search, as one process does.
void keepGainPairsForPage(bool keep);
// The run's pairs, with the run's range exponent.
GainPairs& gainPairs();
// Before more pairs are appended to pairs: spills them to the run's
// temporary folder unless, with heldBytes of other pairs in memory, they all
// fit the pair memory budget (maxInMemoryPairBytes), in blocks of an eighth
// of the budget (kMinGainPairBlock to kGainPairBlock pairs); then makes room.
void makeRoomForGainPairs(GainPairs& pairs, uint64_t more, uint64_t heldBytes);
void releaseGainPairs();

#endif
