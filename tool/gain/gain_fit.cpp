#include "gain/gain_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "base/sixteen_bit.h"
#include "base/warning.h"
#include "gain/fit_columns.h"
#include "gain/fit_lines.h"
#include "gain/gain_groups.h"
#include "gain/gain_sums.h"
#include "gain/line_levels.h"
#include "gain/reweighted_fit.h"
#include "pairing/pair_key.h"
#include "settings/run_settings.h"

namespace {

GainModel runModel;

// The model with its lines in PointSourceID order.
GainModel byId(GainModel model) {
  std::sort(model.lines.begin(), model.lines.end(),
            [](const LineGain& a, const LineGain& b) { return a.pointSourceId < b.pointSourceId; });
  return model;
}

// The incidence term's form and knots, and the model of the first pass:
// every key with a line pair included, no offsets, the sums only.
struct FirstPass {
  std::vector<AngleKnot> knots;
  std::unique_ptr<CurveBasis> basis;
  std::unique_ptr<KeySlots> slots;
  PassModel m;
};

FirstPass firstPass(const GainPairs& pairs, const GainFitSettings& settings) {
  FirstPass first;
  first.slots = std::make_unique<KeySlots>(keySlots(pairs));
  PassModel& m = first.m;
  m.slots = first.slots.get();
  m.form = settings.incidence;
  m.colour = settings.colour;
  if (m.form == IncidenceForm::kCurve) {
    first.knots = mergeKnots(fineKnots(pairs, settings.knotSpacing, settings.colour),
                             static_cast<double>(kMinPairsForGain));
    if (first.knots.size() < 2) m.form = IncidenceForm::kCosine;
  }
  if (m.form == IncidenceForm::kCurve) {
    first.basis = std::make_unique<CurveBasis>(first.knots);
    m.basis = first.basis.get();
    m.incidenceColumns = first.knots.size();
    m.logKnot.assign(first.knots.size(), 0.0);
  }
  const size_t keyCount = first.slots->size();
  m.included.assign(keyCount, 0);
  for (size_t slot = 0; slot < keyCount; ++slot) m.included[slot] = first.slots->key[slot].fitted();
  m.offset.assign(keyCount, 0.0);
  m.output = PassOutput::kSums;
  return first;
}

// The model without gains or incidence term, when the pairs are too few.
GainModel tooFewUsable(GainModel model, uint64_t usable, bool loud) {
  if (loud) {
    warn("gain model: %llu usable pairs, under %llu; no gain and no incidence term fitted",
         static_cast<unsigned long long>(usable),
         static_cast<unsigned long long>(kMinPairsForGain));
  }
  model.incidenceForm = IncidenceForm::kCosine;
  return byId(std::move(model));
}

// The same when too few pairs are left with the gains that can be fitted.
GainModel tooFewLeft(GainModel model, bool loud) {
  if (loud) {
    warn(
        "gain model: %llu pairs left once the gains that cannot be fitted are set aside, under "
        "%llu; no gain and no incidence term fitted",
        static_cast<unsigned long long>(model.pairsUsed),
        static_cast<unsigned long long>(kMinPairsForGain));
  }
  for (LineGain& line : model.lines) line.fitted = false;
  model.classFitted = {};
  model.incidenceForm = IncidenceForm::kCosine;
  return byId(std::move(model));
}

// Which lines and classes have pairs enough with the others for a gain.
// A line without a fitted gain gets its level from its first returns
// (matchUnpairedLevels), which says so.
void markFitted(const GainPairs& pairs, GainModel& model, bool loud) {
  for (LineGain& line : model.lines) line.fitted = line.pairs >= kMinPairsForGain;
  for (int c = 0; c < kReturnClasses; ++c) {
    model.classFitted[c] = model.classPairs[c] >= kMinPairsForGain;
    if (loud && !model.classFitted[c] && pairs.classReturns[c] > 0) {
      warn(
          "return class %s: %llu pairs with other classes, under %llu; its gain is not fitted "
          "and stays 1",
          kReturnClassNames[c], static_cast<unsigned long long>(model.classPairs[c]),
          static_cast<unsigned long long>(kMinPairsForGain));
    }
  }
}

// The fitted incidence term into the model.
void setIncidence(const PassModel& m, std::vector<AngleKnot> knots, const FitSolution& fitted,
                  const Columns& col, GainModel& model, bool loud) {
  if (m.form == IncidenceForm::kCosine) {
    model.incidenceExponent = m.k;
    model.incidenceFitted = !fitted.kFixed;
    if (fitted.kFixed && loud) {
      warn(
          "gain model: the pairs' angles do not determine an incidence exponent; the cos(angle) "
          "factor is kept");
    }
  } else {
    model.incidenceFitted = true;
    for (size_t e = 0; e < knots.size(); ++e) {
      knots[e].factor = std::exp(m.logKnot[e]);
      knots[e].fitted = e == 0 || !fitted.dropped[static_cast<size_t>(col.incidence[e])];
    }
    model.angleCurve = knots;
  }
}

}  // namespace

