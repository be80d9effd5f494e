#include "gain/pair_differences.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "base/parallel.h"
#include "base/sixteen_bit.h"
#include "gain/robust_weights.h"
#include "pairing/pair_store.h"
#include "settings/run_settings.h"

namespace {

SeamFigures runFigures;

constexpr double kBinsPerUnit = 8192.0;
constexpr size_t kBins = 8 * 8192;  // |log ratio| from 0 to 8, the last bin open

// Counts of |log ratio| by bin, for the three models.
template <typename Count>
struct Histograms {
  std::vector<Count> bins[3];
  Histograms() { clear(); }
  void clear() {
    for (auto& h : bins) h.assign(kBins, 0);
  }
  void add(int model, double logRatio) { ++bins[model][binOf(logRatio, kBinsPerUnit, kBins)]; }
};

// One file's counts: it holds fewer than 2^32 pairs. Half the bytes of the
// wide counts keep the bins of a pass in the cache.
using FileHistograms = Histograms<uint32_t>;

// Median relative difference from the counts: the middle |log ratio| m gives
// 2 |N1 - N2| / (N1 + N2) = 2 tanh(m / 2).
double median(const std::vector<uint64_t>& bins, uint64_t count) {
  return 2.0 * std::tanh(middleOfBins(bins, count, kBinsPerUnit) / 2.0);
}

// The gain model's terms as tables: its log pair ratio from a pair's stored
// values.
struct ModelTables {
  explicit ModelTables(const GainModel& model) : logLine(kSixteenBitValues, 0.0) {
    for (size_t id = 0; id < kSixteenBitValues; ++id)
      logLine[id] = std::log(model.lineGain(static_cast<uint16_t>(id)));
    for (int c = 0; c < kReturnClasses; ++c) logClass[c] = std::log(model.classGains[c]);
    e = model.rangeExponent;
    k = model.incidenceExponent;
    if (model.incidenceForm == IncidenceForm::kCurve) {
      logAt.resize(kMaxStoredAngle + 1);
      for (size_t a = 0; a <= kMaxStoredAngle; ++a) {
        logAt[a] = curveLogFactor(model.angleCurve, static_cast<double>(a) / 100.0);
      }
    }
  }
  // log(N1 / N2) under the model, from pair k of the block's log(I1 / I2)
  // and log(R1 / R2).
  double logRatio(const GainPairs& pairs, const GainPairBlock& block, uint64_t p, double before,
                  double logRangeRatio) const {
    const GainTerm term = block.terms[p];
    double incidence = -k * term.d;
    if (!logAt.empty()) {
      const PairAngles a = block.angles[p];
      incidence = logAt[a.angle1()] - logAt[a.angle2()];
    }
    return before + e * logRangeRatio + incidence +
           (logLine[pairs.line1(term.key)] - logLine[pairs.line2(term.key)]) +
           (logClass[term.key.class1()] - logClass[term.key.class2()]);
  }
  std::vector<double> logLine;
  double logClass[kReturnClasses] = {};
  double e = 0, k = 0;
  std::vector<double> logAt;  // the curve's log factor per stored angle
};

// Pair p of the block: its log(I1 / I2) and log(R1 / R2); false for a pair
// the fit leaves out (an intensity or a range of 0, or a cosine that is not
// positive).
bool pairLogs(const GainPairBlock& block, uint64_t p, double& before, double& logRangeRatio) {
  if (!block.terms[p].key.fitted()) return false;
  const double* logValue = logTable();
  const PairLevels& level = block.levels[p];
  before = logValue[level.intensity1] - logValue[level.intensity2];
  logRangeRatio = logValue[level.range1] - logValue[level.range2];
  return true;
}

// The fine bins of |log ratio| gathered into bins of the relative
// difference, each by its middle.
std::vector<uint64_t> coarse(const std::vector<uint64_t>& bins) {
  std::vector<uint64_t> out(kDifferenceBins, 0);
  for (size_t b = 0; b < bins.size(); ++b) {
    if (bins[b] == 0) continue;
    const double relative = 2.0 * std::tanh((static_cast<double>(b) + 0.5) / kBinsPerUnit / 2.0);
    const double step = relative / kDifferenceStep;
    const size_t k = step < kDifferenceBins - 1 ? static_cast<size_t>(step) : kDifferenceBins - 1;
    out[k] += bins[b];
  }
  return out;
}

// Below this many pairs a file's pairs are counted in one part: clearing
// and adding a second set of histograms would cost more than it saves.
constexpr uint64_t kMinPairsInHalves = uint64_t{1} << 18;

// The figures of files 0 .. files - 1, where range(f) gives the pairs
// [begin, end) of file f and add(from, to, histograms) adds pairs [from, to)
// to histograms and returns how many it counted. A file's pairs are counted
// in two halves, parts of their own, each into its own histograms, then added
// (counts: the same in any order). withModel tells whether the third
// histogram holds a gain model's.
template <typename Range, typename Add>
SeamFigures figuresOf(size_t files, bool withModel, Range&& range, Add&& add) {
  SeamFigures figures;
  Histograms<uint64_t> total;
  FileHistograms file, second;
  std::vector<uint64_t> wide;
  for (size_t f = 0; f < files; ++f) {
    file.clear();
    PairDifferences& out = figures.files.emplace_back();
    // Plain variables: a lambda below takes them (clang 14 captures no
    // structured bindings).
    const auto span = range(f);
    const uint64_t begin = span.first, end = span.second;
    if (end - begin < kMinPairsInHalves) {
      out.pairs = add(begin, end, file);
    } else {
      const uint64_t middle = begin + (end - begin) / 2;
      second.clear();
      uint64_t counted[2] = {};
      parallelFor(2, true, [&](size_t part) {
        counted[part] = part == 0 ? add(begin, middle, file) : add(middle, end, second);
      });
      for (int m = 0; m < 3; ++m) {
        for (size_t b = 0; b < kBins; ++b) file.bins[m][b] += second.bins[m][b];
      }
      out.pairs = counted[0] + counted[1];
    }
    double* medians[3] = {&out.before, &out.specified, &out.after};
    for (int m = 0; m < 3; ++m) {
      wide.assign(file.bins[m].begin(), file.bins[m].end());
      for (size_t b = 0; b < kBins; ++b) total.bins[m][b] += wide[b];
      *medians[m] = median(wide, m < 2 || withModel ? out.pairs : 0);
    }
    figures.all.pairs += out.pairs;
  }
  PairDifferences& all = figures.all;
  all.before = median(total.bins[0], all.pairs);
  all.specified = median(total.bins[1], all.pairs);
  all.after = median(total.bins[2], withModel ? all.pairs : 0);
  for (int m = 0; m < (withModel ? 3 : 2); ++m) figures.histogram[m] = coarse(total.bins[m]);
  return figures;
}

}  // namespace

