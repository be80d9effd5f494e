// The gain model on pairs built in code: known line gains, class gains and
// incidence exponent are recovered; what the pairs cannot determine is said
// on standard error and left at 1; the seam figures and the JSON file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "gain/gain_checks.h"
#include "gain/gain_fit.h"
#include "gain/gain_report.h"
#include "gain/pair_differences.h"
#include "pairing/gain_pairs.h"
#include "tool_fixture.h"

namespace {

constexpr double kDegree = 0.01745329252;

// A survey's truth: the normalising gain of each line (by PointSourceID) and
// class, and the exponents. A return that should read target after
// normalisation records target / (g_line g_class cos^-k (R / 1000)^e).
// With a curve (angle in degrees, factor; log factor linear between), the
// curve is the incidence factor in place of cos^-k.
struct Truth {
  std::map<uint16_t, double> lineGain;
  double classGain[kReturnClasses] = {1.0, 1.0, 1.0, 1.0};
  double k = 1.0;
  std::vector<std::pair<double, double>> curve;
  double e = 2.0;
  double noise = 0.0;    // relative standard deviation
  double outliers = 0;   // share of members whose intensity is off by a factor 3 to 10
  double maxAngle = 30;  // degrees
  uint16_t floor = 0;    // recorded intensities below it read as it
  // Class gains that differ by this factor between the checkerboard's colours.
  double colourClassRatio = 1.0;
  // On colour 1 the incidence term takes a further cos^colourK.
  double colourK = 0;
  double incidence(double degrees, double cosine, int colour) const {
    const double more = colour == 1 ? std::pow(cosine, -colourK) : 1.0;
    return more * incidence(degrees, cosine);
  }
  double incidence(double degrees, double cosine) const {
    if (curve.empty()) return std::pow(cosine, -k);
    std::vector<AngleKnot> knots;
    for (const auto& [angle, factor] : curve) knots.push_back({angle, factor, 0});
    return std::exp(curveLogFactor(knots, degrees));
  }
};

// Pairs between two lines, members of random class, range and angle.
struct Edge {
  uint16_t line1, line2;
  int pairs;
};

// Pairs along the edges, appended in edge order or, with a shuffle seed, in
// a shuffled order of the same pairs.
GainPairs synthesize(const Truth& truth, const std::vector<Edge>& edges, uint32_t seed = 1,
                     uint32_t shuffleSeed = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> target(300, 3000), range(800, 1600),
      angle(0, truth.maxAngle), unit(0, 1);
  std::normal_distribution<double> noise(0, 1);
  const uint8_t classes[] = {kSingleReturn, kFirstOfMany, kIntermediate, kLastOfMany};
  GainPairs p(truth.e);
  struct Member {
    uint16_t line, intensity, range;
    double cos;
    float angle;
    uint8_t cls;
  };
  auto member = [&](uint16_t line, double value, int colour) {
    Member m{line, 0, 0, 0.0, static_cast<float>(angle(rng)), classes[rng() % 4]};
    m.range = static_cast<uint16_t>(range(rng));
    m.cos = std::cos(m.angle * kDegree);
    const double classGain =
        truth.classGain[m.cls] * (colour == 1 && m.cls == kLastOfMany ? truth.colourClassRatio : 1);
    double i = value / (truth.lineGain.at(line) * classGain * truth.incidence(m.angle, m.cos, colour) *
                        std::pow(m.range / 1000.0, truth.e));
    i *= 1.0 + truth.noise * noise(rng);
    if (unit(rng) < truth.outliers)
      i *= unit(rng) < 0.5 ? 3 + 7 * unit(rng) : 1 / (3 + 7 * unit(rng));
    i = std::max(i, static_cast<double>(truth.floor));
    m.intensity = static_cast<uint16_t>(std::lround(std::clamp(i, 1.0, 65535.0)));
    p.addLineReturns(line, 1);
    ++p.classReturns[m.cls];
    if (m.cls == kSingleReturn || m.cls == kFirstOfMany) {
      p.firstReturns.push_back({line, m.intensity, m.range, storedAngle(m.angle), m.cls, 0});
    }
    return m;
  };
  struct Made {
    Member a, b;
    int colour;
  };
  std::vector<Made> made;
  for (const Edge& edge : edges) {
    for (int n = 0; n < edge.pairs; ++n) {
      const double value = target(rng);
      const int colour = static_cast<int>(rng() % 2);
      const Member a = member(edge.line1, value, colour);
      made.push_back({a, member(edge.line2, value, colour), colour});
    }
  }
  if (shuffleSeed != 0) std::shuffle(made.begin(), made.end(), std::mt19937_64(shuffleSeed));
  for (const auto& [a, b, colour] : made) {
    p.append({a.intensity, b.intensity, a.range, b.range, a.cos, b.cos, a.line, b.line, a.cls,
              b.cls, a.angle, b.angle, colour});
  }
  p.endFile();
  return p;
}

// A line of returns without pairs, at a level set by its gain: first returns
// of the same targets, ranges and angles as the paired lines'.
void addUnpairedLine(GainPairs& p, const Truth& truth, uint16_t line, int returns,
                     uint32_t seed = 9) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> target(300, 3000), range(800, 1600),
      angle(0, truth.maxAngle);
  for (int n = 0; n < returns; ++n) {
    const float a = static_cast<float>(angle(rng));
    const uint16_t r = static_cast<uint16_t>(range(rng));
    const double i =
        target(rng) / (truth.lineGain.at(line) * truth.classGain[kSingleReturn] *
                       truth.incidence(a, std::cos(a * kDegree)) * std::pow(r / 1000.0, truth.e));
    p.addLineReturns(line, 1);
    ++p.classReturns[kSingleReturn];
    p.firstReturns.push_back(
        {line, static_cast<uint16_t>(std::lround(i)), r, storedAngle(a), kSingleReturn, 0});
  }
}