GainModel fitGainModel(const GainPairs& pairs, const GainFitSettings& settings) {
  const bool loud = !settings.quiet;
  GainModel model;
  model.rangeExponent = pairs.rangeExponent();
  model.lineGainById.assign(kSixteenBitValues, 1.0);
  FitLines fit = indexLines(pairs);
  model.lines = std::move(fit.lines);
  const KeyLines& keyLines = fit.keyLines;

  FirstPass first = firstPass(pairs, settings);
  PassModel& m = first.m;
  model.incidenceForm = m.form;

  // The least-squares pass counts the pairs of every key.
  PassSums sums = sumPass(pairs, m);
  const PairCounts counts = countPairs(sums, *first.slots, keyLines, model.lines.size());
  for (size_t i = 0; i < model.lines.size(); ++i) model.lines[i].pairs = counts.line[i];
  model.classPairs = counts.cls;
  if (counts.usable < kMinPairsForGain) return tooFewUsable(std::move(model), counts.usable, loud);
  markFitted(pairs, model, loud);

  const Columns col = fitColumns(model.lines, model.classFitted, m);
  KeySelection keys = selectKeys(sums, *first.slots, keyLines, col);
  m.included = std::move(keys.included);
  model.pairsUsed = keys.pairsUsed;
  if (model.pairsUsed < kMinPairsForGain) return tooFewLeft(std::move(model), loud);

  // The first pass summed the incidence term's moments over every key; where
  // keys are now set aside (a line or a class whose gain is not fitted), the
  // least squares take them again over the keys that stay, so that the
  // incidence term rests on the same pairs as the gains.
  if (keys.setAside) sums = sumPass(pairs, m);
  const FitSolution fitted =
      fitReweighted(pairs, m, std::move(sums), keyLines, col, settings.weights);
  model.downWeightedShare = fitted.downWeightedShare;
  model.weights = settings.weights;
  setIncidence(m, std::move(first.knots), fitted, col, model, loud);

  // Log gains, centred per group of lines and per group of classes.
  const CentredGains gains = centreGains(fitted.x, col, model.lines, pairs.classReturns,
                                         keys.lineGroups, keys.classGroups);
  for (size_t i = 0; i < model.lines.size(); ++i) model.lines[i].gain = gains.line[i];
  model.classGains = gains.cls;
  if (loud) warnUnlinkedGains(gains, col, model.lines, fitted.dropped, m.form);
  matchUnpairedLevels(pairs, model, loud);
  for (const LineGain& line : model.lines) model.lineGainById[line.pointSourceId] = line.gain;
  return byId(std::move(model));
}

GainFitSettings runGainFitSettings() {
  GainFitSettings settings;
  settings.incidence = _gainIncidenceCosine ? IncidenceForm::kCosine : IncidenceForm::kCurve;
  settings.knotSpacing = _gainKnotSpacing;
  settings.weights = static_cast<RobustWeights>(_gainRobustWeights);
  return settings;
}

void fitGains() {
  if (!_fitGainsFlag) return;
  runModel = fitGainModel(gainPairs(), runGainFitSettings());
}

const GainModel& gainModel() { return runModel; }

void setGainModel(GainModel model) { runModel = std::move(model); }

void forgetGainModel() { runModel = GainModel{}; }
