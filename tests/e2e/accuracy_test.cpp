// End to end: simulated surveys with a known range exponent go through the real LAS_Vordix.
// The simulator gives every return the intensity K * reflectance / cos(angle) * range^-e,
// so the tool must report e, narrow the within-pair spread, and rewrite nothing but the
// intensities.
#include <KELDARO_LiDAR.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "../real_data_skip.h"

namespace {

using e2e::quote;
using e2e::read_bytes;
using e2e::read_text;
using e2e::run_in;
using e2e::RunResult;
using e2e::TempDir;
using e2e::value_after;
namespace fs = std::filesystem;

const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const std::string kTool = KELDARO_LAS_VORDIX;

using e2e::simulate;
using Survey = e2e::SimulatedSurvey;

RunResult run_tool(const Survey& survey, const std::string& options) {
  return run_in(survey.dir.path(), quote(kTool) + " " + survey.arguments + " " + options);
}

// Cuts the four characters of ".las", so "survey_01.las" becomes "survey_01_NormI.las". The name
// must end in an extension of that length.
std::string normalised_name(const std::string& las_name) {
  return las_name.substr(0, las_name.size() - 4) + "_NormI.las";
}

// A LAS file held whole, with its header viewed through the 1.2 layout.
struct LasFile {
  // Zeroed, so a file too short for a header reports no records and the loops over count() do
  // nothing.
  LAS12Header header{};
  std::vector<uint8_t> bytes;

