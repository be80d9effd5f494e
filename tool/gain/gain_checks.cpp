/*
 * Judges a fitted gain model by refitting it on each of the two colours of the pairs, and warns of
 * values that look implausible or unstable. checkGainModel makes the two fits, takes the held-out
 * figure from them, looks for an intensity floor and then runs the plausibility, stability and
 * seam checks. It only reports and leaves the model as it is. checkRunGainModel does this with the
 * run's own data and keeps the result in one file-level record.
 */
#include "gain/gain_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/sixteen_bit.h"
#include "base/warning.h"
#include "settings/run_settings.h"

namespace {

// gainChecks hands out a reference to this record, so a caller holding it sees later runs and
// resets.
GainChecks runChecks;

// The largest |log f_a - log f_b| of two curves (or cos^k terms) over the
// angles of the model's knots.
double incidenceSpread(const GainModel& model, const GainModel& a, const GainModel& b) {
  // For cos^k the result is a difference of exponents, not of logs, so the caller has to compare
  // it with kUnstableK and not with a log ratio.
  if (model.incidenceForm == IncidenceForm::kCosine) {
    return std::fabs(a.incidenceExponent - b.incidenceExponent);
  }
  // A knot the pairs do not determine in one of the fits is left out.
  auto undetermined = [](const GainModel& fit, double angle) {
    for (const AngleKnot& knot : fit.angleCurve) {
      // Angles are compared exactly, and a knot that the fit lacks altogether counts as
      // determined.
      if (knot.angle == angle && !knot.fitted) return true;
    }
    return false;
  };
  double spread = 0;
  for (const AngleKnot& knot : model.angleCurve) {
    if (knot.members < kMinMembersToCheck || !knot.fitted || undetermined(a, knot.angle) ||
        undetermined(b, knot.angle)) {
      continue;
    }
    const double c = std::cos(knot.angle * kDegreesToRadians);
    spread =
        std::max(spread, std::fabs(a.incidenceLog(knot.angle, c) - b.incidenceLog(knot.angle, c)));
  }
  return spread;
}

// The knots of the curve (but the first, held at 1) too loosely fitted to
// be checked, in one warning.
void warnAboutLooseKnots(const GainModel& model) {
  if (model.incidenceForm != IncidenceForm::kCurve) return;
  std::string list;
  size_t count = 0;
  for (size_t e = 1; e < model.angleCurve.size(); ++e) {
    const AngleKnot& knot = model.angleCurve[e];
    // Complements the test in the plausibility check: a fitted knot with 999 members is listed
    // here, one with 1000 is checked there.
    if (!knot.fitted || knot.members >= kMinMembersToCheck) continue;
    char item[96];
    std::snprintf(item, sizeof item, "%s%g degrees (%.0f members, factor %.4g)",
                  count == 0 ? "" : ", ", knot.angle, knot.members, knot.factor);
    list += item;
    ++count;
  }
  if (count == 0) return;
  warn(
      "gain model: %zu knot%s of the angle curve %s fewer than %g pair members, too few to "
      "check: %s; their factors are applied as fitted: read them with care or merge them with "
      "a wider -knots spacing",
      count, count == 1 ? "" : "s", count == 1 ? "has" : "have", kMinMembersToCheck,
      list.c_str());
}

// The held-out figure of the other form of the incidence term.
double otherFormHeldOut(const GainPairs& pairs, const GainFitSettings& settings,
                        IncidenceForm form) {
  // Costs two more fits; the caller asks for it only once the halves differ beyond the limit. The
  // form to switch from is passed in, and its opposite replaces whatever the settings hold.
  GainFitSettings other = settings;
  other.quiet = true;
  other.incidence = form == IncidenceForm::kCosine ? IncidenceForm::kCurve : IncidenceForm::kCosine;
  other.colour = 0;
  const GainModel first = fitGainModel(pairs, other);
  other.colour = 1;
  const GainModel second = fitGainModel(pairs, other);
  const GainModel* fittedOn[2] = {&first, &second};
  return heldOutDifference(pairs, _normFactor, fittedOn).model;
}

void warnAboutIncidence(const GainModel& model) {
  const char* causes =
      "the pairs determine only the range exponent and the incidence term together, so this "
      "is no physical figure: check for an intensity floor, the trajectory and the range units";
  if (model.incidenceForm == IncidenceForm::kCosine) {
    if (!model.incidenceFitted) return;
    const double k = model.incidenceExponent;
    if (k < kLowestPlausibleK || k > kHighestPlausibleK) {
      warn("gain model: the incidence exponent %.3f lies outside [%g, %g] (e + k = %.3f); %s", k,
           kLowestPlausibleK, kHighestPlausibleK, model.rangeExponent + k, causes);
    }
    return;
  }
  const AngleKnot* low = nullptr;
  const AngleKnot* high = nullptr;
  for (const AngleKnot& knot : model.angleCurve) {
    if (knot.members < kMinMembersToCheck || !knot.fitted) continue;
    if (low == nullptr || knot.factor < low->factor) low = &knot;
    if (high == nullptr || knot.factor > high->factor) high = &knot;
  }
  // high is set whenever low is, so one test covers both; they are null when no fitted knot has
  // enough members.
  if (low == nullptr) return;
  if (low->factor < kLowestPlausibleFactor || high->factor > kHighestPlausibleFactor) {
    warn(
        "gain model: the angle curve runs from %.3f (at %g degrees) to %.3f (at %g degrees), "
        "outside [%g, %g]; %s",
        low->factor, low->angle, high->factor, high->angle, kLowestPlausibleFactor,
        kHighestPlausibleFactor, causes);
  }
}

}  // namespace

