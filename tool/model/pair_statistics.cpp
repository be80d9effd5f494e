#include "model/pair_statistics.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "base/parallel.h"
#include "base/sixteen_bit.h"
#include "model/list_order_fold.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"

namespace {

// (R / _meanRange) ^ factor for every range that occurs.
void fillPowerTable(std::vector<double>& table, double factor) {
  table.assign(kSixteenBitValues, 0.0);
  for (const uint16_t r : pairStore().distinctRanges) table[r] = std::pow(r / _meanRange, factor);
}

// Continues the sums of (N1 - N2)^2 over pairs [begin, end) of the store
// for K exponents at once, each added in pair order: the pair data is read
// once for all K sums. power holds the K powers of each range side by side
// (power[r * K + j]), so that the K terms of a pair are computed by the same
// vector instructions; each lane does exactly the arithmetic of one sum.
template <int K>
void squareSums(const double* power, double* sums, uint64_t begin, uint64_t end) {
  double s[K];
  for (int j = 0; j < K; ++j) s[j] = sums[j];
  pairStore().forEachBlock(begin, end, [&](const PairBlock& part) {
    const double* c1 = part.cos1;
    const double* c2 = part.cos2;
    const PairLevels* levels = part.levels;
    for (size_t k = 0; k < part.count; ++k) {
      const PairLevels level = levels[k];
      const double* p1 = power + size_t{level.range1} * K;
      const double* p2 = power + size_t{level.range2} * K;
      const double a1 = c1[k];
      const double a2 = c2[k];
      const double b1 = level.intensity1;
      const double b2 = level.intensity2;
      for (int j = 0; j < K; ++j) {
        const double n1 = a1 * (p1[j] * b1);
        const double n2 = a2 * (p2[j] * b2);
        const double d = n1 - n2;
        s[j] += d * d;
      }
    }
  }, kSearchColumns);
  for (int j = 0; j < K; ++j) sums[j] = s[j];
}

// The powers of exponents [from, to) side by side, per range that occurs.
std::vector<double> interleavedPowers(const double* const* power, int from, int to) {
  const int k = to - from;
  std::vector<double> table(kSixteenBitValues * static_cast<size_t>(k));
  for (const uint16_t r : pairStore().distinctRanges) {
    for (int j = 0; j < k; ++j) table[size_t{r} * k + j] = power[from + j][r];
  }
  return table;
}

// The tables of a batch of count exponents (1 to 4) as squareSumsOf reads
// them, made once per batch rather than once per file: each exponent's own
// table, and the powers side by side of a part of two exponents (the parts:
// the first half of them and the rest). Of a range that occurs, an exponent's
// table and its lane of a side-by-side table hold the same double.
struct BatchTables {
  BatchTables(const double* const* power, int count)
      : power(power), count(count), first(count / 2) {
    if (first == 2) sideBySide[0] = interleavedPowers(power, 0, 2);
    if (count - first == 2) sideBySide[1] = interleavedPowers(power, first, count);
  }
  // The table of exponents [from, to): one of them, or a part of two.
  const double* of(int from, int to) const {
    return to - from == 1 ? power[from] : sideBySide[from == 0 ? 0 : 1].data();
  }
  const double* const* power;
  int count;
  int first;
  std::vector<double> sideBySide[2];
};

// The same for the batch's exponents, in two parts: the first half of them
// and the rest.
void squareSumsOf(const BatchTables& tables, double* sums, uint64_t begin, uint64_t end) {
  auto run = [&](int from, int to) {
    switch (to - from) {
      case 1:
        squareSums<1>(tables.of(from, to), sums + from, begin, end);
        break;
      case 2:
        squareSums<2>(tables.of(from, to), sums + from, begin, end);
        break;
      default:
        break;
    }
  };
  const int count = tables.count;
  const int first = tables.first;
  if (first == 0 || end - begin < kMinParallelElements) {
    for (int j = 0; j < count; ++j) run(j, j + 1);
    return;
  }
  parallelFor(2, true, [&](size_t part) {
    if (part == 0) {
      run(0, first);
    } else {
      run(first, count);
    }
  });
}

// Continues the sums of (N1 - N2)^2 over one file's pairs for the batch.
void foldPostNormSpreads(uint16_t file, const BatchTables& tables, double* sums) {
  squareSumsOf(tables, sums, pairStore().fileBegin[file], pairStore().fileEnd[file]);
}

// Continues the sum of (I1 - I2)^2 over one file's pairs.
void foldPreNormSpread(uint16_t file, double& sum) {
  const PairStore& store = pairStore();
  store.forEachBlock(
      store.fileBegin[file], store.fileEnd[file],
      [&sum](const PairBlock& part) {
        for (size_t k = 0; k < part.count; ++k) {
          const double d = static_cast<int32_t>(part.levels[k].intensity1) -
                           static_cast<int32_t>(part.levels[k].intensity2);
          sum += d * d;
        }
      },
      kLevelsColumn);
}

}  // namespace

void cmpPreNormIntensityVar() {
  std::printf("\r  ... Computing within-pair intensity variance before normalization ...");
  double sum = 0;
  foldInListOrder(1, &sum, [](uint16_t file, double* s) { foldPreNormSpread(file, *s); });
  _preNormIntensityVar = std::sqrt(sum / _allPairs);
}

void cmpPostNormIntensityVars(const double* factors, int count, double* results) {
  std::vector<double> tables[4];
  const double* power[4] = {};
  for (int j = 0; j < count; ++j) {
    fillPowerTable(tables[j], factors[j]);
    power[j] = tables[j].data();
  }
  const BatchTables batch(power, count);
  double sums[4] = {};
  foldInListOrder(count, sums,
                  [&](uint16_t file, double* s) { foldPostNormSpreads(file, batch, s); });
  for (int j = 0; j < count; ++j) results[j] = std::sqrt(sums[j] / _allPairs);
}

double cmpPostNormIntensityVar(double factor) {
  double result = 0;
  cmpPostNormIntensityVars(&factor, 1, &result);
  return result;
}