GainFitSettings cosine() {
  GainFitSettings s;
  s.incidence = IncidenceForm::kCosine;
  return s;
}

template <typename Fn>
std::string stderrOf(Fn&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}

const LineGain& lineOf(const GainModel& m, uint16_t id) {
  for (const LineGain& l : m.lines) {
    if (l.pointSourceId == id) return l;
  }
  throw std::out_of_range("no line " + std::to_string(id));
}

// Weighted geometric mean of the gains of the listed lines.
double geometricMean(const GainModel& m, const std::vector<uint16_t>& ids) {
  double logSum = 0, weights = 0;
  for (uint16_t id : ids) {
    const LineGain& l = lineOf(m, id);
    logSum += static_cast<double>(l.returns) * std::log(l.gain);
    weights += static_cast<double>(l.returns);
  }
  return std::exp(logSum / weights);
}

TEST(GainFit, RecoversGainRatiosAndTheIncidenceExponent) {
  struct Case {
    double noise;
    double ratioTolerance;  // relative
    double kTolerance;
  };
  for (const Case c : {Case{0.0, 0.002, 0.01}, Case{0.05, 0.02, 0.1}}) {
    SCOPED_TRACE(c.noise);
    Truth truth;
    truth.lineGain = {{1, 1.0}, {2, 2.0}, {3, 0.7}, {4, 1.3}};
    truth.classGain[kSingleReturn] = 1.6;
    truth.classGain[kLastOfMany] = 0.9;
    truth.k = 1.4;
    truth.noise = c.noise;
    const GainPairs pairs =
        synthesize(truth, {{1, 2, 4000}, {2, 3, 4000}, {3, 4, 4000}, {4, 1, 4000}, {2, 2, 2000}});
    GainModel m;
    const std::string warnings = stderrOf([&] { m = fitGainModel(pairs, cosine()); });
    EXPECT_EQ(warnings, "");
    EXPECT_TRUE(m.incidenceFitted);
    EXPECT_NEAR(m.incidenceExponent, truth.k, c.kTolerance);
    for (uint16_t id = 2; id <= 4; ++id) {
      const double fitted = lineOf(m, id).gain / lineOf(m, 1).gain;
      EXPECT_NEAR(fitted / truth.lineGain[id], 1.0, c.ratioTolerance) << "line " << id;
    }
    for (int cls = 1; cls < kReturnClasses; ++cls) {
      const double fitted = m.classGains[cls] / m.classGains[0];
      const double expected = truth.classGain[cls] / truth.classGain[0];
      EXPECT_NEAR(fitted / expected, 1.0, c.ratioTolerance) << kReturnClassNames[cls];
    }
    EXPECT_NEAR(geometricMean(m, {1, 2, 3, 4}), 1.0, 1e-12);
    EXPECT_EQ(m.pairsUsed, pairs.size());
  }
}

