// A pass of the gain fit adds the same sums in the same order as the plain
// loop below, which takes the pairs one by one: each per-key sum, knot sum
// and cell moment of one half of the pairs is added pair after pair, and the
// second half's sums are added to the first's. The fast pass keeps running
// sums in registers and reads the pairs in runs, so the fixtures mix long
// runs of one key and one pair of knot segments with short ones, every way
// the two members' knot segments can overlap, angles beyond the last knot,
// pairs left out by key and by colour, and residuals beyond Tukey's limit.
#include "gain/gain_sums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gain/cell_moments.h"

namespace {

void plainRange(const GainPairs& pairs, const PassModel& m, uint64_t from, uint64_t to,
                PassSums& s) {
  const size_t columns = m.incidenceColumns, stride = columns + 1;
  std::vector<CellMoments> cells(columns * columns);
  const bool robust = m.weights != RobustWeights::kNone && m.scale > 0;
  const double limit =
      (m.weights == RobustWeights::kTukey ? kTukeyConstant : kHuberConstant) * m.scale;
  auto logFactor = [&](uint16_t a) {
    const uint32_t j = m.basis->left[a];
    const double t = m.basis->weight[a];
    const double next = j + 1 < m.logKnot.size() ? m.logKnot[j + 1] : 0.0;
    return (1.0 - t) * m.logKnot[j] + t * next;
  };
  std::vector<GainTerm> termList;
  std::vector<PairAngles> angleList;
  pairs.forEachBlock(from, to, [&](const GainPairBlock& block) {
    termList.insert(termList.end(), block.terms, block.terms + block.count);
    angleList.insert(angleList.end(), block.angles, block.angles + block.count);
  });
  for (size_t p = 0; p < termList.size(); ++p) {
    const GainTerm term = termList[p];
    const PairAngles angles = angleList[p];
    const uint32_t slot = m.slots->slot(term.key);
    if (!m.included[slot] || (m.colour >= 0 && angles.colour() != m.colour)) continue;
    const double y = term.y;
    const bool curve = m.form == IncidenceForm::kCurve;
    const double u = -static_cast<double>(term.d);
    double r = y - m.offset[slot];
    r -= curve ? logFactor(angles.angle1()) - logFactor(angles.angle2()) : m.k * u;
    double w = 1.0;
    if (robust && m.weights == RobustWeights::kTukey) {
      const double q = r * (1.0 / limit);
      const double v = std::max(1.0 - q * q, 0.0);
      w = v * v;
    } else if (robust) {
      w = std::min(1.0, limit / std::fabs(r));
    }
    ++s.pairs;
    s.downWeighted += w < 0.5;
    s.residuals.add(r);
    s.w[slot] += w;
    s.wy[slot] += w * y;
    double* wu = &s.wu[slot * stride];
    if (!curve) {
      wu[0] += w * u;
      s.uu[0] += w * u * u;
      s.uy[0] += w * u * y;
      continue;
    }
    const uint32_t j1 = m.basis->left[angles.angle1()], j2 = m.basis->left[angles.angle2()];
    const double t1 = m.basis->weight[angles.angle1()], t2 = m.basis->weight[angles.angle2()];
    wu[j1] += w - w * t1;
    wu[j1 + 1] += w * t1;
    wu[j2] -= w - w * t2;
    wu[j2 + 1] -= w * t2;
    CellMoments& c = cells[j1 * columns + j2];
    c.w += w;
    c.t1 += w * t1;
    c.t2 += w * t2;
    c.t11 += w * t1 * t1;
    c.t22 += w * t2 * t2;
    c.t12 += w * t1 * t2;
    c.y += w * y;
    c.yt1 += w * y * t1;
    c.yt2 += w * y * t2;
  }
  s.residuals.count = s.pairs;
  if (m.form == IncidenceForm::kCurve) addCellProducts(cells, columns, s);
}

PassSums plainPass(const GainPairs& pairs, const PassModel& m) {
  PassSums halves[2];
  const uint64_t bounds[3] = {0, pairs.size() / 2, pairs.size()};
  for (int h = 0; h < 2; ++h) {
    PassSums& s = halves[h];
    const size_t keys = m.included.size(), columns = m.incidenceColumns;
    s.w.assign(keys, 0.0);
    s.wy.assign(keys, 0.0);
    s.wu.assign(keys * (columns + 1), 0.0);
    s.uu.assign(columns * columns, 0.0);
    s.uy.assign(columns, 0.0);
    s.residuals.bins.assign(ResidualHistogram::kBins, 0);
    plainRange(pairs, m, bounds[h], bounds[h + 1], s);
  }
  PassSums& s = halves[0];
  const PassSums& t = halves[1];
  for (size_t i = 0; i < s.w.size(); ++i) s.w[i] += t.w[i];
  for (size_t i = 0; i < s.wy.size(); ++i) s.wy[i] += t.wy[i];
  for (size_t i = 0; i < s.wu.size(); ++i) s.wu[i] += t.wu[i];
  for (size_t i = 0; i < s.uu.size(); ++i) s.uu[i] += t.uu[i];
  for (size_t i = 0; i < s.uy.size(); ++i) s.uy[i] += t.uy[i];
  for (size_t b = 0; b < s.residuals.bins.size(); ++b) s.residuals.bins[b] += t.residuals.bins[b];
  s.pairs += t.pairs;
  s.downWeighted += t.downWeighted;
  s.residuals.count += t.residuals.count;
  return std::move(s);
}

// Equal to the last bit, element by element.
void expectSameBits(const std::vector<double>& fast, const std::vector<double>& plain,
                    const char* what) {
  ASSERT_EQ(fast.size(), plain.size()) << what;
  for (size_t i = 0; i < fast.size(); ++i) {
    EXPECT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(double)), 0)
        << what << "[" << i << "]: " << fast[i] << " against " << plain[i];
  }
}

