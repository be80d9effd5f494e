#include "pair_statistics.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "big_vector.h"
#include "console.h"
#include "las_input.h"
#include "list_order_fold.h"
#include "pair_data.h"
#include "parallel.h"
#include "prefault.h"
#include "run_settings.h"

namespace {

constexpr double kDegreesToRadians = 0.01745329252;

uint64_t limitOverride = 0;

// A run of pairs in RAI order, of one file or of several. Every segment is
// made with room for kSegmentPairs pairs and is filled before the next is
// begun: storing copies nothing, few pairs per file do not leave part-filled
// pages behind, and the arrays are large enough for huge pages (one page
// fault per 2 MiB instead of per 4 KiB).
constexpr size_t kSegmentPairs = size_t{1} << 21;
struct Segment {
  Segment() {
    for (auto* v : {&cos1, &cos2}) v->reserve(kSegmentPairs);
    for (auto* v : {&range1, &range2, &intensity1, &intensity2}) v->reserve(kSegmentPairs);
  }
  BigVector<double> cos1, cos2;
  BigVector<uint16_t> range1, range2, intensity1, intensity2;
  size_t size() const { return cos1.size(); }
  size_t room() const { return kSegmentPairs - size(); }
};

// The pairs of all files in RAI order, with each member's cosine computed
// once: cos(angle * kDegreesToRadians) is the same double at every call.
struct InMemoryPairs {
  bool loaded = false;            // all pairs of all files are here
  bool abandoned = false;         // they did not fit: the spreads re-read the RAI files
  std::vector<double> rangeSums;  // per table entry, as stored
  std::vector<bool> stored;       // per table entry
  std::vector<bool> rangeSeen;
  std::vector<Segment> segments;  // in pair order
  uint64_t count = 0;             // pairs in all segments
  std::vector<uint16_t> distinctRanges;
  // Per table entry: its pairs are [fileBegin, fileEnd) of all pairs held.
  std::vector<uint64_t> fileBegin, fileEnd;
  uint64_t storedEnd = 0;              // end of the last file stored
  std::vector<uint64_t> segmentFirst;  // per segment: its first pair, once loaded
  // Pair buffer of the spreads that re-read the RAI files.
  std::vector<RangeAngleIntensityStruct> buffer;
};
InMemoryPairs memory;
// Faults in each new segment while it is being filled. Declared after
// memory, so that at the end of the process it finishes before the segments
// are freed.
Prefault prefaultSegment;

// Pair buffer sized for the largest file, as the streaming computation uses.
std::vector<RangeAngleIntensityStruct> allocatePairBuffer() {
  std::vector<RangeAngleIntensityStruct> buffer;
  try {
    buffer.resize(_maxPairsForOneLASFile);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for structure of paired return attributes");
  }
  return buffer;
}

// Reads entry's pairs into the start of buffer. An entry without pairs has
// no RAI file: it stops the run like any RAI file that cannot be opened.
void readPairs(const pairStruct& entry, std::vector<RangeAngleIntensityStruct>& buffer) {
  const char* name = entry.RAIName.c_str();
  if (entry.nPairs == 0) failWithoutPairs(entry);
  File f(std::fopen(name, "rb"), &std::fclose);
  if (!f) fail("\nFailed to open binary file %s for reading\n", name);
  const size_t got =
      std::fread(buffer.data(), sizeof(RangeAngleIntensityStruct), entry.nPairs, f.get());
  if (got != entry.nPairs) {
    fail("\nBinary file %s holds %zu of the %u pair records expected\n", name, got, entry.nPairs);
  }
}

// (R / _meanRange) ^ factor for every range that occurs (held in memory), or
// for every 16-bit range (pairs read back from the RAI files).
void fillPowerTable(std::vector<double>& table, double factor) {
  table.assign(65536, 0.0);
  if (!memory.loaded) {
    for (uint32_t r = 0; r < 65536; ++r) {
      table[r] = std::pow(static_cast<uint16_t>(r) / _meanRange, factor);
    }
    return;
  }
  for (const uint16_t r : memory.distinctRanges) table[r] = std::pow(r / _meanRange, factor);
}

// Calls run(segment, from, to) for the parts of the segments that hold pairs
// [begin, end) of the pairs held, in pair order.
template <typename Run>
void forEachPart(uint64_t begin, uint64_t end, Run&& run) {
  const std::vector<uint64_t>& first = memory.segmentFirst;
  size_t s =
      static_cast<size_t>(std::upper_bound(first.begin(), first.end(), begin) - first.begin());
  s = s == 0 ? 0 : s - 1;
  for (; s < memory.segments.size() && first[s] < end; ++s) {
    const Segment& segment = memory.segments[s];
    const uint64_t from = std::max(begin, first[s]) - first[s];
    const uint64_t to = std::min<uint64_t>(end, first[s] + segment.size()) - first[s];
    if (from < to) run(segment, static_cast<size_t>(from), static_cast<size_t>(to));
  }
}

// Continues the sums of (N1 - N2)^2 over pairs [begin, end) held in memory
// for K exponents at once, each added in pair order: the pair data is read
// once for all K sums. power holds the K powers of each range side by side
// (power[r * K + j]), so that the K terms of a pair are computed by the same
// vector instructions; each lane does exactly the arithmetic of one sum.
template <int K>
void squareSums(const double* power, double* sums, uint64_t begin, uint64_t end) {
  double s[K];
  for (int j = 0; j < K; ++j) s[j] = sums[j];
  forEachPart(begin, end, [&](const Segment& segment, size_t from, size_t to) {
    const double* c1 = segment.cos1.data();
    const double* c2 = segment.cos2.data();
    const uint16_t* r1 = segment.range1.data();
    const uint16_t* r2 = segment.range2.data();
    const uint16_t* i1 = segment.intensity1.data();
    const uint16_t* i2 = segment.intensity2.data();
    for (size_t k = from; k < to; ++k) {
      const double* p1 = power + size_t{r1[k]} * K;
      const double* p2 = power + size_t{r2[k]} * K;
      const double a1 = c1[k];
      const double a2 = c2[k];
      const double b1 = i1[k];
      const double b2 = i2[k];
      for (int j = 0; j < K; ++j) {
        const double n1 = a1 * (p1[j] * b1);
        const double n2 = a2 * (p2[j] * b2);
        const double d = n1 - n2;
        s[j] += d * d;
      }
    }
  });
  for (int j = 0; j < K; ++j) sums[j] = s[j];
}

// The powers of exponents [from, to) side by side, per range that occurs.
std::vector<double> interleavedPowers(const double* const* power, int from, int to) {
  const int k = to - from;
  std::vector<double> table(65536 * static_cast<size_t>(k));
  for (const uint16_t r : memory.distinctRanges) {
    for (int j = 0; j < k; ++j) table[size_t{r} * k + j] = power[from + j][r];
  }
  return table;
}

// The same for count exponents (1 to 4) held in tables; the first thread
// takes the first half of them, the second the rest.
void squareSumsOf(const double* const* power, int count, double* sums, uint64_t begin,
                  uint64_t end) {
  auto run = [&](int from, int to) {
    const std::vector<double> table = interleavedPowers(power, from, to);
    switch (to - from) {
      case 1:
        squareSums<1>(table.data(), sums + from, begin, end);
        break;
      case 2:
        squareSums<2>(table.data(), sums + from, begin, end);
        break;
      default:
        break;
    }
  };
  const int first = count / 2;
  if (first == 0 || end - begin < kMinParallelElements) {
    for (int j = 0; j < count; ++j) run(j, j + 1);
    return;
  }
  inTwoParts(true, 2, 1, [&](int part, size_t, size_t) {
    if (part == 0) {
      run(0, first);
    } else {
      run(first, count);
    }
  });
}

// The file's pairs, read back from its RAI file into the start of the
// stream buffer.
const std::vector<RangeAngleIntensityStruct>& readBack(const pairStruct& entry) {
  if (memory.buffer.size() < _maxPairsForOneLASFile) memory.buffer = allocatePairBuffer();
  readPairs(entry, memory.buffer);
  return memory.buffer;
}

// Continues the sums of (N1 - N2)^2 over one file's pairs for count exponents.
void foldPostNormSpreads(uint16_t file, const double* const* power, int count, double* sums) {
  if (memory.loaded) {
    squareSumsOf(power, count, sums, memory.fileBegin[file], memory.fileEnd[file]);
    return;
  }
  // One read of the RAI file serves every exponent of the batch; each thread
  // takes half of the exponents and computes each member's cosine once for
  // its exponents. The terms are those of the pairs held in memory:
  // cos(angle) * ((R / mean)^e * I), added in pair order.
  const pairStruct& entry = _pairInfo[file];
  const std::vector<RangeAngleIntensityStruct>& buffer = readBack(entry);
  auto run = [&](int from, int to) {
    double s[4] = {};
    for (int j = from; j < to; ++j) s[j] = sums[j];
    for (uint32_t k = 0; k < entry.nPairs; ++k) {
      const RangeAngleIntensityStruct& p = buffer[k];
      const double c1 = std::cos(p.Angle1 * kDegreesToRadians);
      const double c2 = std::cos(p.Angle2 * kDegreesToRadians);
      for (int j = from; j < to; ++j) {
        const double d =
            c1 * (power[j][p.Range1] * p.Intensity1) - c2 * (power[j][p.Range2] * p.Intensity2);
        s[j] += d * d;
      }
    }
    for (int j = from; j < to; ++j) sums[j] = s[j];
  };
  const int first = count / 2;
  inTwoParts(first > 0 && entry.nPairs >= kMinParallelElements, 2, 1,
             [&](int part, size_t, size_t) { part == 0 ? run(0, first) : run(first, count); });
}

// Continues the sum of (I1 - I2)^2 over one file's pairs.
void foldPreNormSpread(uint16_t file, double& sum) {
  auto add = [&sum](uint16_t i1, uint16_t i2) {
    const double d = static_cast<int32_t>(i1) - static_cast<int32_t>(i2);
    sum += d * d;
  };
  if (memory.loaded) {
    forEachPart(memory.fileBegin[file], memory.fileEnd[file],
                [&](const Segment& segment, size_t from, size_t to) {
                  for (size_t k = from; k < to; ++k) {
                    add(segment.intensity1[k], segment.intensity2[k]);
                  }
                });
    return;
  }
  const pairStruct& entry = _pairInfo[file];
  const std::vector<RangeAngleIntensityStruct>& buffer = readBack(entry);
  for (uint32_t k = 0; k < entry.nPairs; ++k) add(buffer[k].Intensity1, buffer[k].Intensity2);
}

// Records that the pairs stored since the previous file are entry LASID's.
void endFileRange(uint16_t LASID) {
  if (memory.fileBegin.size() <= LASID) {
    memory.fileBegin.resize(LASID + 1u, 0);
    memory.fileEnd.resize(LASID + 1u, 0);
  }
  memory.fileBegin[LASID] = memory.storedEnd;
  memory.fileEnd[LASID] = memory.count;
  memory.storedEnd = memory.count;
}

}  // namespace