// Many lines whose pairs come in any order (line pairs alternating from pair
// to pair, split over two threads): the same model as from the pairs grouped
// by line pair.
TEST(GainFit, PairOrderDoesNotChangeTheModel) {
  Truth truth;
  std::vector<Edge> edges;
  for (uint16_t id = 1; id <= 40; ++id) {
    truth.lineGain[id] = 0.6 + 0.02 * id;
    const uint16_t next = static_cast<uint16_t>(id % 40 + 1);
    edges.push_back({id, next, 300});
    edges.push_back({next, id, 300});
  }
  truth.k = 0.8;
  const GainPairs grouped = synthesize(truth, edges);
  const GainPairs shuffled = synthesize(truth, edges, 1, 7);
  const GainModel a = fitGainModel(grouped, cosine());
  const GainModel b = fitGainModel(shuffled, cosine());
  ASSERT_GE(grouped.size(), kMinParallelElements);
  EXPECT_NEAR(a.incidenceExponent, truth.k, 0.01);
  EXPECT_NEAR(b.incidenceExponent, a.incidenceExponent, 1e-9);
  ASSERT_EQ(a.lines.size(), 40u);
  ASSERT_EQ(b.lines.size(), 40u);
  for (size_t i = 0; i < a.lines.size(); ++i) {
    const uint16_t id = a.lines[i].pointSourceId;
    EXPECT_EQ(b.lines[i].pointSourceId, id);
    EXPECT_EQ(b.lines[i].pairs, a.lines[i].pairs);
    EXPECT_NEAR(b.lines[i].gain / a.lines[i].gain, 1.0, 1e-9) << "line " << id;
    const double ratio = a.lines[i].gain / lineOf(a, 1).gain;
    EXPECT_NEAR(ratio / (truth.lineGain[id] / truth.lineGain[1]), 1.0, 0.002) << "line " << id;
  }
  EXPECT_EQ(b.pairsUsed, a.pairsUsed);
}

TEST(GainFit, UnconnectedGroupsEachHaveTheirOwnGauge) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 3.0}, {7, 0.5}, {8, 1.0}, {9, 2.0}};
  const GainPairs pairs =
      synthesize(truth, {{1, 2, 3000}, {7, 8, 1500}, {8, 9, 1500}, {9, 7, 1500}});
  GainModel m;
  const std::string warnings = stderrOf([&] { m = fitGainModel(pairs); });
  EXPECT_EQ(warnings,
            "warning: lines 1, 2 have no pairs with the other lines; their gains have a "
            "geometric mean of 1 among themselves\n"
            "warning: lines 7, 8, 9 have no pairs with the other lines; their gains have a "
            "geometric mean of 1 among themselves\n");
  EXPECT_NEAR(geometricMean(m, {1, 2}), 1.0, 1e-12);
  EXPECT_NEAR(geometricMean(m, {7, 8, 9}), 1.0, 1e-12);
  EXPECT_NEAR(lineOf(m, 2).gain / lineOf(m, 1).gain, 3.0, 0.01);
  EXPECT_NEAR(lineOf(m, 9).gain / lineOf(m, 7).gain, 4.0, 0.01);
}

TEST(GainFit, LinesWithoutEnoughPairsToOthersGetTheLevelOfThePairedLines) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}, {3, 1.5}, {4, 5.0}, {5, 9.0}, {6, 0.4}};
  // Line 4 pairs only with itself; line 5 has 60 pairs with line 1, too few
  // to fit, and a wrong gain would pull line 1 if its pairs counted; line 6
  // has returns and no pairs at all.
  GainPairs pairs = synthesize(truth, {{1, 2, 3000}, {2, 3, 3000}, {4, 4, 500}, {5, 1, 60}});
  addUnpairedLine(pairs, truth, 6, 800);
  GainModel m;
  const std::string warnings = stderrOf([&] { m = fitGainModel(pairs); });
  for (const char* text :
       {"warning: line 4: no pairs with any other line; its gain ",
        "warning: line 5: 60 pairs with other lines, under 100; its gain ",
        "warning: line 6: no pairs with any other line; its gain ",
        " only matches the median of its first returns (",
        "sampled) to the paired lines', not "
        "its seams: give it pairs with a wider time window (MAXTIME) or radius\n"}) {
    EXPECT_NE(warnings.find(text), std::string::npos) << text << "\n" << warnings;
  }
  // The median of a few hundred returns is good to a few per cent, that of
  // line 5's thirty-odd to a few tens.
  for (const auto& [id, tolerance] : {std::pair{4, 0.06}, {5, 0.4}, {6, 0.06}}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(lineOf(m, id).fitted);
    EXPECT_TRUE(lineOf(m, id).levelMatched);
    EXPECT_NEAR(lineOf(m, id).gain / lineOf(m, 1).gain / truth.lineGain[id], 1.0, tolerance);
    EXPECT_EQ(m.lineGain(id), lineOf(m, id).gain);
  }
  EXPECT_EQ(lineOf(m, 5).pairs, 60u);
  EXPECT_NEAR(lineOf(m, 2).gain / lineOf(m, 1).gain, 2.0, 0.005);
  EXPECT_NEAR(lineOf(m, 3).gain / lineOf(m, 1).gain, 1.5, 0.005);
  EXPECT_NEAR(geometricMean(m, {1, 2, 3}), 1.0, 1e-12);

  // Without first returns to match, the gain stays 1 and the warning says so.
  pairs.firstReturns.clear();
  const std::string bare = stderrOf([&] { m = fitGainModel(pairs); });
  EXPECT_NE(bare.find("warning: line 6: no pairs with any other line, and no first returns to "
                      "match its level with; its gain stays 1"),
            std::string::npos)
      << bare;
  EXPECT_EQ(lineOf(m, 6).gain, 1.0);
}

