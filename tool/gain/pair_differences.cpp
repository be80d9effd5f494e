#include "gain/pair_differences.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "gain/robust_weights.h"
#include "settings/run_settings.h"

namespace {

SeamFigures runFigures;

constexpr double kBinsPerUnit = 8192.0;
constexpr size_t kBins = 8 * 8192;  // |log ratio| from 0 to 8, the last bin open

// Counts of |log ratio| by bin, for the three models.
struct Histograms {
  std::vector<uint64_t> bins[3];
  Histograms() { clear(); }
  void clear() {
    for (auto& h : bins) h.assign(kBins, 0);
  }
  void add(int model, double logRatio) { ++bins[model][binOf(logRatio, kBinsPerUnit, kBins)]; }
};

// Median relative difference from the counts: the middle |log ratio| m gives
// 2 |N1 - N2| / (N1 + N2) = 2 tanh(m / 2).
double median(const std::vector<uint64_t>& bins, uint64_t count) {
  return 2.0 * std::tanh(middleOfBins(bins, count, kBinsPerUnit) / 2.0);
}

// The gain model's terms as tables: its log pair ratio from a pair's stored
// values.
struct ModelTables {
  explicit ModelTables(const GainModel& model) : logLine(65536, 0.0) {
    for (size_t id = 0; id < 65536; ++id)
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
  // log(N1 / N2) under the model, from the pair's log(I1 / I2) and log(R1 / R2).
  double logRatio(const GainPairs& pairs, uint64_t p, double before, double logRangeRatio) const {
    const GainTerm term = pairs.terms[p];
    const uint32_t c = term.key & 15;
    double incidence = -k * term.d;
    if (!logAt.empty()) {
      const PairAngles a = pairs.angles[p];
      incidence = logAt[a.angle1()] - logAt[a.angle2()];
    }
    return before + e * logRangeRatio + incidence +
           (logLine[pairs.line1(term.key)] - logLine[pairs.line2(term.key)]) +
           (logClass[c & 3] - logClass[c >> 2]);
  }
  std::vector<double> logLine;
  double logClass[kReturnClasses] = {};
  double e = 0, k = 0;
  std::vector<double> logAt;  // the curve's log factor per stored angle
};

// The pair's log(I1 / I2) and log(R1 / R2); false for a pair the fit leaves
// out (an intensity or a range of 0, or a cosine that is not positive).
bool pairLogs(const GainPairs& pairs, uint64_t p, double& before, double& logRangeRatio) {
  if (pairs.terms[p].key >> 4 == 0) return false;
  const double* logValue = logTable();
  const PairLevels& level = pairs.levels[p];
  before = logValue[level.intensity1] - logValue[level.intensity2];
  logRangeRatio = logValue[level.range1] - logValue[level.range2];
  return true;
}

}  // namespace

SeamFigures pairDifferences(const GainPairs& pairs, double exponent, const GainModel* model) {
  std::unique_ptr<ModelTables> tables;
  if (model != nullptr) tables = std::make_unique<ModelTables>(*model);

  SeamFigures figures;
  Histograms total, file;
  const size_t files = pairs.fileStart.size() - 1;
  for (size_t f = 0; f < files; ++f) {
    file.clear();
    PairDifferences& out = figures.files.emplace_back();
    for (uint64_t p = pairs.fileStart[f]; p < pairs.fileStart[f + 1]; ++p) {
      double before = 0, logRangeRatio = 0;
      if (!pairLogs(pairs, p, before, logRangeRatio)) continue;
      ++out.pairs;
      file.add(0, before);
      file.add(1, before + exponent * logRangeRatio + pairs.terms[p].d);
      if (tables) file.add(2, tables->logRatio(pairs, p, before, logRangeRatio));
    }
    for (int m = 0; m < 3; ++m) {
      for (size_t b = 0; b < kBins; ++b) total.bins[m][b] += file.bins[m][b];
    }
    figures.all.pairs += out.pairs;
    out.before = median(file.bins[0], out.pairs);
    out.specified = median(file.bins[1], out.pairs);
    out.after = median(file.bins[2], model != nullptr ? out.pairs : 0);
  }
  PairDifferences& all = figures.all;
  all.before = median(total.bins[0], all.pairs);
  all.specified = median(total.bins[1], all.pairs);
  all.after = median(total.bins[2], model != nullptr ? all.pairs : 0);
  return figures;
}

HeldOutFigure heldOutDifference(const GainPairs& pairs, double exponent,
                                const GainModel* fittedOn[2]) {
  const ModelTables tables[2] = {ModelTables(*fittedOn[0]), ModelTables(*fittedOn[1])};
  Histograms h;
  HeldOutFigure out;
  for (uint64_t p = 0; p < pairs.size(); ++p) {
    double before = 0, logRangeRatio = 0;
    if (!pairLogs(pairs, p, before, logRangeRatio)) continue;
    const int colour = pairs.angles[p].colour();
    ++out.pairs;
    h.add(0, before + exponent * logRangeRatio + pairs.terms[p].d);
    h.add(1, tables[1 - colour].logRatio(pairs, p, before, logRangeRatio));
  }
  out.exponentAlone = median(h.bins[0], out.pairs);
  out.model = median(h.bins[1], out.pairs);
  return out;
}

void computeSeamFigures() {
  if (!gainPairsKept()) return;
  runFigures = pairDifferences(gainPairs(), _normFactor, _fitGainsFlag ? &gainModel() : nullptr);
}

const SeamFigures& seamFigures() { return runFigures; }

void forgetSeamFigures() { runFigures = SeamFigures{}; }