  // This is the 32-bit count of the 1.2 header. Files of LAS 1.4 with formats 6 and up keep their
  // count elsewhere, so the tests read formats 1 and 3 through this type.
  size_t count() const { return header.NumberOfPointReturns; }
  size_t length() const { return header.PointDataRecordLength; }
  // Does no bounds check: k must be below count() and the bytes must reach that far. The header
  // tests compare the file size with the count before they walk the records.
  const uint8_t* record(size_t k) const {
    return bytes.data() + header.OffsetToData + k * length();
  }
  template <typename T>
  T field(size_t k, size_t offset) const {
    // Copied byte by byte because records are not aligned: with points from byte 227 on, even the
    // first coordinate sits at an odd offset.
    T value;
    std::memcpy(&value, record(k) + offset, sizeof value);
    return value;
  }
  uint16_t intensity(size_t k) const { return field<uint16_t>(k, LAS_RECORD_INTENSITY); }
  double gps_time(size_t k) const { return field<double>(k, LAS_RECORD_GPSTIME); }
  // Bits 0 to 2 are the return number and bits 3 to 5 the number of returns of the pulse.
  unsigned bitfield(size_t k) const { return field<uint8_t>(k, LAS_RECORD_BITFIELD); }
  // Offset 18 holds for point formats 0 to 5; format 6 and later keep the PointSourceID at 20.
  uint16_t source(size_t k) const { return field<uint16_t>(k, 18); }
};

LasFile read_las(const fs::path& file) {
  LasFile las;
  las.bytes = read_bytes(file);
  // A shorter file keeps its zero header, and the checks on counts and offsets in the tests then
  // fail with a clear message.
  if (las.bytes.size() >= sizeof las.header) {
    std::memcpy(&las.header, las.bytes.data(), sizeof las.header);
  }
  return las;
}

// Trajectory records as whitespace-separated X Y Z T.
std::vector<std::array<double, 4>> read_trajectory(const fs::path& file) {
  std::istringstream in(read_text(file));
  std::vector<std::array<double, 4>> records;
  // Stops at the first record that does not read as four numbers, so a damaged line shortens the
  // list and raises no error. Callers have to check the size.
  for (std::array<double, 4> r{}; in >> r[0] >> r[1] >> r[2] >> r[3];) records.push_back(r);
  return records;
}

// Runs the tool over surveys of four known exponents, without noise and with 5 %, and compares the
// exponent it prints. Noise widens the tolerance from 0.01 to 0.05.
TEST(RangeExponentRecovery, FindsTheTrueExponentAndNarrowsTheSpread) {
  struct Case {
    double exponent;
    double noise;
    double tolerance;
  };
  const Case cases[] = {
      {0.5, 0.0, 0.01},  {1.0, 0.0, 0.01},  {2.0, 0.0, 0.01},  {3.0, 0.0, 0.01},
      {0.5, 0.05, 0.05}, {1.0, 0.05, 0.05}, {2.0, 0.05, 0.05}, {3.0, 0.05, 0.05},
  };
  // Incremented before use, so the eight cases run with seeds 12 to 19 and no two share a survey.
  int seed = 11;
  for (const Case& c : cases) {
    std::ostringstream options;
    options << "--files 2 --points 20000 --seed " << ++seed << " --exponent " << c.exponent
            << " --noise " << c.noise;
    SCOPED_TRACE(options.str());
    Survey survey;
    // A fatal failure inside a helper leaves only the helper. This wrapper ends the test as well,
    // so the tool is not run on a half-made survey.
    ASSERT_NO_FATAL_FAILURE(simulate(survey, options.str()));
    const RunResult r = run_tool(survey, "-n");
    ASSERT_EQ(r.status, 0) << r.output;
    const auto exponent = value_after(r.output, "Optimal Range Normalization Exponent:");
    const auto pre = value_after(r.output, "Pre-normalization within-pair intensity variance:");
    const auto post = value_after(r.output, "Post-normalization within-pair intensity variance:");
    // The three values are optional; a label absent from the output must stop the test before they
    // are dereferenced below.
    ASSERT_TRUE(exponent && pre && post) << r.output;
    EXPECT_NEAR(*exponent, c.exponent, c.tolerance);
    EXPECT_LT(*post, *pre);
    // Without noise only intensity rounding and the reflectance texture within a metre remain.
    if (c.noise == 0.0) {
      // The post figure must drop below a tenth of the pre figure. With noise this would not hold,
      // since noise does not depend on range and remains after normalising.
      EXPECT_LT(*post, 0.1 * *pre);
    }
  }
}

// Normalises surveys of several formats, versions and gaps, then compares input and output byte by
// byte. The gaps matter because the tool has to find the points through OffsetToData and not right
// behind the header.
TEST(NormalisedOutput, DiffersFromItsInputOnlyInTheIntensities) {
  struct Case {
    int format;
    const char* version;
    uint32_t gap;
  };
  const Case cases[] = {{1, "1.2", 0},  {1, "1.1", 100}, {1, "1.0", 0},
                        {1, "1.0", 54}, {3, "1.2", 0},   {3, "1.2", 300}};
  for (const Case& c : cases) {
    std::ostringstream options;
    options << "--files 2 --points 4000 --exponent 1.3 --seed 5 --format " << c.format
            << " --version " << c.version << " --gap " << c.gap;
    SCOPED_TRACE(options.str());
    Survey survey;
    ASSERT_NO_FATAL_FAILURE(simulate(survey, options.str()));
    const RunResult r = run_tool(survey, "");
    ASSERT_EQ(r.status, 0) << r.output;

    for (const std::string& name : survey.las_names) {
      SCOPED_TRACE(name);
      const LasFile in = read_las(survey.dir / name);
      const LasFile out = read_las(survey.dir / normalised_name(name));
      const size_t data = in.header.OffsetToData;
      // 227 bytes is the public header of LAS 1.0 to 1.2, so a gap of 100 puts the first point at
      // 327.
      ASSERT_EQ(data, 227u + c.gap);
      // Fatal, because the header comparison below reads this many bytes of the output without a
      // check of its own. It also shows that nothing was appended after the points.
      ASSERT_EQ(out.bytes.size(), data + in.count() * in.length());
      // Header and the bytes before the points (the simulator's non-zero pattern) verbatim.
      EXPECT_TRUE(std::equal(in.bytes.begin(), in.bytes.begin() + static_cast<long>(data),
                             out.bytes.begin()));

      // Differences are counted and checked once per file, so a broken output gives one failure
      // and not one for every byte.
      size_t other_bytes_changed = 0;
      size_t intensities_changed = 0;
      for (size_t k = 0; k < in.count(); ++k) {
        for (size_t b = 0; b < in.length(); ++b) {
          // The intensity is the 16-bit value behind the three 4-byte coordinates, hence bytes 12
          // and 13.
          const bool is_intensity = b == 12 || b == 13;
          if (!is_intensity && in.record(k)[b] != out.record(k)[b]) ++other_bytes_changed;
        }
        if (in.intensity(k) != out.intensity(k)) ++intensities_changed;
      }
      EXPECT_EQ(other_bytes_changed, 0u);
      // Without this an output that is a plain copy of its input would pass. Half is enough, as an
      // intensity can round back to its old value.
      EXPECT_GT(intensities_changed, in.count() / 2);
    }
  }
}

TEST(NormalisedOutput, NoNormalisationOptionWritesNoFileAndLeavesNoTemporaryFile) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, "--files 2 --points 3000 --seed 8"));
  const RunResult r = run_tool(survey, "-n");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(value_after(r.output, "Optimal Range Normalization Exponent:")) << r.output;
  // Sets are compared, so the order in which the folder is listed plays no part. A leftover file
  // fails the test whatever its name is.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(survey.dir.path())) {
    left.insert(entry.path().filename().string());
  }
  std::set<std::string> expected(survey.las_names.begin(), survey.las_names.end());
  // The two inputs the simulator writes beside the LAS files; with them the folder must hold
  // exactly what it held before the run.
  expected.insert({"list.txt", "traj.txt"});
  EXPECT_EQ(left, expected);
}

