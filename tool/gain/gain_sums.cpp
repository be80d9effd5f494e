/*
 * Runs one pass by giving each half of the pairs its own cleared PassSums, which sumCurveRange or
 * sumCosineRange fills by the model's form, and then folding the second half into the first. The
 * halves share no sums while they run, so they need no locking.
 */
#include "gain/gain_sums.h"

#include "base/parallel.h"
#include "gain/pass_ranges.h"

namespace {

void clearSums(PassSums& s, size_t keys, size_t columns) {
  s.w.assign(keys, 0.0);
  s.wy.assign(keys, 0.0);
  // One spare column: the curve's members beyond the last knot add there.
  s.wu.assign(keys * (columns + 1), 0.0);
  s.uu.assign(columns * columns, 0.0);
  s.uy.assign(columns, 0.0);
  s.residuals.bins.assign(ResidualHistogram::kBins, 0);
}

// The loops run to the length of the sums in to, so both sides must have been cleared with the
// same keys and columns.
void addInto(PassSums& to, const PassSums& from) {
  auto add = [](std::vector<double>& a, const std::vector<double>& b) {
    for (size_t i = 0; i < a.size(); ++i) a[i] += b[i];
  };
  add(to.w, from.w);
  add(to.wy, from.wy);
  add(to.wu, from.wu);
  add(to.uu, from.uu);
  add(to.uy, from.uy);
  to.pairs += from.pairs;
  to.downWeighted += from.downWeighted;
  for (size_t b = 0; b < to.residuals.bins.size(); ++b)
    to.residuals.bins[b] += from.residuals.bins[b];
  to.residuals.count += from.residuals.count;
}

}  // namespace

PassSums sumPass(const GainPairs& pairs, const PassModel& model) {
  const size_t keys = model.included.size();
  PassSums halves[2];
  parallelHalves(pairs.size(), [&](int half, size_t from, size_t to) {
    PassSums& s = halves[half];
    clearSums(s, keys, model.incidenceColumns);
    if (model.form == IncidenceForm::kCurve) {
      sumCurveRange(pairs, model, from, to, s);
    } else {
      sumCosineRange(pairs, model, from, to, s);
    }
  });
  addInto(halves[0], halves[1]);
  // Only the count is reset; the bins keep what the pass added.
  if (model.output == PassOutput::kSums) halves[0].residuals.count = 0;
  return std::move(halves[0]);
}
