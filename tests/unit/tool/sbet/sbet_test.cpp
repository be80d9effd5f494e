// SBET records, thinning and cutting, and the coordinate system read from
// GeoTIFF keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "las/las_crs.h"
#include "sbet/crs_units.h"
#include "sbet/sbet_file.h"
#include "sbet/sbet_thinning.h"
#include "sbet/sbet_time_scale.h"

namespace {

SbetRecord record(double time, double latitude, double longitude) {
  SbetRecord r{};
  r.time = time;
  r.latitude = latitude;
  r.longitude = longitude;
  r.height = 1000;
  return r;
}

}  // namespace

TEST(SbetRecordProblem, NamesWhatIsWrongWithARecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  SbetRecord nanRoll = record(10, 0.6, -2.0);
  nanRoll.roll = nan;
  struct Case {
    SbetRecord r;
    uint64_t index;
    double previous;
    const char* expected;  // part of the problem, or "" for none
  } cases[] = {
      {record(10, 0.6, -2.0), 2, 9.99, ""},
      {record(10, 0.6, -2.0), 1, 11, ""},  // the first record has nothing before it
      {record(10, std::nextafter(M_PI / 2, 0), 6.28), 2, 9, ""},
      {record(nan, 0.6, -2.0), 1, 0, "record 1 holds a GPS time that is not a finite number"},
      {record(10, inf, -2.0), 3, 9, "record 3 holds a latitude that is not a finite number"},
      {nanRoll, 5, 9, "record 5 holds a roll that is not a finite number"},
      {record(10, 0.6, -2.0), 2, 10, "record 2 has GPS time 10.000000, not after the 10.000000"},
      {record(10, 0.6, -2.0), 2, 11, "times must increase"},
      {record(10, 37.5, -2.0), 2, 9, "latitude 37.500000000, outside -pi/2 to pi/2 radians"},
      {record(10, -1.6, -2.0), 2, 9, "latitude -1.600000000"},
      {record(10, 0.6, -117.4), 2, 9, "longitude -117.400000000, outside -2 pi to 2 pi radians"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string problem = sbetRecordProblem(c.r, c.index, c.previous);
    if (*c.expected == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.expected), std::string::npos) << problem;
    }
  }
}

TEST(SbetThinning, CutKeepsTheRecordsAroundTheSpanAndThinningKeepsBothEnds) {
  std::vector<SbetPosition> p;
  for (int k = 0; k <= 100; ++k) p.push_back({1000 + k * 0.005, 0.6, -2.0, 7000});  // 200 Hz
  const auto times = [](const std::vector<SbetPosition>& v) {
    std::vector<double> t;
    for (const SbetPosition& r : v) t.push_back(r.time);
    return t;
  };
  // The span 1000.1 .. 1000.2 exactly on records: the record at 1000.1 and
  // the first after 1000.2.
  std::vector<SbetPosition> cut = cutToSpan(p, p[20].time, p[40].time);
  ASSERT_EQ(cut.size(), 22u);
  EXPECT_EQ(cut.front().time, p[20].time);
  EXPECT_EQ(cut.back().time, p[41].time);
  // A span wider than the records keeps them all.
  EXPECT_EQ(cutToSpan(p, 0, 2000).size(), p.size());
  // 10 Hz from 200 Hz: every 20th record, the last one as well.
  const std::vector<double> thinned = times(thinToRate(p, 10));
  ASSERT_EQ(thinned.size(), 6u);
  for (size_t k = 0; k < thinned.size(); ++k) EXPECT_EQ(thinned[k], p[20 * k].time);
  const std::vector<double> odd = times(thinToRate(p, 3));  // every 67th, then the last
  EXPECT_EQ(odd, (std::vector<double>{p[0].time, p[67].time, p[100].time}));
}