TEST(NormalisedOutput, TruncationOptionClampsTheNormalisedIntensitiesIntoOneTo255) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, "--files 2 --points 3000 --seed 9 --exponent 2"));
  RunResult r = run_tool(survey, "");
  ASSERT_EQ(r.status, 0) << r.output;
  // Held in memory because the second run writes to the same file names and replaces these
  // outputs.
  std::vector<LasFile> plain;
  for (const std::string& name : survey.las_names) {
    plain.push_back(read_las(survey.dir / normalised_name(name)));
  }
  r = run_tool(survey, "-tr");
  ASSERT_EQ(r.status, 0) << r.output;
  for (size_t f = 0; f < survey.las_names.size(); ++f) {
    SCOPED_TRACE(survey.las_names[f]);
    const LasFile clamped = read_las(survey.dir / normalised_name(survey.las_names[f]));
    ASSERT_EQ(clamped.count(), plain[f].count());
    // With no records the loop below would pass without comparing anything.
    ASSERT_GT(clamped.count(), 0u);
    for (size_t k = 0; k < clamped.count(); ++k) {
      // The expected value comes from the run without -tr: 0 becomes 1, 300 becomes 255 and 97
      // stays. So the clamp has to act on the finished integer intensities.
      const uint16_t expected = std::clamp<uint16_t>(plain[f].intensity(k), 1, 255);
      ASSERT_EQ(clamped.intensity(k), expected) << "record " << k;
    }
  }
}

// The simulator itself: what the tests above rely on.

TEST(SimulatedSurvey, HeadersDescribeTheirPointsExactly) {
  struct Case {
    int format;
    const char* version;
    uint32_t gap;
  };
  // Three pairs of version and format, one without a gap, so both record lengths and both ways of
  // starting the points are covered.
  for (const Case& c : {Case{1, "1.0", 0}, Case{1, "1.1", 54}, Case{3, "1.2", 100}}) {
    std::ostringstream options;
    options << "--files 1 --points 2500 --seed 3 --format " << c.format << " --version "
            << c.version << " --gap " << c.gap;
    SCOPED_TRACE(options.str());
    Survey survey;
    ASSERT_NO_FATAL_FAILURE(simulate(survey, options.str()));
    ASSERT_EQ(survey.las_names.size(), 1u);
    const LasFile las = read_las(survey.dir / survey.las_names[0]);
    const LAS12Header& h = las.header;
    // The signature has four characters and no terminator, so the length is given.
    EXPECT_EQ(std::string(h.LASF, 4), "LASF");
    // The unary plus makes a promoted copy: EXPECT_EQ then binds to a temporary and not to a
    // header field, and a uint8_t prints as a number and not as a character.
    EXPECT_EQ(+h.VersionMajor, 1);
    EXPECT_EQ(+h.VersionMinor, c.version[2] - '0');
    EXPECT_EQ(+h.PointDataFormatID, c.format);
    // Format 3 is format 1 plus three 16-bit colours: 28 + 6 = 34.
    EXPECT_EQ(+h.PointDataRecordLength, c.format == 3 ? 34 : 28);
    EXPECT_EQ(+h.OffsetToData, 227u + c.gap);
    // Fatal, like the size check after it, since the loops below read that many records from the
    // bytes.
    ASSERT_EQ(+h.NumberOfPointReturns, 2500u);
    ASSERT_EQ(las.bytes.size(), h.OffsetToData + las.count() * las.length());
    // For the case without a gap the range is empty and the check holds by itself.
    EXPECT_TRUE(std::none_of(las.bytes.begin() + 227, las.bytes.begin() + h.OffsetToData,
                             [](uint8_t b) { return b == 0; }))
        << "the gap is filled with non-zero bytes";
    EXPECT_EQ(+h.XScaleFactor, 0.01);
    EXPECT_EQ(+h.YScaleFactor, 0.01);
    EXPECT_EQ(+h.ZScaleFactor, 0.01);
    EXPECT_EQ(+h.XOffset, 500000.0);
    EXPECT_EQ(+h.YOffset, 4000000.0);

    // Each bound starts at the opposite end of the range, so the first record sets both.
    int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX};
    int32_t high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    uint32_t by_return[5] = {};
    for (size_t k = 0; k < las.count(); ++k) {
      for (size_t axis = 0; axis < 3; ++axis) {
        // X, Y and Z are the first three 4-byte integers of a record, at offsets 0, 4 and 8.
        const auto raw = las.field<int32_t>(k, 4 * axis);
        low[axis] = std::min(low[axis], raw);
        high[axis] = std::max(high[axis], raw);
      }
      // The header has five counters, so return number 1 goes to index 0 and 5 to index 4. Other
      // numbers are left out here and would show as a total that does not match.
      const unsigned number = las.bitfield(k) & 7u;
      if (number >= 1 && number <= 5) ++by_return[number - 1];
    }
    for (size_t r = 0; r < 5; ++r) EXPECT_EQ(+h.NumberOfPointsByReturn[r], by_return[r]) << r;
    EXPECT_GT(by_return[1], 0u) << "some pulses have a second return";
    // Compared for equality, without a tolerance: the bounds must be the very doubles a reader
    // gets from offset + scale * raw. A raw X of 12345 stands for 500000 + 0.01 * 12345 =
    // 500123.45.
    EXPECT_EQ(+h.MinX, h.XOffset + h.XScaleFactor * low[0]);
    EXPECT_EQ(+h.MaxX, h.XOffset + h.XScaleFactor * high[0]);
    EXPECT_EQ(+h.MinY, h.YOffset + h.YScaleFactor * low[1]);
    EXPECT_EQ(+h.MaxY, h.YOffset + h.YScaleFactor * high[1]);
    EXPECT_EQ(+h.MinZ, h.ZOffset + h.ZScaleFactor * low[2]);
    EXPECT_EQ(+h.MaxZ, h.ZOffset + h.ZScaleFactor * high[2]);
  }
}

