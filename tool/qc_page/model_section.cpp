/*
 * Describes the fitted gain model in HTML: first the range exponent and the incidence term, then
 * the pair differences, then the gain of each return class. The incidence term has two forms, a
 * cosine power told in one sentence or an angle curve with chart and table. Values the fit could
 * not determine are still printed, with a note that says so.
 */
#include "qc_page/model_section.h"

#include <cstdio>
#include <vector>

#include "qc_page/svg_chart.h"

namespace {

// Only NaN is unequal to itself; it marks a figure that does not exist and becomes a dash.
std::string cell(double v, int digits = 4) { return v == v ? number(v, digits) : "&#8211;"; }

std::string incidenceText(const GainModel& m) {
  // The cosine form is complete in this sentence and returns without chart or table. With k = 1
  // the term at 60 degrees is 1 / 0.5 = 2.
  if (m.incidenceForm == IncidenceForm::kCosine) {
    return "<p>Range exponent " + number(m.rangeExponent, 4) +
           " (held fixed, -e); incidence term cos(angle)<sup>-k</sup> with k = " +
           number(m.incidenceExponent, 4) +
           (m.incidenceFitted ? " (fitted)" : " (not fitted: the pairs do not determine it)") +
           ".</p>";
  }
  size_t undetermined = 0;
  // The negated flag adds 1 for each knot without a fit.
  for (const AngleKnot& k : m.angleCurve) undetermined += !k.fitted;
  std::string s = "<p>Range exponent " + number(m.rangeExponent, 4) +
                  " (held fixed, -e); incidence term: the angle curve, " +
                  std::to_string(m.angleCurve.size()) + " knots";
  if (undetermined > 0) {
    s += ", " + std::to_string(undetermined) + " of them undetermined (factor 1, hollow)";
  }
  s += ". The factor is 1 at the first knot and flat beyond the last.</p>";
  std::vector<CurvePoint> points;
  // The third value asks for a hollow point, so it is the opposite of fitted.
  for (const AngleKnot& k : m.angleCurve) points.push_back({k.angle, k.factor, !k.fitted});
  s += curveChart(points) +
       "<table><thead><tr><th>Angle (&#176;)</th>"
       "<th>Factor</th><th>Pair members near it</th><th></th></tr></thead><tbody>";
  for (const AngleKnot& k : m.angleCurve) {
    char members[40];
    // members is a double, shown here rounded to a whole number.
    std::snprintf(members, sizeof members, "%.0f", k.members);
    s += "<tr><td>" + number(k.angle, 4) + "</td><td>" + number(k.factor, 4) + "</td><td>" +
         members + "</td><td>" + (k.fitted ? "" : "undetermined") + "</td></tr>";
  }
  return s + "</tbody></table>";
}

std::string figuresTable(const SeamFigures& seams, const GainChecks* checks) {
  // Checks that are null and checks that were not done are treated alike: dashes in the held-out
  // column and the sentence below the table. Testing the pointer first keeps the later reads of
  // checks->heldOut valid.
  const bool heldOut = checks != nullptr && checks->done;
  std::string s =
      "<p>Median relative pair difference |N1 - N2| / mean, on all pairs and held out (the "
      "model fitted on one colour of the pairs' checkerboard, scored on the other):</p>"
      "<table><thead><tr><th></th><th>All pairs</th><th>Held out</th></tr>"
      "</thead><tbody>";
  // The held-out cell stays blank rather than dashed, because no model enters the figure before
  // normalization.
  s += "<tr><td>before normalization</td><td>" + cell(seams.all.before) + "</td><td></td></tr>";
  s += "<tr><td>range exponent alone</td><td>" + cell(seams.all.specified) + "</td><td>" +
       (heldOut ? cell(checks->heldOut.exponentAlone) : "&#8211;") + "</td></tr>";
  s += "<tr><td>gain model</td><td>" + cell(seams.all.after) + "</td><td>" +
       (heldOut ? cell(checks->heldOut.model) : "&#8211;") + "</td></tr>";
  s += "</tbody></table>";
  if (!heldOut) s += "<p>No held-out figures: the run made no checks of the model.</p>";
  return s;
}

}  // namespace

// Takes the model by reference, so the caller tests for its absence, as fitSection does; checks
// may be null.
std::string modelSection(const GainModel& m, const SeamFigures& seams, const GainChecks* checks) {
  std::string s = "<h3>Gain model</h3>" + incidenceText(m) + figuresTable(seams, checks);
  s += "<table><thead><tr><th>Return class</th><th>Pairs</th><th>Gain</th></tr></thead><tbody>";
  // The names, gains, pair counts and fitted flags are parallel arrays under one index, so each
  // must have kReturnClasses entries in the same order.
  for (int k = 0; k < kReturnClasses; ++k) {
    char gain[64];
    std::snprintf(gain, sizeof gain, "%.4f%s", m.classGains[k],
                  m.classFitted[k] ? "" : " (not fitted)");
    s += std::string("<tr><td>") + kReturnClassNames[k] + "</td><td>" +
         std::to_string(m.classPairs[k]) + "</td><td>" + gain + "</td></tr>";
  }
  return s + "</tbody></table>";
}
