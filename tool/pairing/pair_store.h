// The pairs of every file held in memory while the pairing writes them to
// the RAI files, so that the model does not read them back. Each member's
// cosine is computed once: cos(angle * kDegreesToRadians) is the same double
// at every call. Files are stored in table order; a file's pairs are given in
// RAI order, then the file is closed with the sum of its ranges.
#ifndef VORDIX_PAIR_STORE_H
#define VORDIX_PAIR_STORE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/big_vector.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_levels.h"
#include "pairing/pair_memory.h"
#include "settings/record_types.h"

// A run of pairs in RAI order, of one file or of several. Every segment is
// made with room for kSegmentPairs pairs and is filled before the next is
// begun: storing copies nothing, few pairs per file do not leave part-filled
// pages behind, and the arrays are large enough for huge pages (one page
// fault per 2 MiB instead of per 4 KiB). Where the gain pairs are kept, they
// hold the members' intensities and ranges (in the same pair order) and a
// segment holds only the cosines: each pair's levels are held once.
constexpr size_t kSegmentPairs = size_t{1} << 21;
struct PairSegment {
  explicit PairSegment(bool withLevels);
  BigVector<double> cos1, cos2;
  BigVector<PairLevels> levels;  // empty where the gain pairs hold them
  size_t size() const { return cos1.size(); }
  size_t room() const { return kSegmentPairs - size(); }
};

// Pairs first .. first + count - 1 of those held: each member's cosine and
// the levels.
struct PairPart {
  const double* cos1;
  const double* cos2;
  const PairLevels* levels;
  size_t count;
};

// The pairs of all files in RAI order.
struct PairStore {
  bool loaded = false;             // all pairs of all files are here
  bool abandoned = false;          // they did not fit: the spreads re-read the RAI files
  bool levelsInGainPairs = false;  // the gain pairs hold the levels
  std::vector<double> rangeSums;   // per table entry, as stored
  std::vector<bool> stored;        // per table entry
  std::vector<bool> rangeSeen;
  std::vector<PairSegment> segments;  // in pair order
  uint64_t count = 0;                 // pairs in all segments
  std::vector<uint16_t> distinctRanges;
  // Per table entry: its pairs are [fileBegin, fileEnd) of all pairs held.
  std::vector<uint64_t> fileBegin, fileEnd;
  uint64_t storedEnd = 0;              // end of the last file stored
  std::vector<uint64_t> segmentFirst;  // per segment: its first pair, once loaded
  // Pair buffer of the spreads that re-read the RAI files.
  std::vector<RangeAngleIntensityStruct> buffer;
};

// The run's store (run state).
const PairStore& pairStore();

// Adds n pairs with their members' cosines to the store, unless it was
// abandoned; abandons it (and frees it) when all pairs would no longer fit.
void storePairs(const RangeAngleIntensityStruct* pairs, const double* cos1, const double* cos2,
                size_t n);
// Closes entry LASID: the pairs stored since the previous file are its own.
void endStoredFile(uint16_t LASID, double rangeSum);
// Records that the pairs stored since the previous file are entry LASID's,
// without a range sum (pairs read back from its RAI file).
void endFileRange(uint16_t LASID);
// Marks the store complete (every file of the run is held) or not; a
// complete store lists the ranges that occur and where each segment begins.
void finishLoading(bool complete);
// The buffer that pairs read back from RAI files are read into.
std::vector<RangeAngleIntensityStruct>& pairReadBuffer();
// The pairs of entry read back from its RAI file into the start of the read
// buffer, which is made room for maxPairs pairs (the largest file's).
const std::vector<RangeAngleIntensityStruct>& readBackPairs(const pairStruct& entry,
                                                            uint32_t maxPairs);

// True when all pairs are held in memory.
bool pairsInMemory();

// Releases the pairs held in memory.
void releasePairs();

// Holding the pairs in memory costs this many bytes per pair (the cosines
// alone where the gain pairs hold the levels); beyond the pair memory budget
// (maxInMemoryPairBytes) the spreads re-read the RAI files at every call.
constexpr uint64_t kInMemoryBytesPerPair = 24;
constexpr uint64_t kCosineBytesPerPair = 2 * sizeof(double);
uint64_t storeBytesPerPair();
// Bytes the store will hold once more pairs are added: 0 when it was
// abandoned or they would not fit.
uint64_t storeBytesWith(uint64_t more);

// Calls run(const PairPart&) for consecutive parts of pairs [begin, end) of
// the pairs held, in pair order.
template <typename Run>
void forEachPart(uint64_t begin, uint64_t end, Run&& run) {
  const PairStore& memory = pairStore();
  const std::vector<uint64_t>& first = memory.segmentFirst;
  size_t s =
      static_cast<size_t>(std::upper_bound(first.begin(), first.end(), begin) - first.begin());
  s = s == 0 ? 0 : s - 1;
  for (; s < memory.segments.size() && first[s] < end; ++s) {
    const PairSegment& segment = memory.segments[s];
    const uint64_t from = std::max(begin, first[s]) - first[s];
    const uint64_t to = std::min<uint64_t>(end, first[s] + segment.size()) - first[s];
    if (from >= to) continue;
    if (!memory.levelsInGainPairs) {
      run(PairPart{segment.cos1.data() + from, segment.cos2.data() + from,
                   segment.levels.data() + from, static_cast<size_t>(to - from)});
      continue;
    }
    gainPairs().forEachLevelsBlock(first[s] + from, first[s] + to, [&](const GainPairBlock& block) {
      const size_t at = static_cast<size_t>(block.first - first[s]);
      run(PairPart{segment.cos1.data() + at, segment.cos2.data() + at, block.levels,
                   static_cast<size_t>(block.count)});
    });
  }
}

#endif