TEST(SimulatedSurvey, FilesHoldOverlappingPassesInsideTheTrajectory) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(survey, "--files 2 --points 5000 --passes 3 --seed 4"));
  const auto trajectory = read_trajectory(survey.dir / "traj.txt");
  ASSERT_GE(trajectory.size(), 2u);
  // Strictly ascending times are needed because interpolation divides by the step between two
  // records.
  for (size_t i = 1; i < trajectory.size(); ++i) {
    ASSERT_GT(trajectory[i][3], trajectory[i - 1][3]) << "record " << i;
  }
  const double first = trajectory.front()[3];
  const double last = trajectory.back()[3];
  // n records have n - 1 steps between them: 501 records over 10 s give 50 per second. The limits
  // that follow are those of --rate.
  const double rate = static_cast<double>(trajectory.size() - 1) / (last - first);
  EXPECT_GE(rate, 10.0);
  EXPECT_LE(rate, 200.0);

  // The printed time window separates passes and spans the survey.
  std::istringstream words(survey.arguments);
  std::string list, traj;
  double distance = 0, radius = 0, min_gap = 0, max_gap = 0;
  // The six words are read in the order in which the tool takes them; the test stops if one is
  // missing or is no number.
  ASSERT_TRUE(words >> list >> traj >> distance >> radius >> min_gap >> max_gap);
  EXPECT_EQ(list, "list.txt");
  EXPECT_EQ(traj, "traj.txt");
  EXPECT_GT(distance, 0.0);
  EXPECT_GE(radius, distance);
  EXPECT_GT(max_gap, last - first);

  ASSERT_EQ(survey.las_names.size(), 2u);
  // Starts at the first trajectory record, so the same comparison serves the first file and those
  // after it.
  double previous_file_end = first;
  std::set<uint16_t> earlier_sources;
  for (const std::string& name : survey.las_names) {
    SCOPED_TRACE(name);
    const LasFile las = read_las(survey.dir / name);
    ASSERT_EQ(las.count(), 5000u);
    std::set<uint16_t> sources;
    size_t shared_times = 0;
    std::vector<uint16_t> intensities;
    for (size_t k = 0; k < las.count(); ++k) {
      const double t = las.gps_time(k);
      // Both bounds are strict, so a return has trajectory records on both sides of it.
      ASSERT_GT(t, first);
      ASSERT_LT(t, last);
      sources.insert(las.source(k));
      intensities.push_back(las.intensity(k));
      if (k > 0) {
        ASSERT_GE(t, las.gps_time(k - 1)) << "returns are written in time order";
        if (las.source(k) != las.source(k - 1)) {
          // A change of PointSourceID marks the step to another pass. Its time gap must exceed the
          // printed minimum, or pairs of returns from neighbouring passes would be dropped.
          EXPECT_GT(t - las.gps_time(k - 1), min_gap) << "a turn lies between two passes";
        }
        // Return 2 of 2 shares the time of the return 1 of 2 before it.
        if (t == las.gps_time(k - 1) && las.bitfield(k - 1) % 64 == (1 | 2 << 3) &&
            las.bitfield(k) % 64 == (2 | 2 << 3)) {
          // Taken modulo 64 to drop the two highest bits, the values to match are 1 + 2 * 8 = 17
          // for return 1 of 2 and 2 + 2 * 8 = 18 for return 2 of 2.
          ++shared_times;
        }
      }
    }
    EXPECT_GE(sources.size(), 2u) << "a file holds returns of several passes";
    EXPECT_GT(shared_times, 0u);
    // Line numbers must not start again in the next file, since the gain tests tell the lines of
    // different blocks apart by them.
    for (uint16_t s : sources) EXPECT_EQ(earlier_sources.count(s), 0u) << "line " << s;
    earlier_sources.insert(sources.begin(), sources.end());
    EXPECT_GT(las.gps_time(0), previous_file_end) << "time runs on across the files";
    previous_file_end = las.gps_time(las.count() - 1);
    // Puts the middle value, index 2500 of 5000, in its place without a full sort. The order of
    // the list is lost, which is fine as it is not used again.
    std::nth_element(intensities.begin(), intensities.begin() + intensities.size() / 2,
                     intensities.end());
    const uint16_t median = intensities[intensities.size() / 2];
    // Above 200, rounding to whole numbers shifts the median by less than 0.25 %. Below 5000 there
    // is ample room under the 16-bit limit of 65535.
    EXPECT_GT(median, 200);
    EXPECT_LT(median, 5000);
  }
}

