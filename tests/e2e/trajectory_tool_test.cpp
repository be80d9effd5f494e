// End to end: LAS_Vordix_trajectory on the real leeward SBET, on bad input,
// and on simulated surveys whose true trajectory is known.
#include <gtest/gtest.h>
#include <proj.h>

#include <algorithm>
#include <chrono>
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

// Where each point record of a LAS file begins.
std::vector<size_t> recordOffsets(const std::vector<uint8_t>& las) {
  const auto offset = get<uint32_t>(las, 96);
  const auto length = get<uint16_t>(las, 105);
  std::vector<size_t> at;
  for (size_t k = offset; length > 0 && k + length <= las.size(); k += length) at.push_back(k);
  return at;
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
      {sbetOf(good), "-crs EPSG:4978", "is geocentric"},
      {sbetOf(good), "-crs '+proj=geocent +datum=WGS84'", "is geocentric"},
      {sbetOf(good),
       "-crs 'GEOCCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
       "PRIMEM[\"Greenwich\",0],UNIT[\"metre\",1]]'",
       "is geocentric"},
      {sbetOf(good), "", "either -crs CRS or -like FILE.las"},
      {sbetOf(good), "-crs EPSG:32611 -like " + sampleC, "either -crs CRS or -like FILE.las"},
      {sbetOf(good), "-like " + sampleC, "declares no coordinate system"},
      {sbetOf(good), "-crs EPSG:32611 -rate 0", "The value of -rate must be a number above 0"},
      {sbetOf(good), "-crs EPSG:32611 -rate", "Option -rate of from-sbet needs a value"},
      {sbetOf(good), "-crs EPSG:32611 -thin 2", "Unknown option -thin of from-sbet"},
      {sbetOf(good), "-crs EPSG:32611 -cut sample_c.txt",
       "fall in no GPS week of the returns in sample_c.txt"},
      {sbetOf(good), "-crs EPSG:32611 -cut sample_c.txt -time week",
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

// The units of the target: state-plane keys in US survey feet beside a
// metric EPSG code, a WKT in US feet with TOWGS84 (which PROJ wraps), and a
// PROJ string without +type=crs.
TEST(FromSbet, WritesEveryCoordinateInTheUnitOfTheTarget) {
  if (realSamplesMissing()) KELDARO_SKIP_WITHOUT_REAL_DATA(kReal);
  TempDir dir;
  const auto sbetAt = [&](const char* name, double latitude, double longitude) {
    std::vector<std::array<double, 17>> records(20);
    for (size_t k = 0; k < records.size(); ++k) {
      records[k] = {400000.0 + 0.01 * k, latitude + 1e-7 * k, longitude, 1500.0 + k};
    }
    write_bytes(dir / name, sbetOf(records));
  };
  sbetAt("mississippi.out", 0.5637, -1.5795);
  sbetAt("new_mexico.out", 0.6021, -1.8588);
  sbetAt("leeward.out", 0.659, -2.077);
  const auto run = [&](const std::string& arguments) {
    const SplitRun r = run_split(dir.path(), kProgram + " from-sbet " + arguments);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  };
  constexpr double kUsFoot = 1200.0 / 3937.0;
  const SplitRun mvk =
      run("mississippi.out feet.txt -like " + quote((kReal / "pdal_mvk-thin.las").string()));
  EXPECT_NE(mvk.out.find("ProjLinearUnitsGeoKey 9003 (US survey foot)"), std::string::npos);
  EXPECT_NE(mvk.out.find("Heights:           ellipsoidal, in US survey foot"), std::string::npos);
  run("mississippi.out metres.txt -crs EPSG:26995");
  const std::vector<Record> feet = readTrajectory(dir / "feet.txt");
  const std::vector<Record> metres = readTrajectory(dir / "metres.txt");
  ASSERT_EQ(feet.size(), metres.size());
  for (size_t k = 0; k < feet.size(); ++k) {
    ASSERT_NEAR(feet[k].x * kUsFoot, metres[k].x, 0.001) << k;
    ASSERT_NEAR(feet[k].y * kUsFoot, metres[k].y, 0.001) << k;
    ASSERT_NEAR(feet[k].z * kUsFoot, metres[k].z, 0.001) << k;
  }
  // Its vertical system sits inside the projected one, where PROJ skips it:
  // the heights stay ellipsoidal, in US feet like X and Y, with a warning.
  const SplitRun nm =
      run("new_mexico.out nm.txt -time week -like " + quote((kReal / "pdal_test1_4.las").string()));
  EXPECT_NE(nm.out.find("Heights:           ellipsoidal, in US survey foot"), std::string::npos);
  EXPECT_NE(nm.err.find("warning: "), std::string::npos);
  EXPECT_NEAR(readTrajectory(dir / "nm.txt").front().z, 1500.0 / kUsFoot, 0.001);

  run("leeward.out string.txt -crs '+proj=utm +zone=11 +datum=WGS84'");
  run("leeward.out code.txt -crs EPSG:32611");
  EXPECT_EQ(read_text(dir / "string.txt"), read_text(dir / "code.txt"));
}

// A simulated LAS 1.4 survey in adjusted standard GPS time and an SBET in
// GPS week seconds made from its trajectory (UTM zone 11 back to WGS 84):
// -cut converts the times, with the week taken from the returns, and the
// trajectory matches the simulator's, exponent and all.
TEST(FromSbet, ConvertsWeekSecondsToTheAdjustedTimeOfTheReturns) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(simulate_in(dir.path(),
                                      "--files 2 --points 100000 --version 1.4 --format 6 "
                                      "--time-offset 1.5e8 --exponent 1.5 --noise 0.03 --seed 4"));
  const std::vector<Record> truth = readTrajectory(dir / "traj.txt");
  ASSERT_GT(truth.size(), 100u);
  PJ_CONTEXT* ctx = proj_context_create();
  PJ* utm = proj_create_crs_to_crs(ctx, "EPSG:4979", "EPSG:32611", nullptr);
  ASSERT_NE(utm, nullptr);
  std::vector<std::array<double, 17>> records(truth.size());
  for (size_t k = 0; k < truth.size(); ++k) {
    const PJ_COORD c = proj_trans(utm, PJ_INV, proj_coord(truth[k].x, truth[k].y, truth[k].z, 0));
    // EPSG:4979 takes latitude first, in degrees; an SBET holds radians.
    records[k] = {std::fmod(truth[k].t + 1e9, 604800.0), c.v[0] * M_PI / 180, c.v[1] * M_PI / 180,
                  c.v[2]};
  }
  proj_destroy(utm);
  proj_context_destroy(ctx);
  write_bytes(dir / "sbet.out", sbetOf(records));

  const std::string week =
      std::to_string(static_cast<int>(std::floor((truth.front().t + 1e9) / 604800.0)));
  const std::string command = kProgram + " from-sbet sbet.out ";
  const SplitRun r = run_split(dir.path(), command + "fromsbet.txt -crs EPSG:32611 -cut list.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Time scale:        GPS week seconds to adjusted standard GPS time, week " +
                       week + " (inferred from the GPS times of the returns in list.txt)"),
            std::string::npos)
      << r.out;
  const std::vector<Record> out = readTrajectory(dir / "fromsbet.txt");
  const std::vector<double> errors = positionErrors(out, truth);
  ASSERT_GT(errors.size(), 100u);
  EXPECT_LT(errors.back(), 0.001);
  EXPECT_NEAR(exponentOf(dir, "fromsbet.txt"), exponentOf(dir, "traj.txt"), 0.001);

  // Forced or given by hand; and the week not to be had.
  struct Case {
    std::string options, message;
    int status;
  } cases[] = {
      {"-crs EPSG:32611 -cut list.txt -week " + week, "week " + week + " (-week)", 0},
      {"-crs EPSG:32611 -time adjusted -week " + week, "week " + week + " (-week)", 0},
      {"-crs EPSG:32611 -cut list.txt -time week", "do not overlap those of the returns", 255},
      {"-crs EPSG:32611 -cut list.txt -week 2000", "do not overlap those of the returns", 255},
      {"-crs EPSG:32611 -time adjusted", "give it with -week N, or name the LAS files", 255},
      {"-crs EPSG:32611 -time day", "The value of -time must be week or adjusted", 255},
      {"-crs EPSG:32611 -time week -week 3", "takes -week only for adjusted", 255},
      {"-crs EPSG:32611 -week 2.5", "-week must be a whole number", 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const SplitRun run = run_split(dir.path(), command + "other.txt " + c.options);
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
  }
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

// The survey delivered as LAZ: from-cloud, and from-sbet's -like and -cut,
// write what they write for its LAS files, and say the same with the names
// as listed.
TEST(LazInputs, GiveTheTrajectoriesOfTheLasFiles) {
  TempDir dir;
  simulate_in(dir.path(), "--files 2 --points 60000 --beam-returns --seed 4");
  std::string lazList;
  for (const char* base : {"survey_01", "survey_02"}) {
    const SplitRun c = run_split(dir.path(), quote(KELDARO_LAS_VORDIX_LAZ) + " compress " +
                                                 base + ".las " + base + ".laz");
    ASSERT_EQ(c.status, 0) << c.out << c.err;
    lazList += std::string(base) + ".laz\n";
  }
  write_text(dir / "laz.txt", lazList);
  const auto asLas = [](std::string text) {
    for (size_t at = 0; (at = text.find(".laz", at)) != std::string::npos;) text[at + 3] = 's';
    return text;
  };
  const SplitRun las = run_split(dir.path(), kProgram + " from-cloud list.txt cloud.txt");
  ASSERT_EQ(las.status, 0) << las.out << las.err;
  const std::string lasCloud = read_text(dir / "cloud.txt");
  fs::remove(dir / "cloud.txt");
  const SplitRun laz = run_split(dir.path(), kProgram + " from-cloud laz.txt cloud.txt");
  ASSERT_EQ(laz.status, 0) << laz.out << laz.err;
  EXPECT_EQ(asLas(laz.out), las.out);
  EXPECT_EQ(read_text(dir / "cloud.txt"), lasCloud);
  if (realSamplesMissing()) KELDARO_SKIP_WITHOUT_REAL_DATA(kReal);
  const fs::path leeward = kReal / "laz" / "leeward_points.laz";
  if (!fs::exists(leeward)) KELDARO_SKIP_WITHOUT_REAL_DATA(kReal / "laz");
  fs::copy_file(kReal / "leeward_points.las", dir / "leeward.las");
  fs::copy_file(leeward, dir / "leeward.laz");
  write_text(dir / "leeward_las.txt", "leeward.las\n");
  write_text(dir / "leeward_laz.txt", "leeward.laz\n");
  const std::string sbet = quote((kReal / "leeward_sbet.out").string());
  std::string outputs[2];
  for (int form = 0; form < 2; ++form) {
    const std::string ext = form == 0 ? "las" : "laz";
    const SplitRun r =
        run_split(dir.path(), kProgram + " from-sbet " + sbet + " sbet_" + ext + ".txt -like leeward." +
                                  ext + " -cut leeward_" + ext + ".txt");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    outputs[form] = read_text(dir / ("sbet_" + ext + ".txt"));
    if (form == 1) EXPECT_NE(r.out.find("-like leeward.laz"), std::string::npos) << r.out;
  }
  EXPECT_EQ(outputs[1], outputs[0]);
}

// PointSourceID 0 on every return: the passes are told apart by the gaps
// between them, with a warning, and rebuilt exactly as with their own IDs.
TEST(FromCloud, TellsPassesApartByTheirGapsWhenTheyShareOneSource) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(
      simulate_in(dir.path(), "--files 2 --points 100000 --beam-returns --seed 2"));
  ASSERT_EQ(run_split(dir.path(), kProgram + " from-cloud list.txt own.txt").status, 0);
  for (const char* name : {"survey_01.las", "survey_02.las"}) {
    std::vector<uint8_t> las = read_bytes(dir / name);
    for (const size_t at : recordOffsets(las)) {
      las[at + 18] = las[at + 19] = 0;
    }
    write_bytes(dir / name, las);
  }
  const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("warning: line 0 has no returns for "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("separate tracks"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(dir / "rebuilt.txt"), read_text(dir / "own.txt"));
  const auto [median, p95] = rebuiltErrors(dir);
  EXPECT_LE(median, 0.5);
  EXPECT_LE(p95, 2.0);
}

// Line 1's returns rise by 150 m a second in its second half: its track from
// the beams climbs as no aircraft does along a line, so it is rebuilt from its
// scan angles, with a warning naming the figure; the other lines keep theirs.
TEST(FromCloud, RebuildsAnImplausibleTrackByTheOtherMethod) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(simulate_in(
      dir.path(), "--files 2 --points 200000 --beam-returns --exponent 1.5 --noise 0.03 --seed 1"));
  ASSERT_EQ(run_split(dir.path(), kProgram + " from-cloud list.txt clean.txt").status, 0);
  std::vector<uint8_t> las = read_bytes(dir / "survey_01.las");
  const double zScale = get<double>(las, 147);
  double first = HUGE_VAL, last = -HUGE_VAL;
  for (const size_t at : recordOffsets(las)) {
    if (get<uint16_t>(las, at + 18) != 1) continue;
    first = std::min(first, get<double>(las, at + 20));
    last = std::max(last, get<double>(las, at + 20));
  }
  const double middle = (first + last) / 2;
  for (const size_t at : recordOffsets(las)) {
    const double t = get<double>(las, at + 20);
    if (get<uint16_t>(las, at + 18) != 1 || t <= middle) continue;
    const auto z = get<int32_t>(las, at + 8) + static_cast<int32_t>(150 * (t - middle) / zScale);
    std::memcpy(&las[at + 8], &z, sizeof z);
  }
  write_bytes(dir / "survey_01.las", las);
  const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.err.find("warning: line 1: its track by its pulses is implausible (climb or "
                       "descent of "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("): rebuilt by its scan angles\n"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("scan angles"), std::string::npos) << r.out;
  // The other lines' records are those of the clean survey.
  const std::vector<Record> clean = readTrajectory(dir / "clean.txt");
  const std::vector<Record> rebuilt = readTrajectory(dir / "rebuilt.txt");
  size_t same = 0;
  for (const Record& c : clean) {
    if (c.t <= last + 1) continue;
    for (const Record& o : rebuilt) same += o.t == c.t && o.x == c.x && o.y == c.y && o.z == c.z;
  }
  EXPECT_EQ(same,
            static_cast<size_t>(std::count_if(clean.begin(), clean.end(),
                                              [&](const Record& c) { return c.t > last + 1; })));
}

// Without pulses of two returns, each line is placed by its scan angles. The
// simulator records them in whole degrees, which leaves the sensor's distance
// along the mean beam uncertain by metres where the tile spans few angles.
TEST(FromCloud, FallsBackToTheScanAnglesOfASingleReturnSurvey) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(simulate_in(dir.path(), "--files 1 --points 400000 --seed 5"));
  // Every return becomes return 1 of 1 (the scan flags stay).
  std::vector<uint8_t> las = read_bytes(dir / "survey_01.las");
  for (const size_t at : recordOffsets(las)) {
    las[at + 14] = static_cast<uint8_t>((las[at + 14] & 0xC0) | 0x09);
  }
  write_bytes(dir / "survey_01.las", las);
  const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("scan angles +"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(" pulses "), std::string::npos) << r.out;
  EXPECT_LE(rebuiltErrors(dir).first, 10.0);
  EXPECT_NEAR(exponentOf(dir, "rebuilt.txt"), exponentOf(dir, "traj.txt"), 0.02);

  // Angles stored as 90 + the angle: recognised, with a warning, and the
  // same track.
  std::vector<uint8_t> offset90 = las;
  for (const size_t at : recordOffsets(las)) {
    offset90[at + 16] = static_cast<uint8_t>(static_cast<int8_t>(las[at + 16]) + 90);
  }
  write_bytes(dir / "survey_01.las", offset90);
  const SplitRun shifted = run_split(dir.path(), kProgram + " from-cloud list.txt shifted.txt");
  ASSERT_EQ(shifted.status, 0) << shifted.out << shifted.err;
  EXPECT_NE(shifted.err.find("taken as stored as 90 + the angle"), std::string::npos)
      << shifted.err;
  EXPECT_EQ(read_text(dir / "shifted.txt"), read_text(dir / "rebuilt.txt"));

  // All angles 0 place no line: a message, and no output.
  for (const size_t at : recordOffsets(las)) las[at + 16] = 0;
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

// One return whose GPS time lies hours from the rest of its line: the
// track's normal equations span the hours, but they are a band a few knots
// wide, so the run stays short (a dense solve took minutes).
TEST(FromCloud, AStrayTimeKeepsTheRunShort) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(simulate_in(dir.path(), "--files 1 --points 20000 --beam-returns"));
  std::vector<uint8_t> las = read_bytes(dir / "survey_01.las");
  // Format 1: the GPS time is the double at byte 20 of a record. Scan angles
  // of 0 place no line, so the track comes from the beams.
  const size_t first = recordOffsets(las).front();
  const double time = get<double>(las, first + 20) - 21000;
  std::memcpy(&las[first + 20], &time, sizeof time);
  for (const size_t at : recordOffsets(las)) las[at + 16] = 0;
  write_bytes(dir / "survey_01.las", las);
  const auto start = std::chrono::steady_clock::now();
  const SplitRun r = run_split(dir.path(), kProgram + " from-cloud list.txt rebuilt.txt");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // Seconds on a loaded machine; minutes and gigabytes for a dense solve.
  EXPECT_LT(took.count(), 5.0);

  // The file fuzzing found (its line spans 4,542 s): 106 s with the dense solve.
  const fs::path slow = fs::path(KELDARO_REPRO_DIR) / "from_cloud_slow.las";
  if (!fs::exists(slow)) GTEST_SKIP() << "no " << slow;
  write_text(dir / "slow.txt", slow.string() + "\n");
  const auto again = std::chrono::steady_clock::now();
  const SplitRun repro = run_split(dir.path(), kProgram + " from-cloud slow.txt slow_out.txt");
  const std::chrono::duration<double> reproTook = std::chrono::steady_clock::now() - again;
  // Its lines of fuzzed times and angles may place no track at all.
  EXPECT_TRUE(repro.status == 0 ||
              repro.out.find("No flight line of slow.txt could be placed") != std::string::npos)
      << repro.out << repro.err;
  EXPECT_LT(reproTook.count(), 5.0);
}
