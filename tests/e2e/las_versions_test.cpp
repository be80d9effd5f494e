// End to end: surveys delivered as LAS 1.3 and 1.4 are normalised in their
// own version and format. Their reports equal those of the same survey in
// LAS 1.2, their outputs differ from their inputs in the intensities alone
// (extra bytes, extended variable length records and all), and the files the
// tool cannot read stop the run before any pairing.
#include <KELDARO_LiDAR.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "../real_data_skip.h"

namespace {

namespace fs = std::filesystem;
using e2e::get;
using e2e::put;
using e2e::quote;
using e2e::read_bytes;
using e2e::run_split;
using e2e::SplitRun;
using e2e::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const fs::path kRealData = fs::path(KELDARO_SHARED_DIR) / "realdata";

// The three fields lie side by side, so the width given to get or put must match each one: 8 bytes
// at 235, 4 bytes at 243 and 8 bytes at 247.
constexpr size_t kCount64 = 247;    // LAS 1.4: 64-bit number of point records
constexpr size_t kEvlrStart = 235;  // LAS 1.4: start of the first extended VLR
constexpr size_t kEvlrCount = 243;  // LAS 1.4: number of extended VLRs

// Where the point records of a LAS file lie.
struct Records {
  uint32_t offset = 0;
  uint16_t length = 0;
  uint64_t count = 0;
  // Byte 25 is the minor version. Only a 4 there selects the 64-bit count, since a format 6 file
  // leaves the 32-bit one at zero; earlier headers have no field at 247.
  explicit Records(const Bytes& las)
      : offset(get<uint32_t>(las, offsetof(LAS12Header, OffsetToData))),
        length(get<uint16_t>(las, offsetof(LAS12Header, PointDataRecordLength))),
        count(las[25] == 4 ? get<uint64_t>(las, kCount64)
                           : get<uint32_t>(las, offsetof(LAS12Header, NumberOfPointReturns))) {}
  // One past the last record byte: 2000 records of 30 bytes from byte 375 end at 375 + 60000 =
  // 60375. The 64-bit count makes the whole sum 64-bit.
  uint64_t end() const { return offset + count * length; }
  // The caller keeps k below count; nothing here tests it.
  uint16_t intensity(const Bytes& las, uint64_t k) const {
    return get<uint16_t>(las, offset + k * length + LAS_RECORD_INTENSITY);
  }
};

// The positions of the bytes in which out differs from in, other than the
// intensities of the point records; a length difference counts as one.
std::vector<size_t> changedOutsideIntensities(const Bytes& in, const Bytes& out) {
  // The layout comes from the input alone, so an output whose header moved or resized its records
  // shows up as changed bytes.
  const Records r(in);
  std::vector<size_t> changed;
  // The entry is the length of the shorter file, the first position that only one of them has. The
  // loop below then still compares the part they share.
  if (in.size() != out.size()) changed.push_back(std::min(in.size(), out.size()));
  for (size_t k = 0; k < std::min(in.size(), out.size()); ++k) {
    // Halving the offset within the record matches both bytes of the 16-bit intensity: with the
    // field at 12, where LAS puts it, bytes 12 and 13 both give 6. A record length of zero never
    // reaches the modulo, because end() then equals offset.
    const bool intensity =
        k >= r.offset && k < r.end() && (k - r.offset) % r.length / 2 == LAS_RECORD_INTENSITY / 2;
    if (!intensity && in[k] != out[k]) changed.push_back(k);
  }
  return changed;
}

// Takes a four-character extension for granted: survey_01.las becomes survey_01_NormI.las.
std::string normalisedName(const std::string& lasName) {
  return lasName.substr(0, lasName.size() - 4) + "_NormI.las";
}

// The standard output without its elapsed-time line.
std::string withoutElapsedTime(const std::string& out) {
  // Searching from the back finds the last such line, and everything from it on is dropped. Text
  // without the line comes back whole.
  const size_t at = out.rfind("\nElapsed CPU time");
  return at == std::string::npos ? out : out.substr(0, at);
}

// A simulated survey in its own folder, and the tool's run on it.
struct Survey {
  TempDir dir;
  // Empty until simulate() has filled it from the simulator's output, so simulate() comes before
  // run(), unless a test assigns the arguments itself.
  std::string arguments;
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  void simulate(const std::string& options) {
    const e2e::RunResult r = e2e::run_in(dir.path(), quote(kSimulator) + " --out . " + options);
    ASSERT_EQ(r.status, 0) << r.output;
    arguments = e2e::simulated_arguments(r.output);
    ASSERT_FALSE(arguments.empty()) << r.output;
  }
  SplitRun run() const { return run_split(dir.path(), quote(kTool) + " " + arguments); }
  Bytes file(const std::string& name) const { return read_bytes(dir / name); }
};

// The fixed seed makes the surveys comparable: tests append just the version and format options,
// and the same returns are expected in each form.
const char* const kSurvey = "--files 2 --points 6000 --exponent 1.6 --seed 9";

TEST(LaterLasVersions, GiveTheReportAndIntensitiesOfTheSameSurveyInLas12) {
  // Simulated and run once; its report and outputs are the reference for every variant in the
  // loop.
  Survey baseline;
  ASSERT_NO_FATAL_FAILURE(baseline.simulate(std::string(kSurvey) + " --version 1.2 --format 1"));
  const SplitRun expected = baseline.run();
  ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
  for (const char* options :
       {"--version 1.3 --format 1", "--version 1.3 --format 3 --extra-bytes 3",
        "--version 1.4 --format 1", "--version 1.4 --format 6 --extra-bytes 7 --evlr 300",
        "--version 1.4 --format 7 --evlr 1 --gap 5"}) {
    SCOPED_TRACE(options);
    Survey later;
    ASSERT_NO_FATAL_FAILURE(later.simulate(std::string(kSurvey) + " " + options));
    const SplitRun r = later.run();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Both folders use the same file names, so the reports can be compared as text once the time
    // is cut off.
    EXPECT_EQ(withoutElapsedTime(r.out), withoutElapsedTime(expected.out));
    EXPECT_EQ(r.err, expected.err);
    for (const std::string name : {"survey_01.las", "survey_02.las"}) {
      SCOPED_TRACE(name);
      const Bytes in = later.file(name);
      const Bytes out = later.file(normalisedName(name));
      EXPECT_EQ(changedOutsideIntensities(in, out), std::vector<size_t>{});
      const Bytes base = baseline.file(normalisedName(name));
      // Offsets and record lengths differ between the versions, so each file needs its own Records
      // and intensities are matched by record number, not by byte position.
      const Records r(out), b(base);
      ASSERT_EQ(r.count, b.count);
      // Counting the mismatches keeps a failure to one line instead of one for each record.
      size_t differing = 0;
      for (uint64_t k = 0; k < r.count; ++k)
        differing += r.intensity(out, k) != b.intensity(base, k);
      EXPECT_EQ(differing, 0u);
    }
  }
}

TEST(LaterLasVersions, RecoverTheExponentOfAFormat6SurveyInAdjustedStandardTime) {
  Survey s;
  ASSERT_NO_FATAL_FAILURE(
      s.simulate("--files 2 --points 20000 --exponent 1.7 --seed 4 --version 1.4 --format 6 "
                 "--extra-bytes 12 --evlr 2000 --time-offset 1.5e8"));
  const Bytes in = s.file("survey_01.las");
  // These three assertions guard the test's premise: the survey must really have a zero 32-bit
  // count, adjusted standard time (bit 0 set) and an extended record, or the run would prove less
  // than the test's name says.
  ASSERT_EQ(get<uint32_t>(in, offsetof(LAS12Header, NumberOfPointReturns)), 0u);  // 64-bit only
  ASSERT_EQ(get<uint16_t>(in, offsetof(LAS12Header, GlobalEncoding)) & 1, 1);
  ASSERT_EQ(get<uint32_t>(in, kEvlrCount), 1u);
  const SplitRun r = s.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto exponent = e2e::value_after(r.out, "Optimal Range Normalization Exponent:");
  ASSERT_TRUE(exponent.has_value()) << r.out;
  EXPECT_NEAR(*exponent, 1.7, 0.01);
  // Header and GPS times agree here, so there must be no warning; the next test makes them
  // disagree.
  EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
  for (const std::string name : {"survey_01.las", "survey_02.las"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(changedOutsideIntensities(s.file(name), s.file(normalisedName(name))),
              std::vector<size_t>{});
  }
}

TEST(LaterLasVersions, HeaderTimeScaleIsCheckedAgainstTheirGpsTimes) {
  Survey s;
  ASSERT_NO_FATAL_FAILURE(
      s.simulate("--files 2 --points 6000 --seed 4 --version 1.4 --format 6 --time-offset 1.5e8"));
  // Only the header of the first file is changed. Its times stay near 1.5e8 s, far beyond the
  // 604800 s of a week, while the untouched second file shows that the warning is given per file.
  Bytes las = s.file("survey_01.las");
  put<uint16_t>(las, offsetof(LAS12Header, GlobalEncoding), 0);  // claims GPS week time
  e2e::write_bytes(s.dir / "survey_01.las", las);
  const SplitRun r = s.run();
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The text stops after the leading digits 150, so the exact times are not pinned. The status of
  // 0 above shows that the mismatch warns without stopping the run.
  EXPECT_NE(r.err.find("warning: survey_01.las: the header announces GPS week time "
                       "(GlobalEncoding bit 0 clear), but the returns' GPS times (150"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("survey_02.las"), std::string::npos) << r.err;
}

TEST(LaterLasVersions, MixWithLas12FilesInOneList) {
  // The same survey once as LAS 1.2 format 3 and once as LAS 1.4 format 6:
  // a list of a file of each gives the report of the LAS 1.2 survey.
  Survey v12, v14, mixed;
  ASSERT_NO_FATAL_FAILURE(v12.simulate(std::string(kSurvey) + " --version 1.2 --format 3"));
  ASSERT_NO_FATAL_FAILURE(v14.simulate(std::string(kSurvey) + " --version 1.4 --format 6"));
  // The copies are made before either run, so the mixed folder starts with inputs only. It never
  // simulates, which is why it borrows the arguments, list and trajectory of the LAS 1.2 survey.
  fs::copy_file(v12.dir / "survey_01.las", mixed.dir / "survey_01.las");
  fs::copy_file(v14.dir / "survey_02.las", mixed.dir / "survey_02.las");
  for (const char* file : {"traj.txt", "list.txt"}) fs::copy_file(v12.dir / file, mixed.dir / file);
  mixed.arguments = v12.arguments;
  const SplitRun expected = v12.run();
  const SplitRun r = mixed.run();
  ASSERT_EQ(expected.status, 0) << expected.out;
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(withoutElapsedTime(r.out), withoutElapsedTime(expected.out));
  for (const std::string name : {"survey_01.las", "survey_02.las"}) {
    SCOPED_TRACE(name);
    const Bytes out = mixed.file(normalisedName(name));
    EXPECT_EQ(changedOutsideIntensities(mixed.file(name), out), std::vector<size_t>{});
    const Bytes base = v12.file(normalisedName(name));
    const Records r(out), b(base);
    ASSERT_EQ(r.count, b.count);
    for (uint64_t k = 0; k < r.count; ++k) ASSERT_EQ(r.intensity(out, k), b.intensity(base, k));
  }
}

TEST(LaterLasVersions, FilesTheToolCannotReadStopTheRunBeforeAnyPairing) {
  Survey s;
  ASSERT_NO_FATAL_FAILURE(
      s.simulate("--files 2 --points 2000 --seed 6 --version 1.4 --format 6 --evlr 100"));
  // Only survey_02.las is ever damaged; survey_01.las stays readable, so a tool that paired files
  // as it went could get started before meeting the bad one.
  const Bytes good = s.file("survey_02.las");
  const Records records(good);
  struct Case {
    const char* what;
    // Receives the layout of the undamaged file, since the edits overwrite the very fields Records
    // reads.
    void (*change)(Bytes&, const Records&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"format 6 records of 29 bytes",
       [](Bytes& b, const Records&) {
         put<uint16_t>(b, offsetof(LAS12Header, PointDataRecordLength), 29);
       },
       "\nRecords of survey_02.las are 29 bytes long, shorter than the 30 bytes of point format "
       "6\n"},
      {"a 64-bit count larger than the file",
       [](Bytes& b, const Records& r) {
         // The 2005 in the message comes from the tail: the extended record takes 60 + 100 = 160
         // bytes after byte 60375, room for 5 more whole records of 30 bytes.
         put<uint64_t>(b, kCount64, r.count + 100);
         // With an extended record still announced, its start at 60375 would also fall inside 2100
         // records, which end at 63375. Clearing the count leaves the file size as the one
         // contradiction.
         put<uint32_t>(b, kEvlrCount, 0);
       },
       "\nFile survey_02.las holds 2005 whole point records after byte 375, but its header "
       "announces 2100\n"},
      {"extended records that start inside the point records",
       [](Bytes& b, const Records& r) { put<uint64_t>(b, kEvlrStart, r.end() - 30); },
       "\nFile survey_02.las announces 2000 point records from byte 375 to byte 60375, but its "
       "extended variable length records start at byte 60345\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    c.change(bad, records);
    e2e::write_bytes(s.dir / "survey_02.las", bad);
    const SplitRun r = s.run();
    EXPECT_EQ(r.status, 255);
    // Guards the unsigned subtraction below, which would wrap on shorter output and make substr
    // throw.
    ASSERT_GE(r.out.size(), c.message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - c.message.size()), c.message);
    EXPECT_EQ(r.out.find("File:"), std::string::npos) << "no file was paired";
    // The folder serves all the cases, so a file left by one would fail the later ones too.
    for (const fs::directory_entry& e : fs::directory_iterator(s.dir.path())) {
      EXPECT_EQ(e.path().filename().string().find("tmp_RAI"), std::string::npos);
      EXPECT_EQ(e.path().filename().string().find("_NormI"), std::string::npos);
    }
  }
}

// A real single-line LAS 1.4 file and a copy of its records 100 s later
// (a second pass over the same ground), with a level track above the tile.
struct RealPair {
  Bytes las;
  std::string trajectory;
};

// Builds header, original records, shifted records and then whatever followed the records. The
// input must be LAS 1.4, because the 64-bit count is written unconditionally.
RealPair pairedWithALaterPass(const Bytes& original) {
  const Records r(original);
  // The GPS time starts at byte 22 of a record from format 6 on and at byte 20 in the older
  // formats that carry one.
  const size_t gps = original[offsetof(LAS12Header, PointDataFormatID)] >= 6 ? 22 : 20;
  RealPair p;
  p.las.assign(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(r.end()));
  // Starting from opposite infinities lets the first record set both bounds.
  double first = std::numeric_limits<double>::infinity();
  double last = -first;
  for (uint64_t k = 0; k < r.count; ++k) {
    const size_t at = r.offset + k * r.length;
    Bytes record(original.begin() + static_cast<std::ptrdiff_t>(at),
                 original.begin() + static_cast<std::ptrdiff_t>(at + r.length));
    const double t = get<double>(record, gps);
    first = std::min(first, t);
    last = std::max(last, t);
    put<double>(record, gps, t + 100.0);
    p.las.insert(p.las.end(), record.begin(), record.end());
  }
  p.las.insert(p.las.end(), original.begin() + static_cast<std::ptrdiff_t>(r.end()),
               original.end());
  // A zero here means that the file counts its points in the 64-bit field alone, and it must stay
  // zero.
  if (get<uint32_t>(p.las, offsetof(LAS12Header, NumberOfPointReturns)) != 0) {
    put<uint32_t>(p.las, offsetof(LAS12Header, NumberOfPointReturns),
                  static_cast<uint32_t>(2 * r.count));
  }
  put<uint64_t>(p.las, kCount64, 2 * r.count);
  const double x = (get<double>(original, offsetof(LAS12Header, MinX)) +
                    get<double>(original, offsetof(LAS12Header, MaxX))) /
                   2;
  const double y = (get<double>(original, offsetof(LAS12Header, MinY)) +
                    get<double>(original, offsetof(LAS12Header, MaxY))) /
                   2;
  const double z = get<double>(original, offsetof(LAS12Header, MaxZ)) + 1000;
  char line[160];
  // Steps of half a second run from 10 s before the first return to 10 s after the last shifted
  // one, hence 100 + 10. Times from 0 to 5 give a track from -10 to 115, which is 251 lines.
  for (int k = 0; first - 10 + 0.5 * k <= last + 110; ++k) {
    std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.6f\n", x + 0.01 * k, y + 0.01 * k,
                  z + 0.001 * k, first - 10 + 0.5 * k);
    p.trajectory += line;
  }
  return p;
}

TEST(LaterLasVersions, RealFilesKeepEveryByteButTheIntensities) {
  for (const char* name : {"pdal_test1_4.las", "pdal_autzen_trim_7.las"}) {
    SCOPED_TRACE(name);
    const fs::path real = kRealData / name;
    if (!fs::exists(real)) KELDARO_SKIP_WITHOUT_REAL_DATA(kRealData);
    const RealPair pair = pairedWithALaterPass(read_bytes(real));
    TempDir dir;
    e2e::write_bytes(dir / "real.las", pair.las);
    e2e::write_text(dir / "traj.txt", pair.trajectory);
    e2e::write_text(dir / "list.txt", "real.las\n");
    const SplitRun r = run_split(dir.path(), quote(kTool) + " list.txt traj.txt 1 1 10 3600");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes out = read_bytes(dir / "real_NormI.las");
    EXPECT_EQ(changedOutsideIntensities(pair.las, out), std::vector<size_t>{});
    // A plain copy would pass the comparison above, so the output must also differ somewhere.
    EXPECT_NE(out, pair.las) << "intensities were normalised";
  }
}

}  // namespace