// The pairs of a line whose gain is not fitted (too few pairs) are set aside
// for the incidence term too, with any weights: they would pull it by the
// gain they are not given. Lines 1 to 3 alone give k exactly (no noise).
TEST(GainFit, PairsOfLinesNotFittedDoNotPullTheIncidenceTerm) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}, {3, 1.5}, {5, 9.0}};
  truth.k = 1.5;
  truth.maxAngle = 40;
  const GainPairs pairs = synthesize(truth, {{1, 2, 3000}, {2, 3, 3000}, {5, 1, 90}});
  for (const RobustWeights weights :
       {RobustWeights::kNone, RobustWeights::kTukey, RobustWeights::kHuber}) {
    SCOPED_TRACE(static_cast<int>(weights));
    GainFitSettings settings = cosine();
    settings.weights = weights;
    settings.quiet = true;
    const GainModel m = fitGainModel(pairs, settings);
    EXPECT_FALSE(lineOf(m, 5).fitted);
    EXPECT_NEAR(m.incidenceExponent, truth.k, 0.005);
    EXPECT_NEAR(lineOf(m, 2).gain / lineOf(m, 1).gain, 2.0, 0.002);
  }
}

TEST(GainFit, PairsWithAnIntensityOfZeroAreLeftOut) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}};
  GainPairs pairs = synthesize(truth, {{1, 2, 3000}});
  const GainModel clean = fitGainModel(pairs, cosine());
  const double c = std::cos(10 * kDegree);
  pairs.fileStart.pop_back();
  for (int n = 0; n < 500; ++n) {
    pairs.append({0, 900, 1000, 1000, c, c, 1, 2, kSingleReturn, kSingleReturn, 10, 10});
    pairs.append({700, 0, 1000, 1000, c, c, 1, 2, kSingleReturn, kSingleReturn, 10, 10});
  }
  pairs.endFile();
  const GainModel m = fitGainModel(pairs, cosine());
  EXPECT_EQ(m.pairsUsed, clean.pairsUsed);
  EXPECT_EQ(lineOf(m, 1).pairs, 3000u);
  EXPECT_NEAR(lineOf(m, 2).gain, lineOf(clean, 2).gain, 1e-3);
  // The pairs left out move the point where the pass splits the pairs in
  // two, and with it the order of the additions.
  EXPECT_NEAR(m.incidenceExponent, clean.incidenceExponent, 1e-12);
  const SeamFigures figures = pairDifferences(pairs, 1.0, &m);
  EXPECT_EQ(figures.all.pairs, 3000u);
}

TEST(GainFit, LinesMetOnlyInThePairsAreFittedAndListedInOrder) {
  Truth truth;
  truth.lineGain = {{9, 1.0}, {3, 2.0}};
  GainPairs pairs = synthesize(truth, {{9, 3, 2000}});
  pairs.lineReturns.clear();  // no returns counted
  const GainModel m = fitGainModel(pairs);
  ASSERT_EQ(m.lines.size(), 2u);
  EXPECT_EQ(m.lines[0].pointSourceId, 3);
  EXPECT_EQ(m.lines[1].pointSourceId, 9);
  EXPECT_NEAR(m.lines[0].gain / m.lines[1].gain, 2.0, 0.005);
}

TEST(GainFit, TooFewPairsFitNothingAndKeepTheCosineFactor) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}};
  const GainPairs pairs = synthesize(truth, {{1, 2, 99}});
  GainModel m;
  const std::string warnings = stderrOf([&] { m = fitGainModel(pairs); });
  EXPECT_EQ(warnings,
            "warning: gain model: 99 usable pairs, under 100; no gain and no incidence term "
            "fitted\n");
  EXPECT_EQ(m.incidenceExponent, -1.0);
  EXPECT_FALSE(m.incidenceFitted);
  for (const LineGain& l : m.lines) EXPECT_EQ(l.gain, 1.0);
  for (double g : m.classGains) EXPECT_EQ(g, 1.0);
}

