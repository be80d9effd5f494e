/*
 * Builds the page's opening paragraph as one HTML string, appended from left to right: the seam
 * figures, the counts of files and warnings, then a judgement. The judgement rests on two separate
 * tests, the wording of the warnings and whether the seam figure fell, and failing either one is
 * enough to withhold the good verdict.
 */
#include "qc_page/verdict.h"

#include <algorithm>
#include <vector>

#include "qc_page/svg_chart.h"

namespace {

// Phrases of the warnings that put the model in doubt, as the run words them.
constexpr const char* kDistrust[] = {"the fit is unstable",
                                     "worse than the exponent alone",
                                     "outside [",
                                     "have a floor at",
                                     "no incidence term fitted",
                                     "is unreliable",
                                     "may lie outside",
                                     "no pairs found",
                                     "no return can be placed",
                                     "the sensor is below the returns"};

// Not a number is the one value unequal to itself, so it shows as a dash. The result is already
// HTML and must not be escaped again.
std::string figure(double v) { return v == v ? number(v, 3) : "&#8211;"; }

std::string plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

// A case-sensitive substring search: a warning reworded where it is issued stops matching until
// its phrase in kDistrust is changed too.
bool distrustsModel(const std::string& warning) {
  for (const char* phrase : kDistrust) {
    if (warning.find(phrase) != std::string::npos) return true;
  }
  return false;
}

std::string verdictLine(const SeamFigures& f, const GainModel* gainModel, const GainChecks* checks,
                        const std::vector<pairStruct>& files,
                        const std::vector<std::string>& warnings) {
  const bool model = gainModel != nullptr;
  std::string s = "<p class=\"verdict\" id=\"verdict\"><b>Seam figure " + figure(f.all.before) +
                  " &#8594; " + figure(model ? f.all.after : f.all.specified) + "</b>";
  if (model && checks != nullptr && checks->done) {
    s += " (held out " + figure(checks->heldOut.model) + ")";
  }
  s += model ? " with the gain model" : " with the range exponent";
  size_t unpaired = 0;
  for (const pairStruct& entry : files) unpaired += entry.nPairs == 0;
  s += " &#183; " + plural(files.size(), "file", "files");
  if (unpaired > 0) s += " (" + std::to_string(unpaired) + " without pairs)";
  s += " &#183; " + plural(warnings.size(), "warning", "warnings") + " &#183; ";
  // Points into warnings, which stays unchanged during the call.
  std::vector<const std::string*> doubts;
  for (const std::string& w : warnings) {
    if (distrustsModel(w)) doubts.push_back(&w);
  }
  // The negated comparisons make an equal figure, or one that is not a number, count as worse:
  // 0.12 before and 0.12 after is no improvement.
  const bool worse = !(f.all.before == f.all.before) ||
                     (model ? !(f.all.after < f.all.before) : !(f.all.specified < f.all.before));
  if (doubts.empty() && !worse) {
    return s +
           "<span class=\"good\">the model can be trusted: no warning puts it in doubt"
           "</span></p>";
  }
  s += "<span class=\"bad\">do not trust the model yet";
  if (doubts.empty()) return s + ": the seams did not improve</span></p>";
  s += " (" + plural(doubts.size(), "warning says", "warnings say") + " so): </span>";
  // At most two doubts are quoted; with five, two appear and "; ..." stands for the rest.
  const size_t named = std::min<size_t>(doubts.size(), 2);
  for (size_t k = 0; k < named; ++k) s += (k > 0 ? "; " : "") + escapeHtml(*doubts[k]);
  if (doubts.size() > named) s += "; ...";
  return s + "</p>";
}