// 0.12341 and 0.12344 both print as 0.1234 with 4 decimals and differ with 5, so the result is 5.
// The printed texts are compared, so rounding is taken into account; 8 is returned when even 7
// decimals print alike, as for equal values.
int decimalsToDiffer(double a, double b) {
  for (int d = 4; d < 8; ++d) {
    char x[64], y[64];
    std::snprintf(x, sizeof x, "%.*f", d, a);
    std::snprintf(y, sizeof y, "%.*f", d, b);
    if (std::strcmp(x, y) != 0) return d;
  }
  return 8;
}

// Counts both intensities of every pair with a fitted key, then tests the lowest value that
// occurs. With 1000 members, 11 of them at the value 12 make it a floor and 12 is returned; with
// only 9 there, or with a smallest value of 9, the result is 0.
uint16_t intensityFloor(const GainPairs& pairs) {
  std::vector<uint64_t> counts(kSixteenBitValues, 0);
  uint64_t members = 0;
  pairs.forEachBlock(0, pairs.size(), [&](const GainPairBlock& block) {
    for (uint64_t p = 0; p < block.count; ++p) {
      if (!block.terms[p].key.fitted()) continue;
      ++counts[block.levels[p].intensity1];
      ++counts[block.levels[p].intensity2];
      members += 2;
    }
  });
  // Without this return the search below would run past the end of the all-zero counts.
  if (members == 0) return 0;
  size_t smallest = 0;
  while (counts[smallest] == 0) ++smallest;
  // The 1st percentile is the smallest value when more than 1 % of the
  // members hold it.
  const bool floor = static_cast<double>(counts[smallest]) > 0.01 * static_cast<double>(members);
  return floor && smallest >= kFloorIntensity ? static_cast<uint16_t>(smallest) : 0;
}