TEST(PairDifferences, MediansOfTheThreeModels) {
  // Three pairs on one line at equal range and angle: relative differences
  // 10/105, 20/110 and 30/115 before; the one-exponent model changes nothing;
  // a class gain of 1.2 for the second member's class closes the middle one.
  GainPairs pairs;
  const double c = std::cos(5 * kDegree);
  for (uint16_t second : {110, 120, 130}) {
    pairs.append({100, second, 1000, 1000, c, c, 1, 1, kFirstOfMany, kLastOfMany});
  }
  pairs.endFile();
  GainModel model;
  model.classGains[kFirstOfMany] = 1.2;
  model.incidenceExponent = 0.5;
  const SeamFigures f = pairDifferences(pairs, 3.0, &model);
  EXPECT_EQ(f.all.pairs, 3u);
  EXPECT_NEAR(f.all.before, 20.0 / 110.0, 1e-4);
  EXPECT_NEAR(f.all.specified, 20.0 / 110.0, 1e-4);
  // After: 120 vs 110, 120 vs 120, 120 vs 130: the median is 10/115.
  EXPECT_NEAR(f.all.after, 10.0 / 125.0, 1e-4);
  ASSERT_EQ(f.files.size(), 1u);
  EXPECT_EQ(f.files[0].before, f.all.before);
  EXPECT_TRUE(std::isnan(pairDifferences(pairs, 3.0, nullptr).all.after));
}

TEST(ReturnClass, FromReturnNumberAndCount) {
  struct Case {
    uint8_t number, count, cls;
  };
  for (const Case c :
       {Case{1, 1, kSingleReturn}, Case{0, 0, kSingleReturn}, Case{1, 3, kFirstOfMany},
        Case{0, 2, kFirstOfMany}, Case{2, 3, kIntermediate}, Case{3, 3, kLastOfMany},
        Case{7, 3, kLastOfMany}, Case{15, 15, kLastOfMany}}) {
    EXPECT_EQ(returnClassOf(c.number, c.count), c.cls) << int{c.number} << " of " << int{c.count};
  }
}

// A survey flown with an angle response that no cos^k follows: the curve
// and the gains come back, and the cos^k model leaves larger seams.
TEST(GainFit, RecoversTheAngleCurveAndTheGains) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 0.5}, {3, 1.3}, {4, 0.8}};
  truth.classGain[kLastOfMany] = 1.2;
  truth.curve = {{0, 1.0}, {5, 1.02}, {10, 1.1}, {15, 1.05}, {20, 1.3}, {25, 1.6}, {30, 1.7}};
  const GainPairs pairs =
      synthesize(truth, {{1, 2, 6000}, {2, 3, 6000}, {3, 4, 6000}, {4, 1, 6000}});
  GainModel m;
  EXPECT_EQ(stderrOf([&] { m = fitGainModel(pairs); }), "");
  ASSERT_EQ(m.incidenceForm, IncidenceForm::kCurve);
  ASSERT_EQ(m.angleCurve.size(), truth.curve.size());
  for (size_t j = 0; j < truth.curve.size(); ++j) {
    EXPECT_EQ(m.angleCurve[j].angle, truth.curve[j].first);
    EXPECT_NEAR(m.angleCurve[j].factor / truth.curve[j].second, 1.0, 0.005) << "knot " << j;
  }
  for (uint16_t id = 2; id <= 4; ++id) {
    EXPECT_NEAR(lineOf(m, id).gain / lineOf(m, 1).gain / truth.lineGain[id], 1.0, 0.002);
  }
  EXPECT_NEAR(m.classGains[kLastOfMany] / m.classGains[kSingleReturn], 1.2, 0.002);
  const GainModel cos = fitGainModel(pairs, cosine());
  const SeamFigures curveSeams = pairDifferences(pairs, 2.0, &m);
  const SeamFigures cosSeams = pairDifferences(pairs, 2.0, &cos);
  EXPECT_LT(curveSeams.all.after, 0.5 * cosSeams.all.after);
}

