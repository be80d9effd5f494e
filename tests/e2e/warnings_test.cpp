// End to end: each warning of a survey that the model cannot trust, on a
// small generated survey with that one condition. A warning is one line on
// standard error beginning "warning:"; standard output keeps the report, and
// equals the clean run's where the condition leaves the model as it was. A
// clean survey runs without a word on standard error.
#include <KELDARO_LiDAR.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::get;
using e2e::put;
using e2e::quote;
using e2e::read_bytes;
using e2e::read_text;
using e2e::run_split;
using e2e::SplitRun;
using e2e::TempDir;
using Bytes = std::vector<uint8_t>;

// The value comes from a macro the build or the headers must define as a string; each run passes
// it through quote() before it goes on the command line.
const std::string kTool = KELDARO_LAS_VORDIX;
// The expected warnings in kRows and the copy list of the last test spell these names out again,
// so a renamed file must change in all three places.
const char* const kLasNames[] = {"survey_01.las", "survey_02.las"};
// The file names are relative, so the tool has to run inside the survey's directory, which
// run_split receives as its first argument. The first 1 is the distance that one row lowers to
// 0.05.
const std::string kArgs = "list.txt traj.txt 1 1 10 3600";

// The survey every case starts from: two files of 3,000 returns.
const std::string kSurvey = "--files 2 --points 3000 ";

// Calls change(bytes) on each LAS file of the survey in dir and writes it back.
void changeLasFiles(const fs::path& dir, const std::function<void(Bytes&)>& change) {
  // Each file is held whole in memory while change works on it, so change may also lengthen or
  // shorten the vector.
  for (const char* name : kLasNames) {
    Bytes las = read_bytes(dir / name);
    change(las);
    e2e::write_bytes(dir / name, las);
  }
}

// Rewrites the trajectory of dir record by record: keep(t) says whether the
// record stays, and its time becomes t + shift.
void changeTrajectory(const fs::path& dir, const std::function<bool(double)>& keep,
                      double shift = 0) {
  std::istringstream in(read_text(dir / "traj.txt"));
  std::ostringstream out;
  // 17 significant digits bring every double back unchanged when it is read again. The default of
  // 6 would turn a time such as 150300000.25 into 1.503e+08.
  out.precision(17);
  for (double x, y, z, t; in >> x >> y >> z >> t;) {
    // keep sees the time before the shift. A dropped record leaves no line behind, so its
    // neighbours become consecutive records.
    if (keep(t)) out << x << ' ' << y << ' ' << z << ' ' << t + shift << '\n';
  }
  e2e::write_text(dir / "traj.txt", out.str());
}

// Rewrites the positions of the trajectory of dir: move(x, y, z).
void moveTrajectory(const fs::path& dir,
                    const std::function<void(double&, double&, double&)>& move) {
  std::istringstream in(read_text(dir / "traj.txt"));
  std::ostringstream out;
  out.precision(17);
  for (double x, y, z, t; in >> x >> y >> z >> t;) {
    // Only the position is passed to move. The time stays as read, so the trajectory still covers
    // the same span as the returns.
    move(x, y, z);
    out << x << ' ' << y << ' ' << z << ' ' << t << '\n';
  }
  e2e::write_text(dir / "traj.txt", out.str());
}

// The GPS times of every record of a LAS file.
std::vector<double> returnTimes(const Bytes& las) {
  // Offset, record length and count come from the header, so the loop also holds when something
  // has been inserted before the points. A count of 0 gives an empty vector, from which no middle
  // element may be taken.
  const auto offset = get<uint32_t>(las, offsetof(LAS12Header, OffsetToData));
  const auto length = get<uint16_t>(las, offsetof(LAS12Header, PointDataRecordLength));
  const auto count = get<uint32_t>(las, offsetof(LAS12Header, NumberOfPointReturns));
  std::vector<double> times;
  for (size_t k = 0; k < count; ++k) {
    times.push_back(get<double>(las, offset + k * length + LAS_RECORD_GPSTIME));
  }
  return times;
}