GainChecks checkGainModel(const GainPairs& pairs, const GainModel& model,
                          const SeamFigures& figures, const GainFitSettings& settings) {
  GainChecks checks;
  checks.done = true;
  // Only quiet and colour are changed from the given settings, so a disagreement between the
  // halves comes from their pairs.
  GainFitSettings half = settings;
  half.quiet = true;
  half.colour = 0;
  const GainModel first = fitGainModel(pairs, half);
  half.colour = 1;
  const GainModel second = fitGainModel(pairs, half);
  const GainModel* fittedOn[2] = {&first, &second};
  checks.heldOut = heldOutDifference(pairs, _normFactor, fittedOn);

  // A floor is the likely cause of an implausible term: said once, by the
  // floor's warning.
  const uint16_t floor = intensityFloor(pairs);
  if (floor > 0) {
    warn(
        "the paired returns' intensities have a floor at %u (the smallest value and the 1st "
        "percentile); the gain model assumes intensities proportional to the signal, so its "
        "terms may be biased: read its incidence term and class gains with care",
        floor);
  } else {
    warnAboutIncidence(model);
  }
  warnAboutLooseKnots(model);
  for (int c = 0; c < kReturnClasses && floor == 0; ++c) {
    const double g = model.classGains[c];
    if (model.classFitted[c] && (g < kLowestPlausibleFactor || g > kHighestPlausibleFactor)) {
      warn(
          "return class %s: gain %.3f lies outside [%g, %g]; check for an intensity floor and "
          "whether the classes' returns come from the same surfaces",
          kReturnClassNames[c], g, kLowestPlausibleFactor, kHighestPlausibleFactor);
    }
  }
  // A half without used pairs, or one whose fit ended with another form of the incidence term,
  // offers nothing comparable, so both stability checks are skipped.
  const bool halvesFitted = first.pairsUsed > 0 && second.pairsUsed > 0 &&
                            first.incidenceForm == model.incidenceForm &&
                            second.incidenceForm == model.incidenceForm;
  if (halvesFitted && model.incidenceFitted) {
    checks.incidenceSpread = incidenceSpread(model, first, second);
    const bool cosine = model.incidenceForm == IncidenceForm::kCosine;
    // The limit is 0.25 for the exponent and ln 1.1, about 0.095, for the curve's log factor.
    const double limit = cosine ? kUnstableK : std::log(kUnstableRatio);
    // Said only where the other form does clearly better held out: halves
    // that differ are no fault the user can mend where the advice would not
    // help (the spread is in the -qc record either way).
    if (checks.incidenceSpread > limit) {
      checks.otherFormHeldOut = otherFormHeldOut(pairs, settings, model.incidenceForm);
    }
    // otherFormHeldOut stays NaN unless it was fitted above, and a comparison with NaN is false.
    // With here at 0.0500, the other form has to come below 0.0495 for the warning.
    const double here = checks.heldOut.model, other = checks.otherFormHeldOut;
    if (checks.incidenceSpread > limit && other < here * (1 - kBetterHeldOut)) {
      const int d = decimalsToDiffer(here, other);
      warn(
          "gain model: fitted on the two colours of a %g m checkerboard, the %s differs by %.3f "
          "(more than %g); the fit is unstable, and held out -incidence %s does better (%.*f "
          "against %.*f): use -incidence %s",
          kCheckerSquare, cosine ? "incidence exponent" : "angle curve's log factor",
          checks.incidenceSpread, limit, cosine ? "curve" : "cos", d, other, d, here,
          cosine ? "curve" : "cos");
    }
  }
  if (halvesFitted) {
    for (int c = 0; c < kReturnClasses; ++c) {
      if (!model.classFitted[c] || !first.classFitted[c] || !second.classFitted[c]) continue;
      // The log ratio treats both directions alike: gains of 1.00 and 1.12 give 0.113 whichever
      // half has the larger one. The largest spread is recorded even when no warning follows.
      const double spread = std::fabs(std::log(first.classGains[c] / second.classGains[c]));
      checks.classSpread = std::max(checks.classSpread, spread);
      if (spread > std::log(kUnstableRatio)) {
        warn(
            "return class %s: fitted on the two colours of a %g m checkerboard, its gain is %.3f "
            "and %.3f (more than a factor %g apart); the fit is unstable",
            kReturnClassNames[c], kCheckerSquare, first.classGains[c], second.classGains[c],
            kUnstableRatio);
      }
    }
  }
  if (figures.all.after > figures.all.specified) {
    const int d = decimalsToDiffer(figures.all.after, figures.all.specified);
    warn(
        "the gain model's seam figure is worse than the exponent alone (%.*f against %.*f): try "
        "another range exponent with -e",
        d, figures.all.after, d, figures.all.specified);
  }
  return checks;
}

void checkRunGainModel() {
  // Without the flag the record is left as it is, so done stays false unless an earlier call set
  // it.
  if (!_fitGainsFlag) return;
  runChecks = checkGainModel(gainPairs(), gainModel(), seamFigures(), runGainFitSettings());
}

const GainChecks& gainChecks() { return runChecks; }

void forgetGainChecks() { runChecks = GainChecks{}; }