// Two runs with one seed must agree in all three files they write. Noise is switched on so that
// its random numbers are covered too.
TEST(SimulatedSurvey, SameSeedGivesIdenticalFiles) {
  Survey a, b, c;
  ASSERT_NO_FATAL_FAILURE(simulate(a, "--files 1 --points 2000 --seed 21 --noise 0.05"));
  ASSERT_NO_FATAL_FAILURE(simulate(b, "--files 1 --points 2000 --seed 21 --noise 0.05"));
  ASSERT_NO_FATAL_FAILURE(simulate(c, "--files 1 --points 2000 --seed 22 --noise 0.05"));
  for (const char* file : {"survey_01.las", "traj.txt", "list.txt"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(read_bytes(a.dir / file), read_bytes(b.dir / file));
  }
  // Shows that the seed has an effect; otherwise the equality above would prove little. The
  // trajectory and the list are left out, as nothing here requires them to change with the seed.
  EXPECT_NE(read_bytes(a.dir / "survey_01.las"), read_bytes(c.dir / "survey_01.las"));
}

TEST(SimulatedSurvey, RejectsBadOptionsWithUsageAndStatus2) {
  // Covers the separate ways to fail: out of range, trailing characters, a missing value, an
  // unknown name, a stray word, and pairs that are valid alone but not together. "--tile 100"
  // belongs to the last kind, as the layout stays at blocks.
  for (const char* options : {"--points 5",
                              "--points 12x",
                              "--points",
                              "--files 0",
                              "--passes 1",
                              "--format 2",
                              "--version 1.5",
                              "--format 3 --version 1.1",
                              "--format 6 --version 1.3",
                              "--format 4",
                              "--extra-bytes 2 --version 1.2",
                              "--extra-bytes 256 --version 1.4",
                              "--evlr 9 --version 1.3",
                              "--time-offset -1",
                              "--exponent -1",
                              "--noise 0,05",
                              "--gap -4",
                              "--prefix a/b",
                              "--colour red",
                              "--layout rows",
                              "--tile 100",
                              "--layout tiles --tile 5",
                              "stray"}) {
    SCOPED_TRACE(options);
    TempDir dir;
    // "--out ." goes first so that the option under test ends the command line; "--points" alone
    // then really lacks its value.
    const RunResult r = run_in(dir.path(), quote(kSimulator) + " --out . " + options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Usage: simulate_survey"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing is written";
  }
}

// ---- The gain model (-gains, -e, -qc) ----

// The JSON file a run wrote with -qc.
nlohmann::json read_json(const fs::path& file) { return nlohmann::json::parse(read_text(file)); }

// Standard output alone, for comparing reports.
RunResult run_tool_stdout(const Survey& survey, const std::string& options) {
  // The redirect stands inside the parentheses and so drops the tool's own error stream, whatever
  // run_in does with the streams of the whole command.
  return run_in(survey.dir.path(),
                "(" + quote(kTool) + " " + survey.arguments + " " + options + " 2>/dev/null)");
}

// The report up to and including the exponent line.
std::string report_to_exponent(const std::string& output) {
  const std::string label = "Optimal Range Normalization Exponent:";
  const size_t at = output.find(label);
  // Without the label the whole output is returned, so a comparison of two reports fails with the
  // full text in its message.
  if (at == std::string::npos) return output;
  return output.substr(0, output.find('\n', at) + 1);
}

// Fits the gain model to a survey whose four lines per block record at different levels, and
// checks the fitted gains, the incidence exponent and the drop in the seam figure.
TEST(GainModel, RecoversTheLineGainsOfASimulatedSurvey) {
  // Lines 1, 2, 3, 4 of each block record 1, 0.5, 1.3 and 0.8 times the
  // intensity: the normalising gains are the inverse ratios.
  const double recorded[] = {1.0, 0.5, 1.3, 0.8};
  struct Case {
    double noise;
    double tolerance;
    double seamFactor;  // the gain model's seam figure against the one exponent's
  };
  int seed = 40;
  // With 5 % noise per return the pair figure cannot fall below about 0.048.
  for (const Case c : {Case{0.0, 0.02, 0.5}, Case{0.05, 0.05, 0.7}}) {
    std::ostringstream options;
    options << "--files 2 --points 30000 --passes 4 --exponent 2 --line-gains 1,0.5,1.3,0.8"
            << " --seed " << ++seed << " --noise " << c.noise;
    SCOPED_TRACE(options.str());
    Survey survey;
    ASSERT_NO_FATAL_FAILURE(simulate(survey, options.str()));
    const RunResult r = run_tool(survey, "-gains -incidence cos -qc qc.json -n");
    ASSERT_EQ(r.status, 0) << r.output;
    const nlohmann::json qc = read_json(survey.dir / "qc.json");
    // No -e is given, and the exact comparison asks for 2.0 itself, not for a fitted value close
    // to it.
    EXPECT_EQ(qc["range_exponent_used"], 2.0);
    EXPECT_NEAR(qc["incidence_exponent"].get<double>(), -1.0, 0.1);  // the simulator's 1 / cos
    // Every fitted line against the first fitted line of its block, which
    // the simulator numbers passes apart.
    const uint32_t passes = 4;
    std::map<uint32_t, std::pair<uint32_t, double>> firstOfBlock;
    int compared = 0;
    // The keys are text and come in text order. With two blocks of four lines the numbers stay
    // below 10, so this is numeric order as well.
    for (const auto& [id, gain] : qc["line_gains"].items()) {
      const uint32_t line = static_cast<uint32_t>(std::stoul(id));
      // Lines with few pairs have poorly determined gains and would make the tolerance
      // meaningless.
      if (qc["line_pairs"][id].get<uint64_t>() < 100) continue;
      const uint32_t block = (line - 1) / passes;
      // try_emplace keeps the line already stored for the block. The flag is true for the line
      // that was just stored, which has nothing to be compared with yet.
      const auto [it, first] = firstOfBlock.try_emplace(block, line, gain.get<double>());
      if (first) continue;
      const double fitted = gain.get<double>() / it->second.second;
      const double expected = recorded[(it->second.first - 1) % 4] / recorded[(line - 1) % 4];
      EXPECT_NEAR(fitted / expected, 1.0, c.tolerance) << "line " << line;
      ++compared;
    }
    // If nearly all lines were skipped for want of pairs, the loop would pass with nothing
    // checked.
    EXPECT_GE(compared, 2);
    EXPECT_LT(qc["pair_difference_after"].get<double>(),
              c.seamFactor * qc["pair_difference_specified"].get<double>());
  }
}

// Checks that -gains leaves the report up to the exponent line as it was and puts its own section
// behind it, and that the JSON file agrees with the printed figures.
TEST(GainModel, KeepsTheReportAndAddsItsSection) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(
      survey, "--files 2 --points 20000 --passes 4 --exponent 2 --line-gains 1,0.6 --seed 50"));
  const RunResult plain = run_tool_stdout(survey, "-n");
  const RunResult gains = run_tool_stdout(survey, "-n -gains -e 1.5 -qc qc.json");
  ASSERT_EQ(plain.status, 0) << plain.output;
  ASSERT_EQ(gains.status, 0) << gains.output;
  // Character for character, which is why both runs keep standard output alone. -e 1.5 must not
  // change the exponent that is reported here.
  EXPECT_EQ(report_to_exponent(gains.output), report_to_exponent(plain.output));
  const std::string section = gains.output.substr(report_to_exponent(gains.output).size());
  // The leading line break ties a heading to the start of a line, so the same words inside another
  // line do not count.
  for (const char* line :
       {"\nGain model range exponent (fixed):                    1.500\n",
        "\nIncidence term:                                       curve\n",
        "\nAngle (degrees)                             Pairs    Factor\n",
        "\nPointSourceID              pairs with other lines      Gain\n",
        "\nReturn class             pairs with other classes      Gain\n",
        "\nMedian relative pair difference, ",
        "\n  before normalization:  ", "\n  range exponent alone:  ", "\n  gain model:  ",
        "\nHeld out (fitted on one colour of a 24 m checkerboard, scored on the other):\n",
        "\nElapsed CPU time "}) {
    EXPECT_NE(section.find(line), std::string::npos) << line << "\n" << section;
  }
  const nlohmann::json qc = read_json(survey.dir / "qc.json");
  EXPECT_EQ(qc["range_exponent_used"], 1.5);
  // The report prints a rounded value and the JSON need not; 5e-4 is half a unit of the third
  // decimal.
  EXPECT_NEAR(qc["exponent"].get<double>(),
              *value_after(plain.output, "Optimal Range Normalization Exponent:"), 5e-4);
  // Fatal, as the next line reads the first entry.
  ASSERT_EQ(qc["files"].size(), 2u);
  EXPECT_EQ(qc["files"][0]["name"], survey.las_names[0]);
  EXPECT_EQ(qc["pairs"].get<double>(), *value_after(plain.output, "Total:"));

  // -qc alone: the one-exponent part, and the same report as without it.
  const RunResult qcOnly = run_tool_stdout(survey, "-n -qc plain.json");
  EXPECT_EQ(report_to_exponent(qcOnly.output), report_to_exponent(plain.output));
  const nlohmann::json p = read_json(survey.dir / "plain.json");
  EXPECT_FALSE(p.contains("line_gains"));
  // The earlier run had -gains and -e 1.5, this one neither: the figure for the specified exponent
  // must not depend on them.
  EXPECT_EQ(p["pair_difference_specified"], qc["pair_difference_specified"]);
}

