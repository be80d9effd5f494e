// End to end: LAS_Vordix_trajectory on the real leeward SBET, on bad input,
// and on simulated surveys whose true trajectory is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "base/option_table.h"
#include "cloud_trajectory/cloud_options.h"
#include "e2e_support.h"
#include "sbet/sbet_options.h"
#include "../real_data_skip.h"

using namespace e2e;

namespace {

const std::string kProgram = KELDARO_LAS_VORDIX_TRAJECTORY;
const std::string kVordix = KELDARO_LAS_VORDIX;
const fs::path kReal = KELDARO_REALDATA_DIR;

// The real samples lie beside the project, not in it: a checkout without
// them skips the tests that read them.
bool realSamplesMissing() {
  for (const char* name : {"leeward_sbet.out", "leeward_traj_utm11.xyzt.txt", "leeward_points.las",
                           "pdal_autzen_trim_7.las", "pdal_sample_c.las"}) {
    if (!fs::exists(kReal / name)) return true;
  }
  return false;
}

struct Record {
  double x, y, z, t;
};

std::vector<Record> readTrajectory(const fs::path& file) {
  std::istringstream in(read_text(file));
  std::vector<Record> out;
  Record r{};
  while (in >> r.x >> r.y >> r.z >> r.t) out.push_back(r);
  return out;
}

// 3-D distances of the records of `rebuilt` from `truth` (ascending time),
// interpolated linearly at their times; records outside truth are skipped.
std::vector<double> positionErrors(const std::vector<Record>& rebuilt,
                                   const std::vector<Record>& truth) {
  std::vector<double> errors;
  for (const Record& r : rebuilt) {
    const auto next = std::upper_bound(truth.begin(), truth.end(), r.t,
                                       [](double t, const Record& a) { return t < a.t; });
    if (next == truth.begin() || next == truth.end()) continue;
    const Record& a = *std::prev(next);
    const double s = (r.t - a.t) / (next->t - a.t);
    errors.push_back(std::hypot(r.x - (a.x + (next->x - a.x) * s),
                                r.y - (a.y + (next->y - a.y) * s),
                                r.z - (a.z + (next->z - a.z) * s)));
  }
  std::sort(errors.begin(), errors.end());
  return errors;
}

double quantile(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1,
                         static_cast<size_t>(q * static_cast<double>(sorted.size())))];
}

// The median and 95th percentile of the position errors of the rebuilt
// trajectory in dir against the simulator's own.
std::pair<double, double> rebuiltErrors(const TempDir& dir) {
  const std::vector<double> errors =
      positionErrors(readTrajectory(dir / "rebuilt.txt"), readTrajectory(dir / "traj.txt"));
  EXPECT_GT(errors.size(), 20u);
  if (errors.empty()) return {HUGE_VAL, HUGE_VAL};
  return {quantile(errors, 0.5), quantile(errors, 0.95)};
}

double exponentOf(const TempDir& dir, const std::string& trajectory) {
  const SplitRun r = run_split(dir.path(), kVordix + " list.txt " + trajectory + " 1 1 10 3600 -n");
  EXPECT_EQ(r.status, 0) << r.out;
  return value_after(r.out, "Optimal Range Normalization Exponent:").value_or(-1);
}

std::vector<uint8_t> sbetOf(const std::vector<std::array<double, 17>>& records) {
  std::vector<uint8_t> bytes(records.size() * 136);
  for (size_t k = 0; k < records.size(); ++k) std::memcpy(&bytes[k * 136], records[k].data(), 136);
  return bytes;
}

}  // namespace

