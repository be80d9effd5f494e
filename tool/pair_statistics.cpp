#include "pair_statistics.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "console.h"
#include "las_input.h"
#include "run_settings.h"

namespace {

constexpr double kDegreesToRadians = 0.01745329252;

uint64_t limitOverride = 0;

// The pairs of all files in RAI order, with each member's cosine computed
// once: cos(angle * kDegreesToRadians) is the same double at every call.
struct InMemoryPairs {
  bool loaded = false;
  std::vector<double> cos1, cos2;
  std::vector<uint16_t> range1, range2, intensity1, intensity2;
  std::vector<uint16_t> distinctRanges;
};
InMemoryPairs memory;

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
  if (entry.nPairs == 0) fail("\nFailed to open binary file %s for reading\n", name);
  File f(std::fopen(name, "rb"), &std::fclose);
  if (!f) fail("\nFailed to open binary file %s for reading\n", name);
  const size_t got =
      std::fread(buffer.data(), sizeof(RangeAngleIntensityStruct), entry.nPairs, f.get());
  if (got != entry.nPairs) {
    fail("\nBinary file %s holds %zu of the %u pair records expected\n", name, got, entry.nPairs);
  }
}

// (R / _meanRange) ^ factor for every range that occurs.
void fillPowerTable(std::vector<double>& table, double factor) {
  table.assign(65536, 0.0);
  for (const uint16_t r : memory.distinctRanges) table[r] = std::pow(r / _meanRange, factor);
}

double normalized(float angle, uint16_t range, uint16_t intensity, double factor) {
  return std::cos(angle * kDegreesToRadians) * (std::pow(range / _meanRange, factor) * intensity);
}

}  // namespace

uint64_t maxInMemoryPairBytes() {
  if (limitOverride != 0) return limitOverride;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return uint64_t{1} << 30;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4;
}

void setMaxInMemoryPairBytes(uint64_t bytes) { limitOverride = bytes; }

void releasePairs() { memory = InMemoryPairs{}; }

void cmpMeanRange() {
  std::printf("\n  ... Computing mean range of paired returns ...");
  _maxPairsForOneLASFile = 0;
  uint64_t total = 0;
  for (const pairStruct& entry : _pairInfo) {
    _maxPairsForOneLASFile = std::max(_maxPairsForOneLASFile, entry.nPairs);
    total += entry.nPairs;
  }
  releasePairs();
  const bool keep = total * kInMemoryBytesPerPair <= maxInMemoryPairBytes();
  if (keep) {
    try {
      for (auto* v : {&memory.cos1, &memory.cos2}) v->reserve(total);
      for (auto* v : {&memory.range1, &memory.range2, &memory.intensity1, &memory.intensity2}) {
        v->reserve(total);
      }
    } catch (const std::bad_alloc&) {
      failLine("\nFailed to allocate memory for structure of paired return attributes");
    }
  }

  std::vector<RangeAngleIntensityStruct> buffer = allocatePairBuffer();
  std::vector<bool> rangeSeen(keep ? 65536 : 0, false);
  for (pairStruct& entry : _pairInfo) {
    readPairs(entry, buffer);
    double sum = 0;
    for (uint32_t k = 0; k < entry.nPairs; ++k) {
      const RangeAngleIntensityStruct& p = buffer[k];
      sum += p.Range1 + p.Range2;
      if (keep) {
        memory.cos1.push_back(std::cos(p.Angle1 * kDegreesToRadians));
        memory.cos2.push_back(std::cos(p.Angle2 * kDegreesToRadians));
        memory.range1.push_back(p.Range1);
        memory.range2.push_back(p.Range2);
        memory.intensity1.push_back(p.Intensity1);
        memory.intensity2.push_back(p.Intensity2);
        rangeSeen[p.Range1] = true;
        rangeSeen[p.Range2] = true;
      }
    }
    entry.meanRange = sum / entry.nPairs * 0.5;
  }
  for (size_t r = 0; r < rangeSeen.size(); ++r) {
    if (rangeSeen[r]) memory.distinctRanges.push_back(static_cast<uint16_t>(r));
  }
  memory.loaded = keep;

  _allPairs = 0;
  double weighted = 0;
  for (const pairStruct& entry : _pairInfo) {
    _allPairs += entry.nPairs;
    weighted += entry.nPairs * entry.meanRange;
  }
  _meanRange = weighted / _allPairs;
}

void cmpPreNormIntensityVar() {
  std::printf("\r  ... Computing within-pair intensity variance before normalization ...");
  double sum = 0;
  auto add = [&sum](uint16_t i1, uint16_t i2) {
    const double d = static_cast<int32_t>(i1) - static_cast<int32_t>(i2);
    sum += d * d;
  };
  if (memory.loaded) {
    for (size_t k = 0; k < memory.intensity1.size(); ++k) {
      add(memory.intensity1[k], memory.intensity2[k]);
    }
  } else {
    std::vector<RangeAngleIntensityStruct> buffer = allocatePairBuffer();
    for (const pairStruct& entry : _pairInfo) {
      readPairs(entry, buffer);
      for (uint32_t k = 0; k < entry.nPairs; ++k) add(buffer[k].Intensity1, buffer[k].Intensity2);
    }
  }
  _preNormIntensityVar = std::sqrt(sum / _allPairs);
}

double cmpPostNormIntensityVar(double factor) {
  double sum = 0;
  if (memory.loaded) {
    // (R / _meanRange) ^ factor depends on the 16-bit range alone: one pow
    // per distinct range gives the same doubles as one per member.
    static std::vector<double> power;
    fillPowerTable(power, factor);
    const double* pw = power.data();
    const size_t n = memory.cos1.size();
    const double* c1 = memory.cos1.data();
    const double* c2 = memory.cos2.data();
    const uint16_t* r1 = memory.range1.data();
    const uint16_t* r2 = memory.range2.data();
    const uint16_t* i1 = memory.intensity1.data();
    const uint16_t* i2 = memory.intensity2.data();
    for (size_t k = 0; k < n; ++k) {
      const double n1 = c1[k] * (pw[r1[k]] * i1[k]);
      const double n2 = c2[k] * (pw[r2[k]] * i2[k]);
      const double d = n1 - n2;
      sum += d * d;
    }
  } else {
    std::vector<RangeAngleIntensityStruct> buffer = allocatePairBuffer();
    for (const pairStruct& entry : _pairInfo) {
      readPairs(entry, buffer);
      for (uint32_t k = 0; k < entry.nPairs; ++k) {
        const RangeAngleIntensityStruct& p = buffer[k];
        const double d = normalized(p.Angle1, p.Range1, p.Intensity1, factor) -
                         normalized(p.Angle2, p.Range2, p.Intensity2, factor);
        sum += d * d;
      }
    }
  }
  return std::sqrt(sum / _allPairs);
}