SeamFigures pairDifferences(const GainPairs& pairs, double exponent, const GainModel* model) {
  std::unique_ptr<ModelTables> tables;
  if (model != nullptr) tables = std::make_unique<ModelTables>(*model);
  auto range = [&pairs](size_t f) {
    return std::pair<uint64_t, uint64_t>(pairs.fileStart[f], pairs.fileStart[f + 1]);
  };
  auto add = [&](uint64_t from, uint64_t to, FileHistograms& file) {
    uint64_t counted = 0;
    pairs.forEachBlock(from, to, [&](const GainPairBlock& block) {
      for (uint64_t p = 0; p < block.count; ++p) {
        double before = 0, logRangeRatio = 0;
        if (!pairLogs(block, p, before, logRangeRatio)) continue;
        ++counted;
        file.add(0, before);
        file.add(1, before + exponent * logRangeRatio + block.terms[p].d);
        if (tables) file.add(2, tables->logRatio(pairs, block, p, before, logRangeRatio));
      }
    });
    return counted;
  };
  return figuresOf(pairs.fileStart.size() - 1, model != nullptr, range, add);
}

HeldOutFigure heldOutDifference(const GainPairs& pairs, double exponent,
                                const GainModel* fittedOn[2]) {
  const ModelTables tables[2] = {ModelTables(*fittedOn[0]), ModelTables(*fittedOn[1])};
  Histograms<uint64_t> h;
  HeldOutFigure out;
  pairs.forEachBlock(0, pairs.size(), [&](const GainPairBlock& block) {
    for (uint64_t p = 0; p < block.count; ++p) {
      double before = 0, logRangeRatio = 0;
      if (!pairLogs(block, p, before, logRangeRatio)) continue;
      const int colour = block.angles[p].colour();
      ++out.pairs;
      h.add(0, before + exponent * logRangeRatio + block.terms[p].d);
      h.add(1, tables[1 - colour].logRatio(pairs, block, p, before, logRangeRatio));
    }
  });
  out.exponentAlone = median(h.bins[0], out.pairs);
  out.model = median(h.bins[1], out.pairs);
  return out;
}

namespace {

// Adds one pair of the exponent search to the histograms without a model,
// with its values and the pairs left out exactly as the gain pairs have them;
// false for a pair left out.
bool addSearchPair(FileHistograms& file, double exponent, uint16_t i1, uint16_t i2, uint16_t r1,
                   uint16_t r2, double cos1, double cos2) {
  const double* logValue = logTable();
  const double d = static_cast<float>(std::log(cos1 / cos2));
  const double before = logValue[i1] - logValue[i2];
  const double logRangeRatio = logValue[r1] - logValue[r2];
  if (!std::isfinite(d) || !std::isfinite(before) || !std::isfinite(logRangeRatio)) return false;
  file.add(0, before);
  file.add(1, before + exponent * logRangeRatio + d);
  return true;
}

}  // namespace

SeamFigures heldPairDifferences(double exponent) {
  const PairStore& store = pairStore();
  auto range = [&store](size_t f) {
    return std::pair<uint64_t, uint64_t>(store.fileBegin[f], store.fileEnd[f]);
  };
  auto add = [&](uint64_t begin, uint64_t end, FileHistograms& file) {
    uint64_t counted = 0;
    store.forEachBlock(
        begin, end,
        [&](const PairBlock& part) {
          for (size_t k = 0; k < part.count; ++k) {
            const PairLevels& level = part.levels[k];
            counted += addSearchPair(file, exponent, level.intensity1, level.intensity2,
                                     level.range1, level.range2, part.cos1[k], part.cos2[k]);
          }
        },
        kSearchColumns);
    return counted;
  };
  return figuresOf(store.fileBegin.size(), false, range, add);
}

void computeHeldPairFigures() {
  runFigures = heldPairDifferences(_normFactor);
}

void computeSeamFigures() {
  if (!gainPairsKept()) return;
  runFigures = pairDifferences(gainPairs(), _normFactor, _fitGainsFlag ? &gainModel() : nullptr);
}

const SeamFigures& seamFigures() { return runFigures; }

void forgetSeamFigures() { runFigures = SeamFigures{}; }