TEST(FromSbet, LeewardMatchesItsTextToTheMillimetreWithCrsOrLike) {
  if (realSamplesMissing()) KELDARO_SKIP_WITHOUT_REAL_DATA(kReal);
  TempDir dir;
  const std::vector<Record> truth = readTrajectory(kReal / "leeward_traj_utm11.xyzt.txt");
  ASSERT_EQ(truth.size(), 200u);
  const std::string sbet = quote((kReal / "leeward_sbet.out").string());
  for (const std::string& target : {std::string("-crs EPSG:32611"),
                                    "-like " + quote((kReal / "leeward_points.las").string())}) {
    SCOPED_TRACE(target);
    const SplitRun r =
        run_split(dir.path(), kProgram + " from-sbet " + sbet + " out.txt " + target);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Heights:           ellipsoidal"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Written:           out.txt, 200 records"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    const std::vector<Record> out = readTrajectory(dir / "out.txt");
    ASSERT_EQ(out.size(), truth.size());
    for (size_t k = 0; k < out.size(); ++k) {
      // The text holds millimetres: it and the projection agree within half of one.
      ASSERT_NEAR(out[k].x, truth[k].x, 0.0005 + 1e-9) << k;
      ASSERT_NEAR(out[k].y, truth[k].y, 0.0005 + 1e-9) << k;
      ASSERT_NEAR(out[k].z, truth[k].z, 0.0005 + 1e-9) << k;
      ASSERT_EQ(out[k].t, truth[k].t) << k;
    }
  }
  // A LAS 1.4 file's WKT record in feet: the heights, still ellipsoidal,
  // follow the unit of X and Y.
  const SplitRun feet =
      run_split(dir.path(), kProgram + " from-sbet " + sbet + " feet.txt -like " +
                                quote((kReal / "pdal_autzen_trim_7.las").string()));
  ASSERT_EQ(feet.status, 0) << feet.out << feet.err;
  EXPECT_NE(feet.out.find("Coordinate system: NAD_1983_HARN_Lambert_Conformal_Conic (-like "),
            std::string::npos)
      << feet.out;
  EXPECT_NE(feet.out.find("Heights:           ellipsoidal, in foot"), std::string::npos)
      << feet.out;
  const std::vector<Record> inFeet = readTrajectory(dir / "feet.txt");
  ASSERT_EQ(inFeet.size(), truth.size());
  EXPECT_NEAR(inFeet[0].z, truth[0].z / 0.3048, 0.001);

  // Thinned to 10 Hz and cut to the returns of leeward_points.las (GPS time
  // 400825.105690 to 400825.899465): every 20th record from the one before
  // the first return to the first one after the last.
  write_text(dir / "list.txt", (kReal / "leeward_points.las").string() + "\n");
  const SplitRun r = run_split(dir.path(), kProgram + " from-sbet " + sbet +
                                               " cut.txt -crs EPSG:32611 -cut list.txt -rate 10");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<Record> cut = readTrajectory(dir / "cut.txt");
  ASSERT_FALSE(cut.empty());
  EXPECT_LE(cut.front().t, 400825.105690);
  EXPECT_GT(cut.back().t, 400825.899465);
  EXPECT_EQ(cut.size(), 9u);
  for (size_t k = 1; k + 1 < cut.size(); ++k) EXPECT_NEAR(cut[k].t - cut[k - 1].t, 0.1, 1e-4);
}

TEST(FromSbet, RefusesBadInputWithAMessageAndNoOutputFile) {
  if (realSamplesMissing()) KELDARO_SKIP_WITHOUT_REAL_DATA(kReal);
  TempDir dir;
  std::vector<std::array<double, 17>> good(5);
  for (size_t k = 0; k < good.size(); ++k) good[k] = {400825.0 + 0.005 * k, 0.659, -2.077, 6991};
  const auto changed = [&](size_t record, size_t field, double value) {
    auto r = good;
    r[record][field] = value;
    return sbetOf(r);
  };
  std::vector<uint8_t> odd = sbetOf(good);
  odd.push_back(0);
  write_text(dir / "sample_c.txt", (kReal / "pdal_sample_c.las").string() + "\n");
  const std::string sampleC = quote((kReal / "pdal_sample_c.las").string());
  struct Case {
    std::vector<uint8_t> sbet;
    std::string options;
    std::string message;
  } cases[] = {
      {odd, "-crs EPSG:32611", "is 681 bytes long, not a whole number of 136-byte records"},
      {sbetOf({good[0]}), "-crs EPSG:32611", "holds 1 records; a trajectory needs at least two"},
      {{}, "-crs EPSG:32611", "holds 0 records"},
      {changed(1, 3, std::numeric_limits<double>::quiet_NaN()), "-crs EPSG:32611",
       "record 2 holds a height that is not a finite number"},
      {changed(4, 9, std::numeric_limits<double>::infinity()), "-crs EPSG:32611",
       "record 5 holds a heading that is not a finite number"},
      {changed(2, 0, 400825.005), "-crs EPSG:32611",
       "record 3 has GPS time 400825.005000, not after the 400825.005000 of the record before"},
      {changed(3, 1, 37.77), "-crs EPSG:32611", "record 4 has latitude 37.770000000, outside"},
      {changed(0, 2, -117.4), "-crs EPSG:32611", "record 1 has longitude -117.400000000"},
      {sbetOf(good), "-crs EPSG:999999", "PROJ does not take the coordinate system EPSG:999999"},
      {sbetOf(good), "-crs EPSG:4326", "is geographic (angles)"},
      {sbetOf(good), "", "either -crs CRS or -like FILE.las"},
      {sbetOf(good), "-crs EPSG:32611 -like " + sampleC, "either -crs CRS or -like FILE.las"},
      {sbetOf(good), "-like " + sampleC, "declares no coordinate system"},
      {sbetOf(good), "-crs EPSG:32611 -rate 0", "The value of -rate must be a number above 0"},
      {sbetOf(good), "-crs EPSG:32611 -rate", "Option -rate of from-sbet needs a value"},
      {sbetOf(good), "-crs EPSG:32611 -thin 2", "Unknown option -thin of from-sbet"},
      {sbetOf(good), "-crs EPSG:32611 -cut sample_c.txt",
       "do not overlap those of the returns in sample_c.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    write_bytes(dir / "in.out", c.sbet);
    const SplitRun r = run_split(dir.path(), kProgram + " from-sbet in.out out.txt " + c.options);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    EXPECT_FALSE(fs::exists(dir / "out.txt.partial"));
  }
  const SplitRun missing =
      run_split(dir.path(), kProgram + " from-sbet none.out out.txt -crs EPSG:32611");
  EXPECT_EQ(missing.status, 255);
  EXPECT_NE(missing.out.find("Cannot open SBET file none.out"), std::string::npos);
  const SplitRun usage = run_split(dir.path(), kProgram + " from-somewhere a b");
  EXPECT_EQ(usage.status, 255);
  EXPECT_EQ(usage.out, "\nUsage:\n  LAS_Vordix_trajectory from-cloud LIST OUTPUT " +
                           optionSynopsis(optionTexts(cloudOptionTable())) +
                           "\n  LAS_Vordix_trajectory from-sbet SBET OUTPUT " +
                           optionSynopsis(optionTexts(sbetOptionTable())) + "\n");
}

// Simulated surveys of several seeds: the rebuilt trajectory against the
// true one, and the exponent LAS_Vordix finds with each.
TEST(FromCloud, SimulatedSurveysComeWithinHalfAMetreAndTheSameExponent) {
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    TempDir dir;
    simulate_in(dir.path(),
                "--files 2 --points 200000 --beam-returns --exponent 1.5 --noise 0.03 --seed " +
                    std::to_string(seed));
    const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(" pulses "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("scan angles"), std::string::npos) << r.out;
    const auto [median, p95] = rebuiltErrors(dir);
    EXPECT_LE(median, 0.5);
    EXPECT_LE(p95, 2.0);
    EXPECT_NEAR(exponentOf(dir, "rebuilt.txt"), exponentOf(dir, "traj.txt"), 0.01);
  }
}