// The seam figure of the outputs a run with options writes, measured by a
// run over them with -qc in a folder of that name.
double outputSeam(const Survey& survey, const std::string& options, const std::string& folder) {
  const RunResult r = run_tool(survey, options);
  // ASSERT cannot be used in a function that returns a value, so failures here are recorded and
  // the function goes on.
  EXPECT_EQ(r.status, 0) << r.output;
  fs::create_directory(survey.dir / folder);
  std::ofstream list(survey.dir / folder / "list.txt");
  for (const std::string& name : survey.las_names) {
    // The outputs take the names of their inputs, so the same arguments fit the new folder. Moving
    // them also clears the survey folder for the next call, which needs a folder name of its own.
    fs::rename(survey.dir / normalised_name(name), survey.dir / folder / name);
    list << name << "\n";
  }
  // Closed by hand because the tool reads the list while this object is still alive; unflushed
  // lines would be missing.
  list.close();
  fs::copy_file(survey.dir / "traj.txt", survey.dir / folder / "traj.txt");
  const RunResult m =
      run_in(survey.dir / folder, quote(kTool) + " " + survey.arguments + " -n -qc qc.json");
  EXPECT_EQ(m.status, 0) << m.output;
  // The "before" figure describes the files as they are, ahead of any normalising by this second
  // run, and so measures the outputs of the first.
  return read_json(survey.dir / folder / "qc.json")["pair_difference_before"].get<double>();
}