// Pairs among three lines in runs: a run keeps its line pair, classes and
// (with jitter of a tenth of a degree) both angles; lengths 1 to maxRun.
// Every 50th pair has an intensity of 0 (key 0), every 40th member is an
// outlier by a factor of 8. With a spillBlock, the pairs go to a file after
// the first third, in blocks of that many pairs.
GainPairs runsOfPairs(uint32_t seed, int count, int maxRun, uint64_t spillBlock = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  GainPairs p(2.0);
  const uint16_t lines[3][2] = {{1, 2}, {2, 3}, {3, 1}};
  int made = 0;
  while (made < count) {
    const int length = 1 + static_cast<int>(rng() % static_cast<uint64_t>(maxRun));
    const uint16_t* pair = lines[rng() % 3];
    const uint8_t c1 = static_cast<uint8_t>(rng() % 4), c2 = static_cast<uint8_t>(rng() % 4);
    const double a1 = 60 * unit(rng), a2 = 60 * unit(rng);
    const int colour = static_cast<int>(rng() % 2);
    for (int n = 0; n < length && made < count; ++n, ++made) {
      if (spillBlock != 0 && made == count / 3) p.spill(::testing::TempDir(), spillBlock);
      const float angle1 = static_cast<float>(a1 + 0.1 * unit(rng));
      const float angle2 = static_cast<float>(a2 + 0.1 * unit(rng));
      const double level = 200 + 800 * unit(rng);
      double i2 = level * (1 + 0.2 * (unit(rng) - 0.5));
      if (made % 40 == 7) i2 *= 8;
      const uint16_t i1 = made % 50 == 3 ? 0 : static_cast<uint16_t>(level);
      p.append({i1, static_cast<uint16_t>(std::min(i2, 65535.0)),
                static_cast<uint16_t>(900 + rng() % 200), static_cast<uint16_t>(900 + rng() % 200),
                std::cos(angle1 * 0.0174532925), std::cos(angle2 * 0.0174532925), pair[0], pair[1],
                c1, c2, angle1, angle2, colour});
    }
  }
  p.endFile();
  return p;
}

struct PassCase {
  const char* name;
  IncidenceForm form;
  RobustWeights weights;
  double scale;
  int colour;
};

