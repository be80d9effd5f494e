/*
 * Checks the mean range of the pairs, their intensity spread before and after normalisation, the
 * exponent search, the report and the clean-up. The code under test works on globals, so a test
 * puts entries into _pairInfo with addFile, runs statistics() and then reads _meanRange, _allPairs
 * and _preNormIntensityVar. Post-normalisation spreads are asked for after statistics(). A test
 * that changes its data set first drops the held pairs and clears the table, so that the new
 * figures come from the new files alone.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "gain/pair_differences.h"
#include "model/exponent_search.h"
#include "model/mean_range.h"
#include "model/pair_statistics.h"
#include "model/report.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_memory.h"
#include "pairing/pair_store.h"
#include "pairing/written_files.h"
#include "tool_fixture.h"

namespace {

using vordix_test::ToolTest;

class Model : public ToolTest {
 protected:
  // The pair store and its byte limit outlive a test object. They are reset here so that a limit
  // of 1 byte, or pairs left in the store, cannot reach the next test.
  void TearDown() override {
    releasePairStore();
    setMaxInMemoryPairBytes(0);
    ToolTest::TearDown();
  }
  // Adds a table entry whose RAI file holds the given pairs.
  void addFile(const std::string& base, const std::vector<RangeAngleIntensityStruct>& pairs) {
    // The -1.0 stands for a mean range not yet computed; cmpMeanRange replaces it.
    pairStruct entry{base + ".las", "tmp_RAI_" + base + ".dat", static_cast<uint32_t>(pairs.size()),
                     -1.0};
    // A record takes 16 bytes: 2 + 4 + 2 for the range, angle and intensity of one return, twice.
    // The copy below therefore relies on RangeAngleIntensityStruct having no padding.
    keldaro_test::Bytes bytes(pairs.size() * 16);
    if (!pairs.empty()) std::memcpy(bytes.data(), pairs.data(), bytes.size());
    // An entry without pairs gets no file on disk, only its row in the table. The tests of missing
    // files and of the clean-up depend on that.
    if (!pairs.empty()) {
      keldaro_test::writeFile(entry.RAIName, bytes);
      const int fd = ::open(entry.RAIName.c_str(), O_RDONLY | O_CLOEXEC);
      rememberWrittenFile(entry.RAIName, fd);
      ::close(fd);
    }
    _pairInfo.push_back(entry);
    // Clearing _pairInfo does not touch this count; the next addFile brings the two back into
    // step.
    _fileCount = static_cast<uint16_t>(_pairInfo.size());
  }
  static RangeAngleIntensityStruct pair(uint16_t r1, float a1, uint16_t i1, uint16_t r2, float a2,
                                        uint16_t i2) {
    return {r1, a1, i1, r2, a2, i2};
  }
  // n pairs of varied ranges, angles and intensities.
  static std::vector<RangeAngleIntensityStruct> variedPairs(int n) {
    std::vector<RangeAngleIntensityStruct> pairs;
    // The six periods are different primes, so the fields drift against one another instead of
    // repeating together. Ranges stay within 900 to 996 and 1312 to 1400, so no member has range
    // 0.
    for (int k = 0; k < n; ++k) {
      pairs.push_back(pair(static_cast<uint16_t>(900 + k % 97), static_cast<float>(k % 23) * 0.77f,
                           static_cast<uint16_t>(300 + k % 41),
                           static_cast<uint16_t>(1400 - k % 89), static_cast<float>(k % 19) * 1.13f,
                           static_cast<uint16_t>(250 + k % 37)));
    }
    return pairs;
  }
  void statistics() {
    keldaro_test::stdoutOf([] {
      cmpMeanRange();
      cmpPreNormIntensityVar();
    });
  }
};

TEST_F(Model, MeanRangeIsWeightedByPairs) {
  // The mean range is (100 + 301) / 2 = 200.5, and the intensities differ by 20, whose square is
  // the 400 below.
  addFile("a", {pair(100, 0, 10, 301, 0, 30)});
  statistics();
  EXPECT_EQ(_pairInfo[0].meanRange, 200.5);
  EXPECT_EQ(_preNormIntensityVar, 20.0);  // sqrt(400 / 1)

  releasePairs();
  _pairInfo.clear();
  // Ten pairs of mean range 100 and thirty of 200 give (10 * 100 + 30 * 200) / 40 = 175, where an
  // unweighted mean of the two files would give 150. The intensities within a pair are equal, so
  // the spread is 0.
  addFile("b", std::vector<RangeAngleIntensityStruct>(10, pair(100, 0, 5, 100, 0, 5)));
  addFile("c", std::vector<RangeAngleIntensityStruct>(30, pair(150, 0, 7, 250, 0, 7)));
  statistics();
  EXPECT_EQ(_allPairs, 40);
  EXPECT_EQ(_meanRange, 175);
  EXPECT_EQ(_preNormIntensityVar, 0);
}

TEST_F(Model, SpreadAfterNormalisationIsTheSameInMemoryAndStreamed) {
  addFile("a", variedPairs(500));
  // The range of 0 brings in the edge case of a zero base, raised to the exponent 0 as well as to
  // positive ones.
  addFile("b", {pair(0, 0, 10, 1000, 0, 30)});
  statistics();
  std::vector<double> inMemory;
  for (const double e : {0.0, 0.01, 1.0, 2.76393202, 4.0})
    inMemory.push_back(cmpPostNormIntensityVar(e));
  // NaN differs from itself, so this comparison fails if the spread for exponent 0 is not a
  // number.
  EXPECT_EQ(inMemory[0], inMemory[0]);

  releasePairs();
  setMaxInMemoryPairBytes(1);  // the store goes to a file without a name
  statistics();
  std::vector<double> streamed;
  for (const double e : {0.0, 0.01, 1.0, 2.76393202, 4.0})
    streamed.push_back(cmpPostNormIntensityVar(e));
  EXPECT_EQ(inMemory, streamed);
  // Several exponents from one pass over the spilled pairs: the same values.
  const double factors[4] = {0.01, 1.0, 2.76393202, 4.0};
  double batch[4];
  cmpPostNormIntensityVars(factors, 4, batch);
  // The batch leaves out exponent 0, hence the start at the second value. The comparison is exact,
  // without a tolerance.
  EXPECT_EQ(std::vector<double>(batch, batch + 4),
            std::vector<double>(inMemory.begin() + 1, inMemory.end()));
}

// The run's store as the pairing fills it, file by file, with or without
// the gain model's columns, in memory or spilled past the budget: the mean
// range, the spreads and the page's pair figures are the same bits as from
// the pairs read in from the RAI files.
TEST_F(Model, SpreadsAndPairFiguresAreTheSameInMemoryAndSpilled) {
  // More pairs than the smallest block of the file, in two files whose
  // boundary lies inside a block.
  const std::vector<RangeAngleIntensityStruct> pairs = variedPairs(9000);
  const std::vector<RangeAngleIntensityStruct> files[2] = {{pairs.begin(), pairs.begin() + 5000},
                                                           {pairs.begin() + 5000, pairs.end()}};
  addFile("a", files[0]);
  addFile("b", files[1]);
  const double factors[4] = {0.01, 1.0, 2.76393202, 4.0};
  // Puts the figures into one vector so that a single exact comparison covers them. The histogram
  // counts become doubles without loss, being far below 2^53.
  auto figures = [&] {
    statistics();
    std::vector<double> out(4);
    cmpPostNormIntensityVars(factors, 4, out.data());
    out.push_back(cmpPostNormIntensityVar(1.7));
    out.insert(out.end(), {_preNormIntensityVar, _meanRange});
    const SeamFigures seams = heldPairDifferences(1.3);
    out.insert(out.end(), {seams.all.before, seams.all.specified, seams.files[1].specified});
    for (const uint64_t n : seams.histogram[1]) out.push_back(static_cast<double>(n));
    return out;
  };
  // The reference comes from the RAI files. The check after it makes sure that the pairs were held
  // when the figures were taken.
  const std::vector<double> fromRai = figures();
  ASSERT_TRUE(pairsHeld());

  struct Case {
    bool gains;
    uint64_t budget;  // 0: the default
    bool spilled;
  };
  const Case cases[] = {{false, 0, false}, {true, 0, false}, {false, 1, true}, {true, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.gains ? "gains, " : "") + std::to_string(c.budget));
    // The order matters: the old store goes first, then the flag and the budget are set, and only
    // then is pairStore() called, because the columns of the store follow from the flag.
    releasePairStore();
    _fitGainsFlag = c.gains ? 1 : 0;
    setMaxInMemoryPairBytes(c.budget);
    PairStore& store = pairStore();
    EXPECT_EQ(store.columns(), c.gains ? kAllColumns : kSearchColumns);
    for (uint16_t f = 0; f < 2; ++f) {
      // Room is made before the file's pairs are appended. With a budget of 1 byte the 5000 pairs
      // of the first file already exceed it, so the store spills before it takes them.
      makeRoomForPairs(store, files[f].size());
      double sum = 0;
      for (const RangeAngleIntensityStruct& p : files[f]) {
        // The two 16-bit ranges are added as int and cannot wrap, and the total is a whole number
        // that a double holds exactly.
        sum += p.Range1 + p.Range2;
        // The line numbers and the other constants have no counterpart in an RAI record; the
        // figures compared must not depend on them.
        store.append({p.Intensity1, p.Intensity2, p.Range1, p.Range2,
                      std::cos(p.Angle1 * kDegreesToRadians),
                      std::cos(p.Angle2 * kDegreesToRadians), 1, 2, 0, 0, p.Angle1, p.Angle2, 0});
      }
      store.endFile(f, sum);
    }
    EXPECT_EQ(store.spilled(), c.spilled);
    EXPECT_EQ(figures(), fromRai);
  }
  // The TearDown above resets the store and the budget but not this flag.
  _fitGainsFlag = 0;
}

TEST_F(Model, AnEnvironmentVariableLowersTheInMemoryLimit) {
  ::unsetenv("LAS_VORDIX_PAIR_MEMORY");
  // Read with the variable unset, this is the default that rejected values must fall back to.
  const uint64_t physical = maxInMemoryPairBytes();
  struct Case {
    const char* value;
    uint64_t limit;
  };
  // A number followed by letters is rejected as a whole: 12abc does not count as 12. A value of 0
  // also means the default.
  const Case cases[] = {{"1000", 1000}, {"0", physical}, {"12abc", physical}, {"", physical}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ::setenv("LAS_VORDIX_PAIR_MEMORY", c.value, 1);
    // The variable is read anew at this call, so a change takes effect within the same process.
    EXPECT_EQ(maxInMemoryPairBytes(), c.limit);
  }
  ::unsetenv("LAS_VORDIX_PAIR_MEMORY");
}

TEST_F(Model, WithoutRangeAndAngleTheSpreadIsTheRawOne) {
  // The differences are 20 and 30, so the raw spread is sqrt((400 + 900) / 2), about 25.5. Angle 0
  // has cosine 1 and exponent 0 makes the range factor 1, which leaves the intensities as they
  // are.
  addFile("a", {pair(100, 0, 10, 300, 0, 30), pair(200, 0, 50, 200, 0, 20)});
  statistics();
  EXPECT_EQ(cmpPostNormIntensityVar(0), _preNormIntensityVar);
  // A member of range 0 normalises to 0 for any positive exponent.
  releasePairs();
  _pairInfo.clear();
  // The first member becomes 0 through its range and the second through its intensity, so their
  // difference is 0.
  addFile("b", {pair(0, 0, 10, 200, 0, 0)});
  statistics();
  EXPECT_EQ(cmpPostNormIntensityVar(1.5), 0);
}

TEST_F(Model, MissingOrShortRaiFilesStopTheRun) {
  addFile("a", {pair(100, 0, 10, 301, 0, 30)});
  addFile("nopairs", {});
  // A file without pairs: the designed stop on standard output, explained on
  // standard error (both captured here, in the order written).
  _pairInfo[1].timeMin = 333929.5;
  _pairInfo[1].timeMax = 334036.25;
  // The first and last trajectory times appear in the warning expected below, as do the time
  // window, radius and distance set next.
  _rd = {{0, 0, 0, 1.5e8}, {1, 1, 1, 1.5e8 + 100}};
  _minTimeBWSwaths = 10;
  _maxTimeBWSwaths = 3600;
  _resolution = 2;
  _maxPairDist = 1.5;
  EXPECT_EXITS_PRINTING(
      cmpMeanRange(),
      "\n  ... Computing mean range of paired returns ..."
      "warning: nopairs.las: no pairs found (returns' GPS times 333929.500000 to 334036.250000, "
      "trajectory 150000000.000000 to 150000100.000000, pair time difference above 10 and below "
      "3600, radius 2, distance 1.5); usual causes: time scales that differ (GPS week seconds "
      "against adjusted standard GPS time), a time window that excludes the other passes, a "
      "radius below the point spacing, or a single pass\n"
      "\nFailed to open binary file tmp_RAI_nopairs.dat for reading\n");
  _pairInfo.pop_back();
  // The table now claims two pairs while the file holds one 16-byte record, so the count check
  // must stop the run.
  _pairInfo[0].nPairs = 2;
  EXPECT_EXITS_PRINTING(cmpMeanRange(),
                        "\n  ... Computing mean range of paired returns ..."
                        "\nBinary file tmp_RAI_a.dat holds 1 of the 2 pair records expected\n");
}

TEST_F(Model, GoldenSectionFindsKnownMinima) {
  std::vector<double> evaluated;
  // Records the points at which the objective is evaluated, in order, and starts afresh for each
  // search.
  auto search = [&](auto f) {
    evaluated.clear();
    GoldenSectionResult r{};
    keldaro_test::stdoutOf([&] {
      r = goldenSectionSearch(0.01, 2, 4, [&](double x) {
        evaluated.push_back(x);
        return f(x);
      });
    });
    return r;
  };
  // A minimum exactly at 2 keeps 2 as an interior point throughout.
  EXPECT_EQ(search([](double x) { return (x - 2) * (x - 2); }).x, 2.0);
  const GoldenSectionResult near1 = search([](double x) { return std::fabs(x - 1.234); });
  EXPECT_NEAR(near1.x, 1.234, 0.003);
  // Two evaluations open the search and one follows per iteration.
  EXPECT_EQ(evaluated.size(), static_cast<size_t>(2 + near1.iterations));
  EXPECT_EQ(evaluated[0], 2.0);
  // The part above 2 is the longer one (2 against 1.99), so the second point goes there: 2 +
  // 0.38196601 * 2 = 2.76393202.
  EXPECT_EQ(evaluated[1], 2 + 0.38196601 * 2);
  for (const double x : evaluated) {
    EXPECT_GE(x, 0.01);
    EXPECT_LE(x, 4.0);
  }
  // A constant objective ties at every comparison: the bracket shrinks
  // towards the lower end and x2 of the last bracket is taken.
  const GoldenSectionResult flat = search([](double) { return 5.0; });
  EXPECT_GT(flat.x, 0.01);
  EXPECT_LT(flat.x, 0.02);
  const GoldenSectionResult nan = search([](double) { return std::nan(""); });
  // Comparisons with NaN are false, just as "less than" is for a tie, so the bracket shrinks along
  // the same path as for the constant.
  EXPECT_EQ(nan.x, flat.x);
  EXPECT_TRUE(std::isnan(nan.f));
}

TEST_F(Model, BatchedSearchTakesTheSameStepsAsThePlainOne) {
  // The objectives cover a minimum at the starting point, one between points, one near the upper
  // end, a rippled curve with local minima, ties and NaN.
  const std::vector<std::function<double(double)>> objectives = {
      [](double x) { return (x - 2) * (x - 2); },
      [](double x) { return std::fabs(x - 1.234); },
      [](double x) { return std::fabs(x - 3.99); },
      [](double x) { return std::fabs(x - 0.02) + std::sin(40 * x) * 0.01; },
      [](double) { return 5.0; },
      [](double) { return std::nan(""); },
  };
  for (size_t k = 0; k < objectives.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& F = objectives[k];
    std::string plainOut, batchedOut;
    GoldenSectionResult plain{}, batched{};
    int batches = 0;
    plainOut = keldaro_test::stdoutOf([&] { plain = goldenSectionSearch(0.01, 2, 4, F); });
    batchedOut = keldaro_test::stdoutOf([&] {
      batched = goldenSectionSearchBatched(0.01, 2, 4, [&](const double* xs, int n, double* fs) {
        ++batches;
        for (int j = 0; j < n; ++j) fs[j] = F(xs[j]);
      });
    });
    // Bytes are compared because the last objective returns NaN, which would fail an equality
    // check even when both searches agree.
    EXPECT_EQ(std::memcmp(&plain.x, &batched.x, sizeof plain.x), 0);
    EXPECT_EQ(std::memcmp(&plain.f, &batched.f, sizeof plain.f), 0);
    EXPECT_EQ(plain.iterations, batched.iterations);
    EXPECT_EQ(plainOut, batchedOut);
    // After the first call, a batch has to serve two iterations on average: 13 iterations allow 1
    // + 14 / 2 = 8 calls.
    EXPECT_LE(batches, 1 + (plain.iterations + 1) / 2);
  }
}

TEST_F(Model, ReportLayoutIsExact) {
  _pairInfo = {{"b.las", "tmp_RAI_b.dat", 10, 100}, {"c.las", "tmp_RAI_c.dat", 30, 200}};
  _allPairs = 40;
  _meanRange = 175;
  _preNormIntensityVar = 12.3456;
  _postNormIntensityVar = 7.0004;
  // The double nearest to 1.2345 lies just below it, so three decimals print as 1.234.
  _normFactor = 1.2345;
  const std::string sep(59, '-');
  // The carriage return and the 70 blanks overwrite a progress line left on the console.
  EXPECT_EQ(keldaro_test::stdoutOf(pairReport),
            "\rSummary:" + std::string(70, ' ') + "\n" + sep + "\n" +
                "LASName                                     Pairs MeanRange\n" + sep + "\n" +
                "b.las                                          10   100.000\n"
                "c.las                                          30   200.000\n" +
                sep + "\n" +
                "Total:                                         40   175.000\n"
                "\nPre-normalization within-pair intensity variance:    12.346\n"
                "Post-normalization within-pair intensity variance:    7.000\n"
                "Optimal Range Normalization Exponent:" +
                std::string(17, ' ') + "1.234\n");
}

TEST_F(Model, CleanUpRemovesEveryRaiFile) {
  addFile("a", {pair(100, 0, 10, 301, 0, 30)});
  // This entry has no file on disk, so the clean-up has to get past a missing one.
  addFile("gone", {});
  delete_tmp_RAI_files();
  EXPECT_FALSE(std::filesystem::exists("tmp_RAI_a.dat"));
}

}  // namespace