TEST(AngleCurve, KnotsWithFewMembersMergeWithTheirNeighbour) {
  struct Case {
    std::vector<double> members;
    std::vector<double> angles;  // of the knots left
  };
  for (const Case& c : {Case{{500, 40, 500, 500}, {0, 10, 15}}, Case{{10, 500, 500, 30}, {5, 10}},
                        Case{{50, 60, 20, 500}, {5, 15}}, Case{{500, 500}, {0, 5}}}) {
    std::vector<AngleKnot> knots;
    for (size_t j = 0; j < c.members.size(); ++j) knots.push_back({5.0 * j, 1.0, c.members[j]});
    std::vector<double> angles;
    for (const AngleKnot& k : mergeKnots(knots, 100)) angles.push_back(k.angle);
    EXPECT_EQ(angles, c.angles) << c.members[0] << " " << c.members[1];
  }
  // Log factor linear between knots, flat beyond them.
  const std::vector<AngleKnot> curve = {{5, 1.0, 0}, {10, 4.0, 0}};
  EXPECT_NEAR(curveLogFactor(curve, 7.5), std::log(2.0), 1e-12);
  EXPECT_EQ(curveLogFactor(curve, 0), 0.0);
  EXPECT_NEAR(curveLogFactor(curve, 40), std::log(4.0), 1e-12);
}

// Faint pairs several times off the rest: Tukey's and Huber's weights keep
// the gains near the truth where plain least squares is pulled away.
TEST(GainFit, RobustWeightsResistOutlyingPairs) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 0.5}, {3, 1.3}};
  truth.noise = 0.03;
  truth.outliers = 0.08;
  truth.k = 0.5;
  const GainPairs pairs = synthesize(truth, {{1, 2, 8000}, {2, 3, 8000}, {3, 1, 500}});
  auto worst = [&](RobustWeights w) {
    GainFitSettings s = cosine();
    s.weights = w;
    const GainModel m = fitGainModel(pairs, s);
    double error = std::fabs(m.incidenceExponent - truth.k) / 5;
    for (uint16_t id : {2, 3}) {
      error = std::max(
          error, std::fabs(lineOf(m, id).gain / lineOf(m, 1).gain / truth.lineGain[id] - 1.0));
    }
    return std::pair{error, m.downWeightedShare};
  };
  const auto [plain, plainShare] = worst(RobustWeights::kNone);
  EXPECT_EQ(plainShare, 0.0);
  for (RobustWeights w : {RobustWeights::kTukey, RobustWeights::kHuber}) {
    const auto [robust, share] = worst(w);
    EXPECT_LT(robust, 0.01) << static_cast<int>(w);
    EXPECT_LT(robust, plain / 2) << static_cast<int>(w);
    EXPECT_GT(share, 0.03);
  }
}

// The warnings on a fitted model, one fixture each: what fires and what
// stays quiet.
TEST(GainChecks, WarningsFireWhereTheyShould) {
  struct Case {
    const char* name;
    std::function<void(Truth&)> make;
    GainFitSettings settings;
    std::vector<const char*> expected;  // parts of the warnings, in order
    int pairs = 5000;                   // per pair of lines
  };
  const std::vector<Case> cases = {
      {"plausible", [](Truth&) {}, GainFitSettings{}, {}},
      {"floor",
       [](Truth& t) { t.floor = 300; },
       GainFitSettings{},
       {"warning: the paired returns' intensities have a floor at 300 (the smallest value and "
        "the 1st percentile)"}},
      {"implausible k",
       [](Truth& t) { t.k = 3.2; },
       cosine(),
       {"warning: gain model: the incidence exponent 3.", " lies outside [-0.5, 2] (e + k = 5.",
        "check for an intensity floor, the trajectory and the range units"}},
      {"implausible curve",
       [](Truth& t) {
         t.curve = {{0, 1}, {10, 1.5}, {20, 2.5}, {30, 3}};
       },
       GainFitSettings{},
       {"warning: gain model: the angle curve runs from 1.000 (at 0 degrees) to ",
        "(at 30 degrees), "
        "outside [0.5, 2]"}},
      {"class gain",
       [](Truth& t) { t.classGain[kIntermediate] = 3.0; },
       GainFitSettings{},
       {"warning: return class intermediate: gain 2.", " lies outside [0.5, 2]"}},
      {"unstable halves",
       [](Truth& t) { t.colourClassRatio = 1.4; },
       GainFitSettings{},
       {"warning: return class last_of_many: fitted on the two colours of a 24 m checkerboard, "
        "its gain is "}},
      {"loose knot",
       [](Truth&) {},
       GainFitSettings{},
       {"warning: gain model: 1 knot of the angle curve has fewer than 1000 pair members, too "
        "few to check: 30 degrees (",
        " members, factor 1.1", "); their factors are applied as fitted"},
       1500},
      {"a floor and the implausible curve it makes: one cause, one warning",
       [](Truth& t) {
         t.floor = 300;
         t.curve = {{0, 1}, {10, 1.5}, {20, 2.5}, {30, 3}};
       },
       GainFitSettings{},
       {"warning: the paired returns' intensities have a floor at 300"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Truth truth;
    truth.lineGain = {{1, 1.0}, {2, 0.7}, {3, 1.2}};
    truth.noise = 0.02;
    truth.k = 0.8;
    c.make(truth);
    const GainPairs pairs =
        synthesize(truth, {{1, 2, c.pairs}, {2, 3, c.pairs}, {3, 1, c.pairs}});
    const GainModel m = fitGainModel(pairs, c.settings);
    const SeamFigures f = pairDifferences(pairs, 2.0, &m);
    GainChecks checks;
    const std::string warnings =
        stderrOf([&] { checks = checkGainModel(pairs, m, f, c.settings); });
    if (c.expected.empty()) {
      EXPECT_EQ(warnings, "");
    }
    size_t at = 0;
    for (const char* part : c.expected) {
      at = warnings.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << warnings;
    }
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), c.expected.empty() ? 0 : 1)
        << warnings;
    EXPECT_EQ(checks.heldOut.pairs, f.all.pairs);
  }
}