TEST(CrsFromGeoKeys, ReadsEpsgCodesAndUtmZonesAndRefusesTheRest) {
  // The leeward file's keys: user-defined CRS, ProjectionGeoKey 16011 (UTM
  // zone 11N), WGS 84 ellipsoid by its axis and flattening, metres.
  const std::vector<uint16_t> leeward = {
      1,    1, 0,    16,    1024, 0,     1,    1,     1025, 0,     1,    1,   1026, 34737,
      22,   0, 2048, 0,     1,    32767, 2049, 34737, 73,   22,    2050, 0,   1,    32767,
      2054, 0, 1,    9102,  2056, 0,     1,    32767, 2057, 34736, 1,    0,   2059, 34736,
      1,    1, 2061, 34736, 1,    2,     3072, 0,     1,    32767, 3074, 0,   1,    16011,
      3076, 0, 1,    9001,  4097, 34737, 8,    95,    4099, 0,     1,    9001};
  const std::vector<double> ellipsoid = {6378137.0, 298.257223563, 0.0};
  const auto directory = [](std::vector<uint16_t> keys) {
    std::vector<uint16_t> d = {1, 1, 0, static_cast<uint16_t>(keys.size() / 4)};
    d.insert(d.end(), keys.begin(), keys.end());
    return d;
  };
  struct Case {
    std::vector<uint16_t> keys;
    const char* definition;  // "" when refused
    const char* problem;
  } cases[] = {
      {leeward, "+proj=utm +zone=11 +a=6378137 +rf=298.257223563 +units=m +no_defs +type=crs", ""},
      {directory({1024, 0, 1, 1, 3072, 0, 1, 26995, 3076, 0, 1, 9003}), "EPSG:26995", ""},
      {directory({3072, 0, 1, 32611, 4096, 0, 1, 5703}), "EPSG:32611+EPSG:5703", ""},
      {directory({1024, 0, 1, 2, 2048, 0, 1, 4269}), "EPSG:4269", ""},
      {directory({3072, 0, 1, 32767, 3074, 0, 1, 16155, 2048, 0, 1, 4326, 3076, 0, 1, 9002}),
       "+proj=utm +zone=55 +south +datum=WGS84 +units=ft +no_defs +type=crs", ""},
      {directory({3072, 0, 1, 32767, 3074, 0, 1, 32767, 3075, 0, 1, 8}), "",
       "ProjectionGeoKey 32767"},
      {directory({3072, 0, 1, 32767, 3074, 0, 1, 16011}), "",
       "on an ellipsoid the keys do not give"},
      {directory({3072, 0, 1, 32767, 3074, 0, 1, 16011, 2048, 0, 1, 4326, 3076, 0, 1, 9036}), "",
       "linear unit 9036"},
      {{1, 1}, "", "shorter than its header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definition);
    std::string problem;
    const LasCrs crs = crsFromGeoKeys(c.keys, ellipsoid, problem);
    EXPECT_EQ(crs.definition, c.definition);
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// State-plane keys in US survey feet beside a metric EPSG code are honoured;
// a unit key that names no known unit, or heights in another unit than X
// and Y, are refused with the key named.
TEST(CrsUnitKeys, OverrideTheUnitOfAnEpsgCodeOrAreRefused) {
  const LasCrs feet = withUnitKeys({"EPSG:26995", "keys", 9003, 9003}, "a.las");
  EXPECT_NE(feet.definition.find("US survey foot"), std::string::npos) << feet.definition;
  EXPECT_NE(feet.origin.find("ProjLinearUnitsGeoKey 9003 (US survey foot)"), std::string::npos);
  // The code's own unit, or no keys: the definition stays as it was.
  for (const LasCrs& same : {LasCrs{"EPSG:26995", "keys", 9001, 9001}, LasCrs{"EPSG:2903", "k"},
                             LasCrs{"EPSG:2903", "k", 9003, 0}}) {
    EXPECT_EQ(withUnitKeys(same, "a.las").definition, same.definition);
  }
  struct Case {
    LasCrs crs;
    const char* message;
  } refused[] = {
      {{"EPSG:26995", "keys", 9036, 0}, "ProjLinearUnitsGeoKey 9036, which is no linear unit"},
      {{"EPSG:26995", "keys", 0, 9102}, "VerticalUnitsGeoKey 9102, which is no linear unit"},
      {{"EPSG:26995", "keys", 9003, 9001}, "give heights in metre .VerticalUnitsGeoKey 9001."},
      {{"EPSG:2903", "keys", 0, 9001}, "give heights in metre"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.message);
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          ::dup2(STDERR_FILENO, STDOUT_FILENO);
          withUnitKeys(c.crs, "a.las");
        },
        testing::ExitedWithCode(255), c.message);
  }
}

// The week that puts the SBET's week seconds onto the returns' adjusted
// standard GPS times: theirs, the one before for an SBET that counts on past
// the week's end, the later one for returns over a week's end, none for an
// SBET of another day.
TEST(SbetTimeScale, InfersTheWeekThatMeetsTheReturns) {
  constexpr double kWeek = 604800;
  const auto adjusted = [&](int week, double seconds) { return week * kWeek - 1e9 + seconds; };
  EXPECT_EQ(adjustedGpsTime(1902, 4329.5), 150333929.5);
  struct Case {
    double sbetFirst, sbetLast, lasFirst, lasLast;
    std::optional<int> week;
  } cases[] = {
      {4000, 5000, adjusted(1902, 4300), adjusted(1902, 4400), 1902},
      {604000, 605000, adjusted(2200, 50), adjusted(2200, 150), 2199},
      {100, 900, adjusted(2200, 604500), adjusted(2201, 200), 2201},
      {4000, 5000, adjusted(1902, 90000), adjusted(1902, 90100), std::nullopt},
      {4000, 5000, 1, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lasFirst);
    EXPECT_EQ(inferGpsWeek(c.sbetFirst, c.sbetLast, c.lasFirst, c.lasLast), c.week);
  }
  EXPECT_TRUE(inWeekSeconds(0, 604800 + 3600));
  EXPECT_FALSE(inWeekSeconds(150333929, 150334000));
}
