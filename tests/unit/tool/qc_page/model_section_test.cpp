#include "qc_page/model_section.h"

#include <gtest/gtest.h>

#include <string>

namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The section names the incidence term the fit used: the angle curve knot by
// knot (undetermined knots marked), or the exponent of cos, never both.
TEST(ModelSection, ShowsTheIncidenceTermTheFitUsed) {
  GainModel curve;
  curve.incidenceForm = IncidenceForm::kCurve;
  curve.angleCurve = {{0, 1, 500, true}, {5, 1.25, 300, true}, {10, 1, 20, false}};
  SeamFigures seams;
  seams.all = {1000, 0.2, 0.08, 0.05};
  GainChecks checks;
  checks.done = true;
  checks.heldOut = {500, 0.081, 0.0537};
  const std::string s = modelSection(curve, seams, &checks);
  EXPECT_EQ(s.find("k ="), std::string::npos);
  EXPECT_NE(s.find("the angle curve, 3 knots, 1 of them undetermined"), std::string::npos);
  EXPECT_EQ(count(s, "class=\"knot\""), 2u);
  EXPECT_EQ(count(s, "class=\"knot undetermined\""), 1u);
  EXPECT_NE(s.find("<td>1.25</td><td>300</td>"), std::string::npos);
  // Fitted and held-out figures side by side.
  EXPECT_NE(s.find("<td>gain model</td><td>0.05</td><td>0.0537</td>"), std::string::npos);

  GainModel cosine;
  cosine.incidenceForm = IncidenceForm::kCosine;
  cosine.incidenceExponent = 1.5;
  cosine.incidenceFitted = true;
  const std::string c = modelSection(cosine, seams, nullptr);
  EXPECT_NE(c.find("k = 1.5 (fitted)"), std::string::npos);
  EXPECT_EQ(c.find("angle curve"), std::string::npos);
  EXPECT_EQ(c.find("class=\"knot"), std::string::npos);
  EXPECT_NE(c.find("No held-out figures"), std::string::npos);
}

}  // namespace