// The one exponent fits these pairs exactly (e = 3, the cos factor, no
// gains); the gain model's fixed e = 2 does worse, and says so.
TEST(GainChecks, SaysWhenTheGainModelDoesWorseThanTheExponentAlone) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 1.0}};
  truth.e = 3.0;
  truth.k = -1.0;
  GainPairs made = synthesize(truth, {{1, 2, 3000}});
  GainPairs pairs(2.0);
  made.forEachBlock(0, made.size(), [&](const GainPairBlock& block) {
    for (uint64_t p = 0; p < block.count; ++p) {
      const PairLevels l = block.levels[p];
      const PairAngles a = block.angles[p];
      const double c1 = std::cos(a.angle1() / 100.0 * kDegree),
                   c2 = std::cos(a.angle2() / 100.0 * kDegree);
      pairs.append({l.intensity1, l.intensity2, l.range1, l.range2, c1, c2, 1, 2, kSingleReturn,
                    kSingleReturn, static_cast<float>(a.angle1() / 100.0),
                    static_cast<float>(a.angle2() / 100.0), a.colour()});
    }
  });
  pairs.endFile();
  const GainModel m = fitGainModel(pairs, cosine());
  const SeamFigures f = pairDifferences(pairs, 3.0, &m);
  ASSERT_GT(f.all.after, f.all.specified);
  const std::string warnings = stderrOf([&] { checkGainModel(pairs, m, f, cosine()); });
  EXPECT_NE(
      warnings.find("warning: the gain model's seam figure is worse than the exponent alone ("),
      std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("): try another range exponent with -e\n"), std::string::npos)
      << warnings;
}

class QualityControl : public vordix_test::ToolTest {};