TEST(GainModel, OutputSeamsFallFarBelowThoseOfTheOneExponentOutputs) {
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(simulate(
      survey,
      "--files 2 --points 30000 --passes 4 --exponent 2 --line-gains 1,0.5,1.3 --noise 0.05 "
      "--seed 60"));
  const double oneExponent = outputSeam(survey, "", "one");
  const double gains = outputSeam(survey, "-gains", "gains");
  EXPECT_LT(gains, 0.5 * oneExponent) << "gain model " << gains << ", one exponent " << oneExponent;
}

// A survey flown with an angle response that no cos^k follows: the curve
// comes back within 3 % over the angles flown, the line gains within 2 %,
// and the outputs' seams are at least as low as with cos^k.
TEST(GainModel, RecoversTheAngleResponseOfASimulatedSurvey) {
  // The factors at 0, 5, ... 30 degrees. They must stay equal to the --angle-response list below,
  // since the expected curve is worked out from them.
  const double response[] = {1.0, 1.1, 0.9, 0.8, 0.85, 0.7, 0.7};
  Survey survey;
  ASSERT_NO_FATAL_FAILURE(
      simulate(survey,
               "--files 2 --points 30000 --passes 4 --exponent 2 --line-gains 1,0.5,1.3,0.8 "
               "--angle-response 1,1.1,0.9,0.8,0.85,0.7,0.7 --seed 70"));
  // No -incidence is given, so this also checks that the curve is the form used by default.
  const RunResult r = run_tool(survey, "-gains -qc qc.json -n");
  ASSERT_EQ(r.status, 0) << r.output;
  const nlohmann::json qc = read_json(survey.dir / "qc.json");
  ASSERT_EQ(qc["incidence_form"], "curve");
  // The simulator records resp(angle) / cos(angle) times the signal: the
  // normalising curve is cos / resp, relative to its first knot.
  auto truth = [&](double degrees) {
    // At 7.5 degrees j is 1 and t is 0.5, halfway between 1.1 and 0.9 in the logarithm: sqrt(1.1 *
    // 0.9) = 0.995. The function covers angles below 30, where response[j + 1] exists.
    const size_t j = static_cast<size_t>(degrees / 5.0);
    const double t = degrees / 5.0 - static_cast<double>(j);
    const double resp = std::exp((1 - t) * std::log(response[j]) + t * std::log(response[j + 1]));
    // The constant turns degrees into radians.
    return std::cos(degrees * 0.01745329252) / resp;
  };
  const nlohmann::json& curve = qc["angle_curve"];
  ASSERT_GE(curve.size(), 3u);
  // The fitted factors are relative to the first knot, which need not lie at 0 degrees, so the
  // truth is scaled by its value there.
  const double first = truth(curve[0]["angle"].get<double>());
  for (const auto& knot : curve) {
    const double angle = knot["angle"].get<double>();
    EXPECT_NEAR(knot["factor"].get<double>() / (truth(angle) / first), 1.0, 0.03)
        << angle << " degrees, " << knot["pairs"] << " pairs";
  }
  // The lines with pairs, two of each block (the simulator numbers blocks
  // four lines apart): lines 1 and 5 record 1, lines 2 and 6 0.5.
  const nlohmann::json& gains = qc["line_gains"];
  for (const auto& [first, second] : {std::pair{"1", "2"}, {"5", "6"}}) {
    ASSERT_TRUE(gains.contains(first) && gains.contains(second)) << gains;
    EXPECT_NEAR(gains[second].get<double>() / gains[first].get<double>() / 2.0, 1.0, 0.02)
        << "lines " << first << ", " << second;
  }
  // Scored on the written files and not on the fit's own figures, with a folder for each form.
  const double withCurve = outputSeam(survey, "-gains", "curve");
  const double withCos = outputSeam(survey, "-gains -incidence cos", "cos");
  EXPECT_LE(withCurve, withCos) << "curve " << withCurve << ", cos^k " << withCos;
}