// Changes the GPS time of each record in place and leaves the header alone, so its announced time
// scale no longer fits. The trajectory needs the same shift if it is to overlap the returns.
void shiftReturnTimes(Bytes& las, double shift) {
  const auto offset = get<uint32_t>(las, offsetof(LAS12Header, OffsetToData));
  const auto length = get<uint16_t>(las, offsetof(LAS12Header, PointDataRecordLength));
  const auto count = get<uint32_t>(las, offsetof(LAS12Header, NumberOfPointReturns));
  for (size_t k = 0; k < count; ++k) {
    const size_t at = offset + k * length + LAS_RECORD_GPSTIME;
    put<double>(las, at, get<double>(las, at) + shift);
  }
}

// Replaces the whole 16-bit field, not just bit 0: with value 1 all the other bits become 0.
void setGlobalEncoding(Bytes& las, uint16_t value) {
  put<uint16_t>(las, offsetof(LAS12Header, GlobalEncoding), value);
}

// Puts a GeoTIFF key directory before the points of a LAS 1.2 file: a
// projected system of EPSG code system in linear unit unit (9001 metre, 9003
// US survey foot).
void declareSystem(Bytes& las, uint16_t system, uint16_t unit) {
  // The first four values are the directory's own header, whose last one, 3, must equal the number
  // of keys that follow. Each key then takes four values: its id, 0 for a value stored in place, a
  // count of 1, and the value.
  const std::vector<uint16_t> keys = {1,    1, 0, 3,      1024, 0, 1, 1,
                                      3072, 0, 1, system, 3076, 0, 1, unit};
  // A record is a 54-byte header plus its payload: 16 keys of 2 bytes make 32, so 86 bytes in all.
  // The zero fill pads the user id and leaves the unset header fields at 0.
  Bytes vlr(54 + keys.size() * 2, 0);
  const char user[] = "LASF_Projection";
  std::memcpy(vlr.data() + 2, user, sizeof user - 1);
  put<uint16_t>(vlr, 18, 34735);
  // The length field counts the payload alone, 32 here, without the 54 header bytes.
  put<uint16_t>(vlr, 20, static_cast<uint16_t>(keys.size() * 2));
  std::memcpy(vlr.data() + 54, keys.data(), keys.size() * 2);
  const auto offset = get<uint32_t>(las, offsetof(LAS12Header, OffsetToData));
  // Inserting at the old offset places the record directly before the first point and moves the
  // points back as one block.
  las.insert(las.begin() + offset, vlr.begin(), vlr.end());
  // The offset must grow by the 86 inserted bytes, for example from 227 to 313, or the new record
  // would be read as points. The record count below must rise with it, or a reader would not look
  // for the record.
  put<uint32_t>(las, offsetof(LAS12Header, OffsetToData),
                offset + static_cast<uint32_t>(vlr.size()));
  put<uint32_t>(las, offsetof(LAS12Header, NumberOfVariableLengthRecords),
                get<uint32_t>(las, offsetof(LAS12Header, NumberOfVariableLengthRecords)) + 1);
}

struct Row {
  const char* what;
  // Turns the clean survey in dir into the one with the condition; returns
  // the tool's arguments.
  std::function<std::string(const fs::path& dir)> prepare;
  // 255 marks a run that is expected to stop with an error; the test then also demands a final
  // error line and a fixed ending of standard output.
  int status;
  // The test looks for each entry anywhere in standard error and in no particular order. A line
  // with numbers that are not pinned down is therefore given as several pieces, leaving those
  // numbers out.
  std::vector<std::string> warnings;  // each must begin a line of standard error
  // False means that the reports are not compared, not that they have to differ.
  bool sameReport;                    // standard output equals the clean run's
};

