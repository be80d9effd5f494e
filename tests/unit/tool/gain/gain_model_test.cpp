// The gain model on pairs built in code: known line gains, class gains and
// incidence exponent are recovered; what the pairs cannot determine is said
// on standard error and left at 1; the seam figures and the JSON file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "gain/gain_fit.h"
#include "gain/gain_report.h"
#include "gain/pair_differences.h"
#include "output/normalize_writer.h"
#include "pairing/gain_pairs.h"
#include "tool_fixture.h"

namespace {

constexpr double kDegree = 0.01745329252;

// A survey's truth: the normalising gain of each line (by PointSourceID) and
// class, and the exponents. A return that should read target after
// normalisation records target / (g_line g_class cos^-k (R / 1000)^e).
struct Truth {
  std::map<uint16_t, double> lineGain;
  double classGain[kReturnClasses] = {1.0, 1.0, 1.0, 1.0};
  double k = 1.0;
  double e = 2.0;
  double noise = 0.0;  // relative standard deviation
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
  std::uniform_real_distribution<double> target(300, 3000), range(800, 1600), angle(0, 30);
  std::normal_distribution<double> noise(0, 1);
  const uint8_t classes[] = {kSingleReturn, kFirstOfMany, kIntermediate, kLastOfMany};
  GainPairs p(truth.e);
  struct Member {
    uint16_t line, intensity, range;
    double cos;
    uint8_t cls;
  };
  auto member = [&](uint16_t line, double value) {
    Member m{line, 0, 0, 0.0, classes[rng() % 4]};
    m.range = static_cast<uint16_t>(range(rng));
    m.cos = std::cos(static_cast<float>(angle(rng)) * kDegree);
    double i = value / (truth.lineGain.at(line) * truth.classGain[m.cls] *
                        std::pow(m.cos, -truth.k) * std::pow(m.range / 1000.0, truth.e));
    i *= 1.0 + truth.noise * noise(rng);
    m.intensity = static_cast<uint16_t>(std::lround(std::clamp(i, 1.0, 65535.0)));
    p.addLineReturns(line, 1);
    ++p.classReturns[m.cls];
    return m;
  };
  std::vector<std::pair<Member, Member>> made;
  for (const Edge& edge : edges) {
    for (int n = 0; n < edge.pairs; ++n) {
      const double value = target(rng);
      const Member a = member(edge.line1, value);
      made.emplace_back(a, member(edge.line2, value));
    }
  }
  if (shuffleSeed != 0) std::shuffle(made.begin(), made.end(), std::mt19937_64(shuffleSeed));
  for (const auto& [a, b] : made) {
    p.append(a.intensity, b.intensity, a.range, b.range, a.cos, b.cos, a.line, b.line, a.cls,
             b.cls);
  }
  p.endFile();
  return p;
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
    const std::string warnings = stderrOf([&] { m = fitGainModel(pairs); });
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
  const GainModel a = fitGainModel(grouped);
  const GainModel b = fitGainModel(shuffled);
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

TEST(GainFit, LinesWithoutEnoughPairsToOthersKeepGainOne) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}, {3, 1.5}, {4, 5.0}, {5, 9.0}};
  // Line 4 pairs only with itself; line 5 has 60 pairs with line 1, too few
  // to fit, and a wrong gain would pull line 1 if its pairs counted.
  const GainPairs pairs = synthesize(truth, {{1, 2, 3000}, {2, 3, 3000}, {4, 4, 500}, {5, 1, 60}});
  GainModel m;
  const std::string warnings = stderrOf([&] { m = fitGainModel(pairs); });
  EXPECT_EQ(warnings,
            "warning: line 4: no pairs with any other line; its gain stays 1\n"
            "warning: line 5: 60 pairs with other lines, under 100; its gain is not fitted and "
            "stays 1\n");
  for (uint16_t id : {4, 5}) {
    EXPECT_FALSE(lineOf(m, id).fitted);
    EXPECT_EQ(lineOf(m, id).gain, 1.0);
  }
  EXPECT_EQ(lineOf(m, 5).pairs, 60u);
  EXPECT_NEAR(lineOf(m, 2).gain / lineOf(m, 1).gain, 2.0, 0.005);
  EXPECT_NEAR(lineOf(m, 3).gain / lineOf(m, 1).gain, 1.5, 0.005);
  EXPECT_NEAR(geometricMean(m, {1, 2, 3}), 1.0, 1e-12);
}

TEST(GainFit, PairsWithAnIntensityOfZeroAreLeftOut) {
  Truth truth;
  truth.lineGain = {{1, 1.0}, {2, 2.0}};
  GainPairs pairs = synthesize(truth, {{1, 2, 3000}});
  const GainModel clean = fitGainModel(pairs);
  const double c = std::cos(10 * kDegree);
  pairs.fileStart.pop_back();
  for (int n = 0; n < 500; ++n) {
    pairs.append(0, 900, 1000, 1000, c, c, 1, 2, kSingleReturn, kSingleReturn);
    pairs.append(700, 0, 1000, 1000, c, c, 1, 2, kSingleReturn, kSingleReturn);
  }
  pairs.endFile();
  const GainModel m = fitGainModel(pairs);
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
            "warning: gain model: 99 usable pairs, under 100; no gain and no incidence exponent "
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
    pairs.append(100, second, 1000, 1000, c, c, 1, 1, kFirstOfMany, kLastOfMany);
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

TEST(GainNormalizedValue, AppliesEveryFactorOfTheModel) {
  GainModel model;
  model.lineGainById.assign(65536, 1.0);
  model.lineGainById[7] = 1.5;
  model.classGains[kLastOfMany] = 0.8;
  model.incidenceExponent = 2.0;
  const float angle = 30.0f;
  const double c = std::cos(angle * kDegree);
  EXPECT_NEAR(gainNormalizedValue(model, 7, kLastOfMany, 1.25, c, 400),
              1.5 * 0.8 / (c * c) * 1.25 * 400, 1e-9);
  EXPECT_NEAR(gainNormalizedValue(model, 8, kSingleReturn, 1.0, 1.0, 400), 400.0, 1e-12);
  bool saturated = false;
  EXPECT_EQ(storedIntensity(70000.0, false, saturated), 65535);
  EXPECT_TRUE(saturated);
  EXPECT_EQ(storedIntensity(300.7, true, saturated), 255);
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

  const auto j = nlohmann::json::parse(qualityControlJson(&m, f));
  EXPECT_EQ(j["exponent"], 1.25);
  EXPECT_EQ(j["mean_range"], 1200.5);
  EXPECT_EQ(j["pairs"], 500);
  EXPECT_EQ(j["range_exponent_used"], 2.0);
  EXPECT_EQ(j["incidence_exponent"], m.incidenceExponent);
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

}  // namespace