TEST(GainModel, LowersTheSeamFigureOfARealTile) {
  const fs::path real = KELDARO_REALDATA_DIR;
  const fs::path las = real / "pdal_sample_c.las";
  const fs::path traj = real / "pdal_sample_c_traj_rebuilt.xyzt.txt";
  // Both files are needed; without them the test is skipped and does not fail.
  if (!fs::exists(las) || !fs::exists(traj)) KELDARO_SKIP_WITHOUT_REAL_DATA(real);
  TempDir dir;
  fs::copy_file(las, dir.path() / "sample_c.las");
  fs::copy_file(traj, dir.path() / "traj.txt");
  // The stream is a temporary and closes at the end of this statement, so the list is complete
  // when the tool starts.
  std::ofstream(dir.path() / "list.txt") << "sample_c.las\n";
  // The numbers are distance 1, radius 1 and a time gap of 10 to 100000. Both runs share this
  // command and differ in the form of the incidence term.
  const std::string command = quote(kTool) + " list.txt traj.txt 1 1 10 100000 -n -gains";
  const RunResult r = run_in(dir.path(), command + " -qc qc.json");
  ASSERT_EQ(r.status, 0) << r.output;
  const RunResult c = run_in(dir.path(), command + " -incidence cos -qc cos.json");
  ASSERT_EQ(c.status, 0) << c.output;
  const nlohmann::json qc = read_json(dir.path() / "qc.json");
  const nlohmann::json cos = read_json(dir.path() / "cos.json");
  // Makes sure that the medians compared below rest on many pairs and not on a few chance ones.
  EXPECT_GT(qc["pairs"].get<double>(), 50000);
  EXPECT_LT(qc["pair_difference_specified"].get<double>(),
            qc["pair_difference_before"].get<double>());
  // The model has to take at least a quarter off the figure that the range exponent alone leaves.
  EXPECT_LT(qc["pair_difference_after"].get<double>(),
            0.75 * qc["pair_difference_specified"].get<double>());
  // Held out, the curve does better than cos^k, and both better than the
  // exponent alone.
  EXPECT_LT(qc["held_out_pair_difference"].get<double>(),
            cos["held_out_pair_difference"].get<double>());
  EXPECT_LT(cos["held_out_pair_difference"].get<double>(),
            cos["held_out_pair_difference_exponent_alone"].get<double>());
  // Real returns weaken off nadir: k comes out positive.
  EXPECT_GT(cos["incidence_exponent"].get<double>(), 0.0);
}

}  // namespace