uint64_t maxInMemoryPairBytes() {
  if (limitOverride != 0) return limitOverride;
  // For measuring the path that re-reads the RAI files: a limit in bytes.
  if (const char* text = std::getenv("LAS_VORDIX_PAIR_MEMORY")) {
    char* end = nullptr;
    const unsigned long long bytes = std::strtoull(text, &end, 10);
    if (end != text && *end == '\0' && bytes > 0) return bytes;
  }
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}

void setMaxInMemoryPairBytes(uint64_t bytes) { limitOverride = bytes; }

void releasePairs() {
  prefaultSegment.wait();
  memory = InMemoryPairs{};
}

void storePairs(const RangeAngleIntensityStruct* pairs, const double* cos1, const double* cos2,
                size_t n) {
  if (memory.abandoned || n == 0) return;
  if ((memory.count + n) * kInMemoryBytesPerPair > maxInMemoryPairBytes()) {
    releasePairs();
    memory.abandoned = true;
    return;
  }
  try {
    if (memory.rangeSeen.empty()) memory.rangeSeen.assign(65536, false);
    for (size_t k = 0; k < n;) {
      if (memory.segments.empty() || memory.segments.back().room() == 0) {
        Segment& made = memory.segments.emplace_back();
        prefaultSegment.start({{made.cos1.data(), kSegmentPairs * sizeof(double)},
                               {made.cos2.data(), kSegmentPairs * sizeof(double)},
                               {made.range1.data(), kSegmentPairs * sizeof(uint16_t)},
                               {made.range2.data(), kSegmentPairs * sizeof(uint16_t)},
                               {made.intensity1.data(), kSegmentPairs * sizeof(uint16_t)},
                               {made.intensity2.data(), kSegmentPairs * sizeof(uint16_t)}});
      }
      Segment& segment = memory.segments.back();
      const size_t end = k + std::min(n - k, segment.room());
      for (; k < end; ++k) {
        const RangeAngleIntensityStruct& p = pairs[k];
        segment.cos1.push_back(cos1[k]);
        segment.cos2.push_back(cos2[k]);
        segment.range1.push_back(p.Range1);
        segment.range2.push_back(p.Range2);
        segment.intensity1.push_back(p.Intensity1);
        segment.intensity2.push_back(p.Intensity2);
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

void cmpFileMeanRanges() {
  std::printf("\n  ... Computing mean range of paired returns ...");
  _maxPairsForOneLASFile = 0;
  bool complete = !memory.abandoned;
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    if (!_pairInfo[i].local) continue;
    _maxPairsForOneLASFile = std::max(_maxPairsForOneLASFile, _pairInfo[i].nPairs);
    complete = complete && i < memory.stored.size() && memory.stored[i];
  }

  // Without the stored pairs, read the RAI files, and keep their pairs in
  // memory when all of them fit.
  std::vector<RangeAngleIntensityStruct> buffer;
  std::vector<double> cos1, cos2;
  bool keep = false;
  if (!complete) {
    releasePairs();
    buffer = allocatePairBuffer();
    uint64_t total = 0;
    for (const pairStruct& entry : _pairInfo) total += entry.local ? entry.nPairs : 0;
    keep = total * kInMemoryBytesPerPair <= maxInMemoryPairBytes();
  }
  for (size_t i = 0; i < _pairInfo.size(); ++i) {
    pairStruct& entry = _pairInfo[i];
    if (!entry.local) continue;
    if (entry.nPairs == 0) failWithoutPairs(entry);
    double sum = 0;
    if (complete) {
      sum = memory.rangeSums[i];
    } else {
      readPairs(entry, buffer);
      for (uint32_t k = 0; k < entry.nPairs; ++k) sum += buffer[k].Range1 + buffer[k].Range2;
      if (keep) {
        cos1.resize(entry.nPairs);
        cos2.resize(entry.nPairs);
        for (uint32_t k = 0; k < entry.nPairs; ++k) {
          cos1[k] = std::cos(buffer[k].Angle1 * kDegreesToRadians);
          cos2[k] = std::cos(buffer[k].Angle2 * kDegreesToRadians);
        }
        storePairs(buffer.data(), cos1.data(), cos2.data(), entry.nPairs);
        if (!memory.abandoned) endFileRange(static_cast<uint16_t>(i));
      }
    }
    entry.meanRange = sum / entry.nPairs * 0.5;
  }
  complete = complete || (keep && !memory.abandoned);
  if (complete) {
    for (size_t r = 0; r < memory.rangeSeen.size(); ++r) {
      if (memory.rangeSeen[r]) memory.distinctRanges.push_back(static_cast<uint16_t>(r));
    }
    uint64_t first = 0;
    for (const Segment& segment : memory.segments) {
      memory.segmentFirst.push_back(first);
      first += segment.size();
    }
  }
  memory.loaded = complete;
}

void combineMeanRange() {
  _allPairs = 0;
  double weighted = 0;
  for (const pairStruct& entry : _pairInfo) {
    _allPairs += entry.nPairs;
    weighted += entry.nPairs * entry.meanRange;
  }
  _meanRange = weighted / _allPairs;
}

void cmpMeanRange() {
  cmpFileMeanRanges();
  combineMeanRange();
}

void cmpPreNormIntensityVar() {
  std::printf("\r  ... Computing within-pair intensity variance before normalization ...");
  double sum = 0;
  foldInListOrder(1, &sum, [](uint16_t file, double* s) { foldPreNormSpread(file, *s); });
  _preNormIntensityVar = std::sqrt(sum / _allPairs);
}

bool pairsInMemory() { return memory.loaded; }

void cmpPostNormIntensityVars(const double* factors, int count, double* results) {
  std::vector<double> tables[4];
  const double* power[4] = {};
  for (int j = 0; j < count; ++j) {
    fillPowerTable(tables[j], factors[j]);
    power[j] = tables[j].data();
  }
  double sums[4] = {};
  foldInListOrder(count, sums,
                  [&](uint16_t file, double* s) { foldPostNormSpreads(file, power, count, s); });
  for (int j = 0; j < count; ++j) results[j] = std::sqrt(sums[j] / _allPairs);
}

double cmpPostNormIntensityVar(double factor) {
  double result = 0;
  cmpPostNormIntensityVars(&factor, 1, &result);
  return result;
}