TEST(GainSums, APassAddsTheSameSumsInTheSameOrderAsThePlainLoop) {
  // Knots 0 to 40 degrees, uneven: members beyond 40 degrees add into the
  // spare column; 5 degree steps put both members in one segment, in
  // neighbouring ones and far apart.
  std::vector<AngleKnot> knots;
  for (double a : {0.0, 5.0, 10.0, 15.0, 22.5, 30.0, 40.0}) knots.push_back({a, 1.0, 0.0});
  const CurveBasis basis(knots);
  const PassCase cases[] = {
      {"curve, least squares", IncidenceForm::kCurve, RobustWeights::kNone, 0, -1},
      {"curve, tukey", IncidenceForm::kCurve, RobustWeights::kTukey, 0.05, -1},
      {"curve, tukey, colour 1", IncidenceForm::kCurve, RobustWeights::kTukey, 0.05, 1},
      {"curve, huber, colour 0", IncidenceForm::kCurve, RobustWeights::kHuber, 0.05, 0},
      {"curve, tukey without a scale", IncidenceForm::kCurve, RobustWeights::kTukey, 0, -1},
      {"cos, least squares", IncidenceForm::kCosine, RobustWeights::kNone, 0, -1},
      {"cos, tukey", IncidenceForm::kCosine, RobustWeights::kTukey, 0.05, -1},
      {"cos, huber, colour 1", IncidenceForm::kCosine, RobustWeights::kHuber, 0.05, 1},
  };
  for (const int maxRun : {1, 3, 60}) {
    const GainPairs pairs = runsOfPairs(static_cast<uint32_t>(maxRun), 30000, maxRun);
    // The same pairs read back from a file in blocks of 977, which end
    // inside runs and away from the halves' boundary.
    const GainPairs spilled = runsOfPairs(static_cast<uint32_t>(maxRun), 30000, maxRun, 977);
    ASSERT_TRUE(spilled.spilled());
    ASSERT_GT(pairs.linePairs().size(), 3u);
    const KeySlots slots = keySlots(pairs);
    ASSERT_EQ(keySlots(spilled).key.size(), slots.key.size());
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(-0.2, 0.2);
    for (const PassCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", runs up to " + std::to_string(maxRun));
      PassModel m;
      m.form = c.form;
      if (c.form == IncidenceForm::kCurve) {
        m.basis = &basis;
        m.incidenceColumns = knots.size();
        for (size_t j = 0; j < knots.size(); ++j) m.logKnot.push_back(j == 0 ? 0.0 : unit(rng));
      } else {
        m.k = 1.3;
      }
      m.slots = &slots;
      // The first line pair's keys whose member 1 is of class 2 or 3 stay out.
      for (const PairKey k : slots.key) {
        m.included.push_back(k.fitted() && !(k.linePair() == 1 && k.class1() >= 2));
        m.offset.push_back(unit(rng));
      }
      m.weights = c.weights;
      m.scale = c.scale;
      m.colour = c.colour;
      const PassSums plain = plainPass(pairs, m);
      if (c.weights == RobustWeights::kTukey && c.scale > 0) {
        EXPECT_GT(plain.downWeighted, plain.pairs / 20);
      }
      // Each output: the sums, the histogram, or both; what is left out is 0.
      const PassSums none = [&] {
        PassSums s;
        s.w.assign(plain.w.size(), 0.0);
        s.wy.assign(plain.wy.size(), 0.0);
        s.wu.assign(plain.wu.size(), 0.0);
        s.uu.assign(plain.uu.size(), 0.0);
        s.uy.assign(plain.uy.size(), 0.0);
        s.residuals.bins.assign(ResidualHistogram::kBins, 0);
        return s;
      }();
      for (const PassOutput output :
           {PassOutput::kAll, PassOutput::kSums, PassOutput::kResiduals}) {
        SCOPED_TRACE("output " + std::to_string(static_cast<int>(output)));
        m.output = output;
        const PassSums& sums = output == PassOutput::kResiduals ? none : plain;
        const PassSums& residuals = output == PassOutput::kSums ? none : plain;
        for (const GainPairs* store : {&pairs, &spilled}) {
          SCOPED_TRACE(store->spilled() ? "spilled" : "in memory");
          const PassSums fast = sumPass(*store, m);
          expectSameBits(fast.w, sums.w, "w");
          expectSameBits(fast.wy, sums.wy, "wy");
          expectSameBits(fast.wu, sums.wu, "wu");
          expectSameBits(fast.uu, sums.uu, "uu");
          expectSameBits(fast.uy, sums.uy, "uy");
          EXPECT_EQ(fast.downWeighted, sums.downWeighted);
          EXPECT_EQ(fast.pairs, plain.pairs);
          EXPECT_EQ(fast.residuals.bins, residuals.residuals.bins);
          EXPECT_EQ(fast.residuals.count, residuals.residuals.count);
        }
      }
    }
  }
}

}  // namespace