// Without pulses of two returns, each line is placed by its scan angles. The
// simulator records them in whole degrees, which leaves the sensor's distance
// along the mean beam uncertain by metres where the tile spans few angles.
TEST(FromCloud, FallsBackToTheScanAnglesOfASingleReturnSurvey) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(simulate_in(dir.path(), "--files 1 --points 400000 --seed 5"));
  // Every return becomes return 1 of 1 (the scan flags stay).
  std::vector<uint8_t> las = read_bytes(dir / "survey_01.las");
  const auto offset = get<uint32_t>(las, 96);
  const auto length = get<uint16_t>(las, 105);
  for (size_t at = offset; at + length <= las.size(); at += length) {
    las[at + 14] = static_cast<uint8_t>((las[at + 14] & 0xC0) | 0x09);
  }
  write_bytes(dir / "survey_01.las", las);
  const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("scan angles +"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" pulses "), std::string::npos) << r.out;
  EXPECT_LE(rebuiltErrors(dir).first, 10.0);
  EXPECT_NEAR(exponentOf(dir, "rebuilt.txt"), exponentOf(dir, "traj.txt"), 0.02);

  // All angles 0 place no line: a message, and no output.
  for (size_t at = offset; at + length <= las.size(); at += length) las[at + 16] = 0;
  write_bytes(dir / "survey_01.las", las);
  const SplitRun none = run_split(dir.path(), kProgram + " from-cloud list.txt none.txt");
  EXPECT_EQ(none.status, 255);
  EXPECT_NE(none.out.find("No flight line of list.txt could be placed"), std::string::npos)
      << none.out;
  EXPECT_NE(none.err.find("warning: line 1 "), std::string::npos) << none.err;
  EXPECT_FALSE(fs::exists(dir / "none.txt"));
}

TEST(FromCloud, RefusesBadOptionsAndListsLikeLasVordix) {
  TempDir dir;
  write_text(dir / "list.txt", "missing.las\n");
  struct Case {
    std::string arguments, message;
  } cases[] = {
      {"list.txt out.txt -window 0", "The value of -window must be a number above 0"},
      {"list.txt out.txt -min-pulses 2.5", "must be a whole number from 6 to 1000000"},
      {"list.txt out.txt -window 0.01", "The value of -window must be from 0.05 to 60 seconds"},
      {"list.txt out.txt -rate 5000", "The value of -rate must be at most 1000"},
      {"list.txt out.txt -rate", "Option -rate of from-cloud needs a value"},
      {"list.txt out.txt -crs EPSG:32611", "Unknown option -crs of from-cloud"},
      {"list.txt", "from-cloud needs a list file and an output file"},
      {"nolist.txt out.txt", "Cannot open input ASCII file nolist.txt for reading"},
      {"list.txt out.txt", "missing.las"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const SplitRun r = run_split(dir.path(), kProgram + " from-cloud " + c.arguments);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
  }
}
