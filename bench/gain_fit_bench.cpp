// Gain-model benchmark: pairs the files as a -gains run does, then times one
// evaluation of the exponent search's objective, the gain fit in each form
// with and without robust weights, one reweighted pass alone, the seam
// figures and the checks on halves, on the same pairs.
//
//   gain_fit_bench TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME FILE.las [FILE.las ...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "bench_setup.h"
#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/gain_sums.h"
#include "gain/incidence_term.h"
#include "gain/pair_differences.h"
#include "model/mean_range.h"
#include "model/pair_statistics.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_data.h"
#include "pairing/pair_store.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  _fitGainsFlag = true;
  if (!setUpPairingBench(argc, argv, "gain_fit_bench")) return 2;
  for (int k = 6; k < argc; ++k) {
    _pairInfo.push_back({argv[k], "tmp_RAI_gain_bench_" + std::to_string(k) + ".dat", 0, -1.0});
  }
  const auto t0 = Clock::now();
  for (size_t k = 0; k < _pairInfo.size(); ++k) pairDataToFile(static_cast<uint16_t>(k));
  cmpMeanRange();
  const auto t1 = Clock::now();
  // The machine is shared: each figure is the best of kRepeats runs.
  constexpr int kRepeats = 5;
  // Wall time and CPU time (both threads) of the fastest run.
  struct Timing {
    double wall = 1e300, cpu = 0;
  };
  auto best = [&](auto&& work) {
    Timing fastest;
    for (int r = 0; r < kRepeats; ++r) {
      const double cpu = cpuSeconds();
      const auto a = Clock::now();
      work();
      const double wall = seconds(a, Clock::now());
      if (wall < fastest.wall) fastest = {wall, cpuSeconds() - cpu};
    }
    return fastest;
  };
  // One evaluation as the search makes it (batched: two exponents per pass
  // over the pairs, in two threads), from the store in memory or spilled.
  double result[2];
  const double factors[2] = {1.5, 2.5};
  const Timing oneEvaluation = best([&] {
    cmpPostNormIntensityVars(factors, 1, result);
  });
  const Timing twoEvaluations = best([&] { cmpPostNormIntensityVars(factors, 2, result); });
  // The fit in each form, with and without the robust weights: the weights
  // add kRobustIterations + 1 passes (the scale's and the reweighted ones).
  struct Variant {
    const char* name;
    IncidenceForm form;
    RobustWeights weights;
    Timing timing;
  };
  Variant variants[] = {{"curve, tukey", IncidenceForm::kCurve, RobustWeights::kTukey, {}},
                        {"curve, none", IncidenceForm::kCurve, RobustWeights::kNone, {}},
                        {"cos, tukey", IncidenceForm::kCosine, RobustWeights::kTukey, {}},
                        {"cos, none", IncidenceForm::kCosine, RobustWeights::kNone, {}}};
  GainModel model;
  for (Variant& v : variants) {
    GainFitSettings settings;
    settings.incidence = v.form;
    settings.weights = v.weights;
    settings.quiet = true;
    v.timing = best([&] { model = fitGainModel(gainPairs(), settings); });
  }
  const Timing fit = variants[0].timing;
  // One reweighted pass alone, as the fit's iterations make it: Tukey's
  // weights on every usable pair, the curve on knots of the pairs (or
  // cos^k), sums and residual histogram.
  Timing passes[2];
  for (int form = 0; form < 2; ++form) {
    const GainPairs& pairs = gainPairs();
    const std::vector<AngleKnot> knots = mergeKnots(
        fineKnots(pairs, GainFitSettings{}.knotSpacing, -1), static_cast<double>(kMinPairsForGain));
    const CurveBasis basis(knots);
    PassModel m;
    m.form = form == 0 ? IncidenceForm::kCurve : IncidenceForm::kCosine;
    if (form == 0) {
      m.basis = &basis;
      m.incidenceColumns = knots.size();
      m.logKnot.assign(knots.size(), 0.0);
    }
    static const KeySlots slots = keySlots(pairs);
    m.slots = &slots;
    for (const PairKey k : slots.key) m.included.push_back(k.fitted());
    m.offset.assign(slots.size(), 0.0);
    m.output = PassOutput::kResiduals;
    m.scale = sumPass(pairs, m).residuals.scale();
    m.weights = RobustWeights::kTukey;
    m.output = PassOutput::kAll;
    PassSums sums;
    passes[form] = best([&] { sums = sumPass(pairs, m); });
  }
  model = fitGainModel(gainPairs());
  _normFactor = 1.0;
  SeamFigures figures;
  const Timing seams = best([&] { figures = pairDifferences(gainPairs(), _normFactor, &model); });
  GainChecks checks;
  const Timing halves =
      best([&] { checks = checkGainModel(gainPairs(), model, figures, GainFitSettings{}); });
  for (const pairStruct& entry : _pairInfo) std::remove(entry.RAIName.c_str());

  std::fprintf(stderr, "pairs                          %12llu (%s)\n",
               static_cast<unsigned long long>(gainPairs().size()),
               gainPairs().spilled() ? "spilled" : "in memory");
  std::fprintf(stderr, "pairing and mean range     s   %12.3f\n", seconds(t0, t1));
  std::fprintf(stderr, "best of %d                 wall s     cpu s\n", kRepeats);
  std::fprintf(stderr, "one evaluation             %9.4f %9.4f\n", oneEvaluation.wall,
               oneEvaluation.cpu);
  std::fprintf(stderr, "two evaluations, batched   %9.4f %9.4f\n", twoEvaluations.wall,
               twoEvaluations.cpu);
  for (const Variant& v : variants) {
    std::fprintf(stderr, "gain fit, %-16s %9.4f %9.4f\n", v.name, v.timing.wall, v.timing.cpu);
  }
  for (int form = 0; form < 2; ++form) {
    const Timing& robust = variants[2 * form].timing;
    const Timing& plain = variants[2 * form + 1].timing;
    std::fprintf(stderr, "one reweighted pass, %-5s %9.4f %9.4f\n", form == 0 ? "curve" : "cos",
                 (robust.wall - plain.wall) / (kRobustIterations + 1),
                 (robust.cpu - plain.cpu) / (kRobustIterations + 1));
  }
  for (int form = 0; form < 2; ++form) {
    std::fprintf(stderr, "reweighted pass alone, %-5s %9.4f %9.4f  (%.2f evaluations)\n",
                 form == 0 ? "curve" : "cos", passes[form].wall, passes[form].cpu,
                 passes[form].cpu / oneEvaluation.cpu);
  }
  std::fprintf(stderr, "model: %zu lines, %zu knots\n", model.lines.size(),
               model.angleCurve.size());
  (void)fit;
  std::fprintf(stderr, "seam figures               %9.4f %9.4f  (%.4f %.4f %.4f)\n", seams.wall,
               seams.cpu, figures.all.before, figures.all.specified, figures.all.after);
  std::fprintf(stderr, "halves and checks          %9.4f %9.4f  (held out %.4f)\n", halves.wall,
               halves.cpu, checks.heldOut.model);
  std::fprintf(stderr, "pairs used by the fit      %llu\n",
               static_cast<unsigned long long>(model.pairsUsed));
  for (const LineGain& line : model.lines) {
    std::fprintf(stderr, "line %5u gain %.17g\n", line.pointSourceId, line.gain);
  }
  for (int c = 0; c < kReturnClasses; ++c) {
    std::fprintf(stderr, "class %-14s gain %.17g\n", kReturnClassNames[c], model.classGains[c]);
  }
  return 0;
}