TEST_F(QualityControl, JsonHoldsTheModelAndPerFileFigures) {
  Truth truth;
  truth.lineGain = {{3, 1.0}, {4, 2.0}};
  const GainPairs pairs = synthesize(truth, {{3, 4, 500}});
  _pairInfo.resize(1);
  _pairInfo[0].LASName = "tile.las";
  _pairInfo[0].nPairs = 500;
  _pairInfo[0].meanRange = 1200.5;
  _normFactor = 1.25;
  _meanRange = 1200.5;
  _allPairs = 500;
  const GainModel m = fitGainModel(pairs);
  const SeamFigures f = pairDifferences(pairs, _normFactor, &m);
  const GainChecks checks = checkGainModel(pairs, m, f, GainFitSettings{});

  const auto j = nlohmann::json::parse(qualityControlJson(&m, f, &checks));
  EXPECT_EQ(j["exponent"], 1.25);
  EXPECT_EQ(j["mean_range"], 1200.5);
  EXPECT_EQ(j["pairs"], 500);
  EXPECT_EQ(j["range_exponent_used"], 2.0);
  EXPECT_EQ(j["incidence_form"], "curve");
  EXPECT_TRUE(j["incidence_exponent"].is_null());
  ASSERT_EQ(j["angle_curve"].size(), m.angleCurve.size());
  ASSERT_GE(m.angleCurve.size(), 2u);
  EXPECT_EQ(j["angle_curve"][1]["angle"], m.angleCurve[1].angle);
  EXPECT_EQ(j["angle_curve"][1]["factor"], m.angleCurve[1].factor);
  EXPECT_EQ(j["angle_curve"][0]["factor"], 1.0);
  EXPECT_EQ(j["robust"]["weights"], "tukey");
  EXPECT_EQ(j["robust"]["down_weighted_share"], m.downWeightedShare);
  EXPECT_EQ(j["level_matched_lines"].size(), 0u);
  EXPECT_EQ(j["held_out_pair_difference"], checks.heldOut.model);
  EXPECT_EQ(j["held_out_pairs"], 500);
  EXPECT_EQ(j["line_gains"]["4"], lineOf(m, 4).gain);
  EXPECT_EQ(j["line_gains"].size(), 2u);
  for (int c = 0; c < kReturnClasses; ++c) {
    EXPECT_EQ(j["class_gains"][kReturnClassNames[c]], m.classGains[c]);
  }
  EXPECT_EQ(j["pair_difference_before"], f.all.before);
  EXPECT_EQ(j["pair_difference_specified"], f.all.specified);
  EXPECT_EQ(j["pair_difference_after"], f.all.after);
  ASSERT_EQ(j["files"].size(), 1u);
  EXPECT_EQ(j["files"][0]["name"], "tile.las");
  EXPECT_EQ(j["files"][0]["pairs"], 500);
  EXPECT_EQ(j["files"][0]["mean_range"], 1200.5);
  EXPECT_EQ(j["files"][0]["pair_difference_after"], f.files[0].after);

  // Without a gain model: the one-exponent part only.
  const auto plain = nlohmann::json::parse(qualityControlJson(nullptr, f));
  for (const char* key : {"range_exponent_used", "incidence_exponent", "line_gains", "class_gains",
                          "pair_difference_after"}) {
    EXPECT_FALSE(plain.contains(key)) << key;
  }
  EXPECT_EQ(plain["pair_difference_specified"], f.all.specified);
}

// Halves whose incidence terms differ (a further cos^k on one colour) advise
// the other form of the term only where, held out, it does clearly better.
TEST(GainChecks, AdvisesTheOtherIncidenceFormOnlyWhereItDoesBetterHeldOut) {
  const std::vector<std::pair<double, double>> zigzag = {{0, 1}, {10, 1.5}, {20, 1.0}, {30, 1.5}};
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> curve;  // empty: cos^0.8
    double colourK;
    GainFitSettings settings;
    const char* advice;  // null: no warning at all
  };
  const Case cases[] = {
      {"cos on a zigzag curve: the curve does better", zigzag, 1.0, cosine(),
       "the fit is unstable, and held out -incidence curve does better (0.04"},
      {"the curve on the same pairs: cos does worse", zigzag, 1.0, GainFitSettings{}, nullptr},
      {"cos^k truth, cos: the curve does as well", {}, 1.0, cosine(), nullptr},
      {"cos^k truth, the curve: cos does as well", {}, 0.5, GainFitSettings{}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Truth truth;
    truth.lineGain = {{1, 1.0}, {2, 0.7}, {3, 1.2}};
    truth.noise = 0.02;
    truth.k = 0.8;
    truth.curve = c.curve;
    truth.colourK = c.colourK;
    const GainPairs pairs = synthesize(truth, {{1, 2, 5000}, {2, 3, 5000}, {3, 1, 5000}});
    const GainModel m = fitGainModel(pairs, c.settings);
    const SeamFigures f = pairDifferences(pairs, 2.0, &m);
    GainChecks checks;
    const std::string warnings =
        stderrOf([&] { checks = checkGainModel(pairs, m, f, c.settings); });
    if (c.advice == nullptr) {
      EXPECT_EQ(warnings, "");
      // Where the halves differ, the other form was scored and is no better.
      if (!std::isnan(checks.otherFormHeldOut)) {
        EXPECT_GE(checks.otherFormHeldOut, checks.heldOut.model * (1 - kBetterHeldOut));
      }
      continue;
    }
    EXPECT_NE(warnings.find(c.advice), std::string::npos) << warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
    EXPECT_LT(checks.otherFormHeldOut, checks.heldOut.model / 2);
  }
}

TEST(GainChecks, PrintsFiguresWithTheDecimalsThatTellThemApart) {
  EXPECT_EQ(decimalsToDiffer(0.04791, 0.04794), 5);
  EXPECT_EQ(decimalsToDiffer(0.0479, 0.0481), 4);
  EXPECT_EQ(decimalsToDiffer(0.25, 0.25), 8);
}

}  // namespace