// Each row runs on its own copy of the clean survey, so their order does not matter. Expected
// counts such as 124 pairs, the sum of 89 and 35, depend on the generated survey: another seed or
// point count calls for new numbers.
const Row kRows[] = {
    {"a survey flown without range dependence: the exponent at the lower bound",
     [](const fs::path& dir) {
       // Generates the survey anew with the clean run's seed. The exponent 0 lies below the
       // searched range, which starts at 0.01, so the search ends at that bound.
       e2e::simulate_in(dir, kSurvey + "--seed 5 --exponent 0");
       return kArgs;
     },
     0,
     {"warning: the exponent 0.010 lies within 0.01 of the searched range's bound 0.01 (0.01 to "
      "4): the best exponent may lie outside it"},
     false},
    {"a distance so small that few pairs remain",
     [](const fs::path&) { return std::string("list.txt traj.txt 0.05 1 10 3600"); },
     0,
     {"warning: the model rests on 124 pairs in all; an exponent from fewer than 1000 pairs is "
      "unreliable",
      "warning: survey_01.las: 89 pairs; an exponent from fewer than 100 pairs of a file is "
      "unreliable",
      "warning: survey_02.las: 35 pairs;"},
     false},
    {"a trajectory missing six seconds of the first file's middle",
     [](const fs::path& dir) {
       std::vector<double> times = returnTimes(read_bytes(dir / kLasNames[0]));
       // Sorting makes the middle element the median time, so the hole falls among the first
       // file's returns whatever the order of its records.
       std::sort(times.begin(), times.end());
       const double middle = times[times.size() / 2];
       // Drops the records from 3 s before to 3 s after the middle, a gap well beyond the 1 s that
       // counts as a hole.
       changeTrajectory(dir, [&](double t) { return std::fabs(t - middle) > 3; });
       return kArgs;
     },
     0,
     {"warning: survey_01.las: ",
      " returns lie across holes in the trajectory (records more "
      "than 1 s apart); the widest runs from "},
     false},
    {"week seconds in files whose header announces adjusted standard GPS time",
     [](const fs::path& dir) {
       changeLasFiles(dir, [](Bytes& las) { setGlobalEncoding(las, 1); });
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the header announces adjusted standard GPS time (GlobalEncoding "
      "bit 0 set), but the returns' GPS times (",
      "warning: survey_02.las: the header announces adjusted standard GPS time"},
     true},
    {"adjusted standard GPS times in files whose header announces week seconds",
     [](const fs::path& dir) {
       changeLasFiles(dir, [](Bytes& las) { shiftReturnTimes(las, 1.5e8); });
       // Moves the trajectory by the same amount as the returns, so the two still overlap;
       // otherwise this row would end like the next one, without pairs.
       changeTrajectory(
           dir, [](double) { return true; }, 1.5e8);
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the header announces GPS week time (GlobalEncoding bit 0 clear), "
      "but the returns' GPS times (1503"},
     false},
    {"a trajectory in another time scale: no overlap, no pairs, the designed stop explained",
     [](const fs::path& dir) {
       // Only the trajectory moves here. Its times then begin with 1503, as 1.5e8 plus a week
       // second of three hundred thousand and some does, while the returns keep their week
       // seconds.
       changeTrajectory(
           dir, [](double) { return true; }, 1.5e8);
       return kArgs;
     },
     255,
     {"warning: survey_01.las: the returns' GPS times (", ") do not overlap the trajectory's (1503",
      "warning: survey_01.las: no pairs found (returns' GPS times "},
     false},
    {"a trajectory with a title line: a record at time 0 joins the others",
     [](const fs::path& dir) {
       // The title has exactly four words, so it fills one record of zeros and the records after
       // it stay aligned.
       e2e::write_text(dir / "traj.txt", "X Y Z T\n" + read_text(dir / "traj.txt"));
       return kArgs;
     },
     0,
     {"warning: traj.txt: 4 words are not numbers (the first, \"X\", on line 1) and were read as "
      "0 or as the number they begin with; the words are taken four at a time as X Y Z T, so a "
      "title line or a comment shifts every record after it: remove them\n"},
     false},
    {"a trajectory whose third line separates its values by commas",
     [](const fs::path& dir) {
       std::string text = read_text(dir / "traj.txt");
       size_t line = text.find('\n', text.find('\n') + 1) + 1;
       // The end of the line is searched again on each pass because every replacement lengthens
       // the text by one character. Going on from blank + 2 skips the blank just written, which
       // would otherwise be replaced again without end.
       for (size_t blank = text.find(' ', line); blank < text.find('\n', line);
            blank = text.find(' ', blank + 2)) {
         text.replace(blank, 1, ", ");
       }
       e2e::write_text(dir / "traj.txt", text);
       return kArgs;
     },
     0,
     {"warning: traj.txt: 3 words are not numbers (the first, \"",
      "\", on line 3) and were read as 0 or as the number they begin with",
      "; the file holds commas: separate the values by blanks, not commas\n"},
     true},
    {"trajectory heights 1,000 units lower: the sensor below the returns",
     [](const fs::path& dir) {
       std::istringstream in(read_text(dir / "traj.txt"));
       std::ostringstream out;
       out.precision(17);
       for (double x, y, z, t; in >> x >> y >> z >> t;) {
         // Only z changes, so times and horizontal positions still match the returns and the
         // height is the one condition under test.
         out << x << ' ' << y << ' ' << z - 1000 << ' ' << t << '\n';
       }
       e2e::write_text(dir / "traj.txt", out.str());
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the sensor is below the returns for ",
      " of 3000 returns (e.g. the sensor at height ",
      "): check that the trajectory's heights and the LAS heights share one unit (metres or feet) "
      "and one vertical datum\n"},
     false},
    {"LAS 1.4 files that end where their extended records should begin",
     [](const fs::path& dir) {
       e2e::simulate_in(dir, kSurvey + "--seed 5 --version 1.4 --format 6 --evlr 200");
       // An extended record has a 60-byte header, so with its 200 bytes of payload the cut of 260
       // removes exactly that record. The points stay whole and the header still announces it.
       changeLasFiles(dir, [](Bytes& las) { las.resize(las.size() - 260); });
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the header announces 1 extended variable length records from "
      "byte ",
      ", but the file ends at byte ",
      "; the bytes after the points are copied to the output as they are: check that the file is "
      "complete\n"},
     false},
    {"a metre tile and a foot tile in one list",
     [](const fs::path& dir) {
       for (const auto& [name, system, unit] :
            {std::tuple{"survey_01.las", 32611, 9001}, std::tuple{"survey_02.las", 2229, 9003}}) {
         // Only the declaration is added; the coordinates stay as they were, which is why the
         // report must equal the clean run's.
         Bytes las = read_bytes(dir / name);
         declareSystem(las, static_cast<uint16_t>(system), static_cast<uint16_t>(unit));
         e2e::write_bytes(dir / name, las);
       }
       return kArgs;
     },
     0,
     {"warning: the listed files declare different coordinate systems or units: survey_01.las "
      "(EPSG:32611, metre); survey_02.las (EPSG:2229, US survey foot); one model would mix their "
      "distances and ranges: check that every file and the trajectory use one system and unit\n"},
     true},
    {"trajectory heights in feet against LAS heights in metres: told before the pairing",
     [](const fs::path& dir) {
       // Turns metres into feet: a height of 300 becomes about 984, while the LAS heights stay in
       // metres.
       moveTrajectory(dir, [](double&, double&, double& z) { z /= 0.3048; });
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the off-nadir angles the trajectory gives its returns differ from "
      "their recorded scan angles by ",
      "check the units (metres against feet), the datum and geoid of the heights, the GPS time "
      "scale, and that it belongs to this survey\n",
      "warning: survey_02.las: the off-nadir angles"},
     false},
    {"another survey's trajectory at the same times, 3 km away",
     [](const fs::path& dir) {
       moveTrajectory(dir, [](double& x, double&, double&) { x += 3000; });
       return kArgs;
     },
     0,
     {"warning: survey_01.las: the off-nadir angles the trajectory gives its returns differ from "
      "their recorded scan angles by "},
     false},
    {"-tr on intensities above 255",
     [](const fs::path&) { return kArgs + " -tr"; },
     0,
     {"warning: survey_01.las: -tr clamped 3000 of 3000 normalised intensities (100.0 %) to 255; "
      "for 16-bit intensities run without -tr",
      "warning: survey_02.las: -tr clamped"},
     true},
};

// Generates and runs the clean survey once for all tests of the suite. The tests only read the
// shared directory and result; a case that changes files works on a copy.
class Warnings : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    clean_ = new TempDir;
    e2e::simulate_in(clean_->path(), kSurvey + "--seed 5");
    cleanRun_ = new SplitRun(run_split(clean_->path(), quote(kTool) + " " + kArgs));
  }
  static void TearDownTestSuite() {
    delete cleanRun_;
    delete clean_;
  }
  static TempDir* clean_;
  static SplitRun* cleanRun_;
};

