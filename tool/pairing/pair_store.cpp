#include "pairing/pair_store.h"

#include <new>

#include "base/prefault.h"
#include "base/sixteen_bit.h"
#include "pairing/pair_file.h"

namespace {

PairStore memory;
// Faults in each new segment while it is being filled. Declared after
// memory, so that at the end of the process it finishes before the segments
// are freed.
Prefault prefaultSegment;

}  // namespace

PairSegment::PairSegment(bool withLevels) {
  for (auto* v : {&cos1, &cos2}) v->reserve(kSegmentPairs);
  if (withLevels) levels.reserve(kSegmentPairs);
}

const PairStore& pairStore() { return memory; }

std::vector<RangeAngleIntensityStruct>& pairReadBuffer() { return memory.buffer; }

const std::vector<RangeAngleIntensityStruct>& readBackPairs(const pairStruct& entry,
                                                            uint32_t maxPairs) {
  std::vector<RangeAngleIntensityStruct>& buffer = memory.buffer;
  if (buffer.size() < maxPairs) buffer = allocatePairBuffer(maxPairs);
  readPairs(entry, buffer);
  return buffer;
}

uint64_t storeBytesPerPair() {
  return gainPairsKept() ? kCosineBytesPerPair : kInMemoryBytesPerPair;
}

uint64_t storeBytesWith(uint64_t more) {
  if (memory.abandoned) return 0;
  const uint64_t bytes = (memory.count + more) * storeBytesPerPair();
  return bytes > maxInMemoryPairBytes() ? 0 : bytes;
}

void releasePairs() {
  prefaultSegment.wait();
  memory = PairStore{};
}

bool pairsInMemory() { return memory.loaded; }

void storePairs(const RangeAngleIntensityStruct* pairs, const double* cos1, const double* cos2,
                size_t n) {
  if (memory.abandoned || n == 0) return;
  if ((memory.count + n) * storeBytesPerPair() > maxInMemoryPairBytes()) {
    releasePairs();
    memory.abandoned = true;
    return;
  }
  try {
    if (memory.rangeSeen.empty()) memory.rangeSeen.assign(kSixteenBitValues, false);
    if (memory.count == 0) memory.levelsInGainPairs = gainPairsKept();
    const bool withLevels = !memory.levelsInGainPairs;
    for (size_t k = 0; k < n;) {
      if (memory.segments.empty() || memory.segments.back().room() == 0) {
        PairSegment& made = memory.segments.emplace_back(withLevels);
        prefaultSegment.start(
            {{made.cos1.data(), kSegmentPairs * sizeof(double)},
             {made.cos2.data(), kSegmentPairs * sizeof(double)},
             {made.levels.data(), withLevels ? kSegmentPairs * sizeof(PairLevels) : 0}});
      }
      PairSegment& segment = memory.segments.back();
      const size_t end = k + std::min(n - k, segment.room());
      for (; k < end; ++k) {
        const RangeAngleIntensityStruct& p = pairs[k];
        segment.cos1.push_back(cos1[k]);
        segment.cos2.push_back(cos2[k]);
        if (withLevels) segment.levels.push_back({p.Intensity1, p.Intensity2, p.Range1, p.Range2});
        memory.rangeSeen[p.Range1] = true;
        memory.rangeSeen[p.Range2] = true;
      }
    }
    memory.count += n;
  } catch (const std::bad_alloc&) {
    releasePairs();
    memory.abandoned = true;
  }
}

void endFileRange(uint16_t LASID) {
  if (memory.fileBegin.size() <= LASID) {
    memory.fileBegin.resize(LASID + 1u, 0);
    memory.fileEnd.resize(LASID + 1u, 0);
  }
  memory.fileBegin[LASID] = memory.storedEnd;
  memory.fileEnd[LASID] = memory.count;
  memory.storedEnd = memory.count;
}

void endStoredFile(uint16_t LASID, double rangeSum) {
  if (memory.abandoned) return;
  if (memory.rangeSums.size() <= LASID) {
    memory.rangeSums.resize(LASID + 1u, 0.0);
    memory.stored.resize(LASID + 1u, false);
  }
  memory.rangeSums[LASID] = rangeSum;
  memory.stored[LASID] = true;
  endFileRange(LASID);
}

void finishLoading(bool complete) {
  // Pair k of the store is pair k of the gain pairs: both hold the files in
  // table order.
  if (memory.levelsInGainPairs && memory.count != gainPairs().size()) complete = false;
  if (complete) {
    for (size_t r = 0; r < memory.rangeSeen.size(); ++r) {
      if (memory.rangeSeen[r]) memory.distinctRanges.push_back(static_cast<uint16_t>(r));
    }
    uint64_t first = 0;
    for (const PairSegment& segment : memory.segments) {
      memory.segmentFirst.push_back(first);
      first += segment.size();
    }
  }
  memory.loaded = complete;
}
