#include "gain/gain_fit.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/warning.h"
#include "gain/gain_equations.h"
#include "gain/gain_sums.h"
#include "gain/least_squares.h"
#include "gain/line_levels.h"
#include "settings/run_settings.h"

namespace {

GainModel runModel;

// "1, 2, 5" for the PointSourceIDs of the listed line indices.
std::string idList(const std::vector<size_t>& indices, const std::vector<LineGain>& lines) {
  std::string text;
  for (size_t i : indices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i].pointSourceId);
  }
  return text;
}

// The model with its lines in PointSourceID order.
GainModel byId(GainModel model) {
  std::sort(model.lines.begin(), model.lines.end(),
            [](const LineGain& a, const LineGain& b) { return a.pointSourceId < b.pointSourceId; });
  return model;
}

}  // namespace

GainModel fitGainModel(const GainPairs& pairs, const GainFitSettings& settings) {
  const bool loud = !settings.quiet;
  GainModel model;
  model.rangeExponent = pairs.rangeExponent();
  model.lineGainById.assign(65536, 1.0);

  // Lines with returns in PointSourceID order, then those met in the pairs
  // without counted returns, in the order first met.
  constexpr uint32_t kUnknown = UINT32_MAX;
  std::vector<uint32_t> lineIndex(65536, kUnknown);
  auto addLine = [&](size_t id, uint64_t returns) {
    lineIndex[id] = static_cast<uint32_t>(model.lines.size());
    LineGain line;
    line.pointSourceId = static_cast<uint16_t>(id);
    line.returns = returns;
    model.lines.push_back(line);
  };
  for (size_t id = 0; id < pairs.lineReturns.size(); ++id) {
    if (pairs.lineReturns[id] != 0) addLine(id, pairs.lineReturns[id]);
  }
  const std::vector<uint32_t>& linePairs = pairs.linePairs();
  std::vector<std::pair<uint32_t, uint32_t>> keyLines(linePairs.size(), {0, 0});
  for (size_t j = 1; j < linePairs.size(); ++j) {
    const uint32_t ids = linePairs[j];
    for (const uint32_t id : {ids >> 16, ids & 0xFFFFu}) {
      if (lineIndex[id] == kUnknown) addLine(id, 0);
    }
    keyLines[j] = {lineIndex[ids >> 16], lineIndex[ids & 0xFFFFu]};
  }
  const size_t lineCount = model.lines.size();

  // The incidence term's form and knots.
  PassModel m;
  m.form = settings.incidence;
  m.colour = settings.colour;
  std::vector<AngleKnot> knots;
  if (m.form == IncidenceForm::kCurve) {
    knots = mergeKnots(fineKnots(pairs, settings.knotSpacing, settings.colour),
                       static_cast<double>(kMinPairsForGain));
    if (knots.size() < 2) m.form = IncidenceForm::kCosine;
  }
  std::unique_ptr<CurveBasis> basis;
  if (m.form == IncidenceForm::kCurve) {
    basis = std::make_unique<CurveBasis>(knots);
    m.basis = basis.get();
    m.incidenceColumns = knots.size();
    m.logKnot.assign(knots.size(), 0.0);
  }
  model.incidenceForm = m.form;
  const size_t keyCount = linePairs.size() * PairKey::kPerLinePair;
  m.included.assign(keyCount, 0);
  for (size_t key = kFirstFittedKey; key < keyCount; ++key) m.included[key] = 1;
  m.offset.assign(keyCount, 0.0);

  // The least-squares pass counts the pairs of every key.
  m.output = PassOutput::kSums;
  PassSums sums = sumPass(pairs, m);
  uint64_t usable = 0;
  for (size_t key = kFirstFittedKey; key < keyCount; ++key) {
    const uint64_t count = static_cast<uint64_t>(sums.w[key]);
    const PairKey k{static_cast<uint32_t>(key)};
    const auto [l1, l2] = keyLines[k.linePair()];
    usable += count;
    if (l1 != l2) {
      model.lines[l1].pairs += count;
      model.lines[l2].pairs += count;
    }
    const size_t c1 = k.class1(), c2 = k.class2();
    if (c1 != c2) {
      model.classPairs[c1] += count;
      model.classPairs[c2] += count;
    }
  }
  if (usable < kMinPairsForGain) {
    if (loud) {
      warn("gain model: %llu usable pairs, under %llu; no gain and no incidence term fitted",
           static_cast<unsigned long long>(usable),
           static_cast<unsigned long long>(kMinPairsForGain));
    }
    model.incidenceForm = IncidenceForm::kCosine;
    return byId(std::move(model));
  }
  // A line without a fitted gain gets its level from its first returns
  // (matchUnpairedLevels), which says so.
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

  Columns col;
  col.line.assign(lineCount, -1);
  col.cls.assign(kReturnClasses, -1);
  for (size_t i = 0; i < lineCount; ++i) {
    if (model.lines[i].fitted) col.line[i] = static_cast<int>(col.count++);
  }
  for (int c = 0; c < kReturnClasses; ++c) {
    if (model.classFitted[c]) col.cls[c] = static_cast<int>(col.count++);
  }
  col.incidence.assign(m.incidenceColumns, -1);
  // The curve's first knot stays at factor 1.
  for (size_t e = m.form == IncidenceForm::kCurve ? 1 : 0; e < m.incidenceColumns; ++e) {
    col.incidence[e] = static_cast<int>(col.count++);
  }
  Groups lineGroups(lineCount), classGroups(kReturnClasses);
  for (size_t key = kFirstFittedKey; key < keyCount; ++key) {
    const PairKey k{static_cast<uint32_t>(key)};
    const auto [l1, l2] = keyLines[k.linePair()];
    const size_t c1 = k.class1(), c2 = k.class2();
    const bool lines = l1 == l2 || (col.line[l1] >= 0 && col.line[l2] >= 0);
    const bool classes = c1 == c2 || (col.cls[c1] >= 0 && col.cls[c2] >= 0);
    m.included[key] = lines && classes && sums.w[key] > 0;
    if (!m.included[key]) continue;
    model.pairsUsed += static_cast<uint64_t>(sums.w[key]);
    if (l1 != l2) lineGroups.join(l1, l2);
    if (c1 != c2) classGroups.join(c1, c2);
  }
  if (model.pairsUsed < kMinPairsForGain) {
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

  // The first pass summed the incidence term's moments over every key; where
  // keys are now set aside (a line or a class whose gain is not fitted), the
  // least squares take them again over the keys that stay, so that the
  // incidence term rests on the same pairs as the gains.
  bool setAside = false;
  for (size_t key = kFirstFittedKey; key < keyCount && !setAside; ++key) {
    setAside = !m.included[key] && sums.w[key] > 0;
  }
  if (setAside) sums = sumPass(pairs, m);

  // Least squares, then kRobustIterations reweighted passes. k stays at the
  // cos(angle) factor (-1) when the angles do not determine it.
  std::vector<double> a, b, x;
  std::vector<bool> dropped;
  bool kFixed = false;
  auto solve = [&] {
    normalEquations(sums, keyLines, m, col, a, b);
    x = solveNormalEquations(a, b, col.count, dropped);
    if (m.form == IncidenceForm::kCosine && dropped[static_cast<size_t>(col.incidence[0])]) {
      kFixed = true;
      const size_t kc = static_cast<size_t>(col.incidence[0]);
      for (size_t i = 0; i < col.count; ++i) b[i] += a[i * col.count + kc];
      for (size_t i = 0; i < col.count; ++i) a[i * col.count + kc] = a[kc * col.count + i] = 0;
      x = solveNormalEquations(a, b, col.count, dropped);
      x[kc] = -1.0;
    }
    for (size_t key = kFirstFittedKey; key < keyCount; ++key) {
      if (!m.included[key]) continue;
      const PairKey k{static_cast<uint32_t>(key)};
      const auto [l1, l2] = keyLines[k.linePair()];
      const size_t c1 = k.class1(), c2 = k.class2();
      double o = 0;
      if (l1 != l2)
        o += x[static_cast<size_t>(col.line[l1])] - x[static_cast<size_t>(col.line[l2])];
      if (c1 != c2) o += x[static_cast<size_t>(col.cls[c1])] - x[static_cast<size_t>(col.cls[c2])];
      m.offset[key] = o;
    }
    for (size_t e = 0; e < m.incidenceColumns; ++e) {
      const double v = col.incidence[e] >= 0 ? x[static_cast<size_t>(col.incidence[e])] : 0.0;
      if (m.form == IncidenceForm::kCosine)
        m.k = v;
      else
        m.logKnot[e] = v;
    }
  };
  solve();
  if (settings.weights != RobustWeights::kNone) {
    m.output = PassOutput::kResiduals;
    m.scale = sumPass(pairs, m).residuals.scale();
    m.weights = settings.weights;
    for (int it = 0; it < kRobustIterations; ++it) {
      // The last pass's residuals would only give a scale no pass uses.
      m.output = it + 1 < kRobustIterations ? PassOutput::kAll : PassOutput::kSums;
      sums = sumPass(pairs, m);
      solve();
      if (m.output == PassOutput::kAll) m.scale = sums.residuals.scale();
    }
    model.downWeightedShare =
        sums.pairs > 0 ? static_cast<double>(sums.downWeighted) / static_cast<double>(sums.pairs)
                       : 0.0;
  }
  model.weights = settings.weights;
  if (m.form == IncidenceForm::kCosine) {
    model.incidenceExponent = m.k;
    model.incidenceFitted = !kFixed;
    if (kFixed && loud) {
      warn(
          "gain model: the pairs' angles do not determine an incidence exponent; the cos(angle) "
          "factor is kept");
    }
  } else {
    model.incidenceFitted = true;
    for (size_t e = 0; e < knots.size(); ++e) {
      knots[e].factor = std::exp(m.logKnot[e]);
      knots[e].fitted = e == 0 || !dropped[static_cast<size_t>(col.incidence[e])];
    }
    model.angleCurve = knots;
  }

  // Log gains, centred per group of lines and per group of classes.
  std::vector<double> lineLog(lineCount, 0.0), lineWeight(lineCount);
  std::vector<size_t> lineGroup(lineCount);
  for (size_t i = 0; i < lineCount; ++i) {
    if (col.line[i] >= 0) lineLog[i] = x[static_cast<size_t>(col.line[i])];
    lineWeight[i] = col.line[i] >= 0 ? static_cast<double>(model.lines[i].returns) : 0.0;
    lineGroup[i] = lineGroups.find(i);
  }
  centreGroups(lineLog, lineGroup, lineWeight);
  std::vector<double> classLog(kReturnClasses, 0.0), classWeight(kReturnClasses);
  std::vector<size_t> classGroup(kReturnClasses);
  for (int c = 0; c < kReturnClasses; ++c) {
    if (col.cls[c] >= 0) classLog[c] = x[static_cast<size_t>(col.cls[c])];
    classWeight[c] = col.cls[c] >= 0 ? static_cast<double>(pairs.classReturns[c]) : 0.0;
    classGroup[c] = classGroups.find(static_cast<size_t>(c));
  }
  centreGroups(classLog, classGroup, classWeight);
  for (size_t i = 0; i < lineCount; ++i) model.lines[i].gain = std::exp(lineLog[i]);
  for (int c = 0; c < kReturnClasses; ++c) model.classGains[c] = std::exp(classLog[c]);

  // Groups of fitted lines without pairs between them.
  std::unordered_map<size_t, std::vector<size_t>> members;
  std::vector<size_t> roots;
  for (size_t i = 0; i < lineCount; ++i) {
    if (col.line[i] < 0) continue;
    auto& list = members[lineGroup[i]];
    if (list.empty()) roots.push_back(lineGroup[i]);
    list.push_back(i);
  }
  if (roots.size() > 1 && loud) {
    for (size_t root : roots) {
      warn(
          "lines %s have no pairs with the other lines; their gains have a geometric mean of 1 "
          "among themselves",
          idList(members[root], model.lines).c_str());
    }
  }
  // Any further gain column left out is a gain the pairs cannot tell apart.
  size_t classRoots = 0;
  for (int c = 0; c < kReturnClasses; ++c) {
    classRoots += col.cls[c] >= 0 && classGroup[c] == static_cast<size_t>(c);
  }
  size_t droppedGains = 0, droppedKnots = 0;
  for (size_t i = 0; i < col.count; ++i) {
    const bool incidence = std::find(col.incidence.begin(), col.incidence.end(),
                                     static_cast<int>(i)) != col.incidence.end();
    if (dropped[i]) ++(incidence ? droppedKnots : droppedGains);
  }
  if (loud && droppedGains > roots.size() + classRoots) {
    warn("gain model: %zu gains are not told apart by the pairs from the others and stay 1",
         droppedGains - roots.size() - classRoots);
  }
  if (loud && m.form == IncidenceForm::kCurve && droppedKnots > 0) {
    warn(
        "gain model: the pairs do not determine the angle curve at %zu of its knots; it is 1 there",
        droppedKnots);
  }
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