TempDir* Warnings::clean_ = nullptr;
SplitRun* Warnings::cleanRun_ = nullptr;

// Gives the other test its footing: with standard error empty here, a warning in a row comes from
// that row's condition and not from the base survey.
TEST_F(Warnings, CleanSurveyRunsWithoutAWordOnStandardError) {
  EXPECT_EQ(cleanRun_->status, 0) << cleanRun_->out;
  EXPECT_EQ(cleanRun_->err, "");
  EXPECT_NE(cleanRun_->out.find("Optimal Range Normalization Exponent:"), std::string::npos);
}

// The report without the elapsed CPU time, which differs from run to run.
std::string reportOf(const std::string& out) { return out.substr(0, out.rfind("Elapsed CPU")); }

TEST_F(Warnings, EachConditionWarnsOnStandardErrorAsTheTableSays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    // Copies the four inputs by name, so nothing else the clean run may have left in its directory
    // reaches the row.
    for (const char* name : {"survey_01.las", "survey_02.las", "traj.txt", "list.txt"}) {
      fs::copy_file(clean_->path() / name, dir / name);
    }
    const std::string args = row.prepare(dir.path());
    const SplitRun r = run_split(dir.path(), quote(kTool) + " " + args);
    // EXPECT rather than ASSERT lets the remaining checks and rows run after a failure; the trace
    // names the row concerned.
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    for (const std::string& warning : row.warnings) {
      EXPECT_NE(r.err.find(warning), std::string::npos) << warning << "\n" << r.err;
    }
    // One line each, every one a warning; a failed run ends with its error
    // line.
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      // Once the last line has been taken, peek finds the end of the stream, so only that line of
      // a failed run must begin with "error: ".
      const bool ending = row.status == 255 && lines.peek() == EOF;
      // With position 0, rfind tests the start of the line only and returns 0 just when the prefix
      // stands there. An empty line fails too.
      EXPECT_EQ(line.rfind(ending ? "error: " : "warning: ", 0), 0u) << line;
    }
    EXPECT_EQ(r.out.find("warning"), std::string::npos) << r.out;
    // Both outputs are cut at their last "Elapsed CPU" before the comparison; an output without
    // those words is compared whole.
    if (row.sameReport) {
      EXPECT_EQ(reportOf(r.out), reportOf(cleanRun_->out));
    }
    if (row.status == 255) {
      EXPECT_TRUE(
          r.out.ends_with("\nFailed to open binary file tmp_RAI_survey_01.dat for reading\n"))
          << r.out;
    }
  }
}

}  // namespace
