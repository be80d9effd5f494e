// End to end: the real LAS_Vordix on broken inputs and in hostile surroundings.
// Whatever it is given, a run ends with status 0 or 255, never by a signal;
// it leaves every input byte for byte as it was, no "~tmp_rpi" and no
// "*.partial" file; a failed run prints a clear message last and leaves no
// normalised output, a completed one a complete output.
#include <KELDARO_LiDAR.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::read_bytes;
using e2e::run_in;
using e2e::TempDir;
using Bytes = std::vector<uint8_t>;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const std::vector<std::string> kThresholds = {"1", "1", "10", "3600"};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Running the tool -------------------------------------------------------

// Where the tool's standard output goes.
enum class Console { Captured, Closed, BrokenPipe, Full };

struct ToolRun {
  int status = -1;  // exit status, or -1 when a signal ended the run
  int signal = 0;
  std::string output;  // standard output (when captured)
  std::string errors;  // standard error
};

// Runs the tool in dir with fork and exec, so that its standard output can be
// closed or be a pipe nobody reads. A run that outlives two minutes is killed
// by SIGALRM and shows up as a signal.
ToolRun runTool(const fs::path& dir, std::vector<std::string> args,
                Console console = Console::Captured) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, read once the run has ended.
  std::unique_ptr<std::FILE, decltype(&std::fclose)> errors(std::tmpfile(), &std::fclose);
  if (!errors) throw std::runtime_error("tmpfile failed");
  args.insert(args.begin(), kTool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::dup2(::fileno(errors.get()), STDERR_FILENO);
    switch (console) {
      case Console::Captured:
        ::dup2(out[1], STDOUT_FILENO);
        break;
      case Console::Closed:
        ::close(STDOUT_FILENO);
        break;
      case Console::BrokenPipe: {
        int gone[2];
        if (::pipe(gone) != 0) ::_exit(126);
        ::close(gone[0]);
        ::dup2(gone[1], STDOUT_FILENO);
        ::close(gone[1]);
        break;
      }
      case Console::Full: {
        const int full = ::open("/dev/full", O_WRONLY);
        if (full < 0) ::_exit(126);
        ::dup2(full, STDOUT_FILENO);
        ::close(full);
        break;
      }
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::alarm(120);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  char chunk[65536];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) != 0;) {
    if (n > 0) run.output.append(chunk, static_cast<size_t>(n));
    if (n < 0 && errno != EINTR) break;
  }
  ::close(out[0]);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) run.signal = WTERMSIG(raw);
  std::rewind(errors.get());
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, errors.get())) > 0;) {
    run.errors.append(chunk, n);
  }
  return run;
}

// ---- Files ------------------------------------------------------------------

void writeBytes(const fs::path& file, const Bytes& bytes) { e2e::write_bytes(file, bytes); }

void writeText(const fs::path& file, const std::string& text) {
  writeBytes(file, Bytes(text.begin(), text.end()));
}

using e2e::get;
using e2e::put;

struct Las {
  Bytes bytes;
  uint32_t offset() const { return get<uint32_t>(bytes, offsetof(LAS12Header, OffsetToData)); }
  uint16_t length() const {
    return get<uint16_t>(bytes, offsetof(LAS12Header, PointDataRecordLength));
  }
  uint32_t count() const {
    return get<uint32_t>(bytes, offsetof(LAS12Header, NumberOfPointReturns));
  }
  size_t record(size_t k) const { return offset() + k * length(); }
  double time(size_t k) const { return get<double>(bytes, record(k) + LAS_RECORD_GPSTIME); }
  uint16_t intensity(size_t k) const {
    return get<uint16_t>(bytes, record(k) + LAS_RECORD_INTENSITY);
  }
};

// Every regular file under dir with its bytes.
std::map<std::string, Bytes> snapshot(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) {
      files[e.path().lexically_relative(dir).string()] = read_bytes(e.path());
    }
  }
  return files;
}

std::vector<std::string> namesUnder(const fs::path& dir) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    names.push_back(e.path().lexically_relative(dir).string());
  }
  return names;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- What every run must hold -----------------------------------------------

// The inputs as they were, no temporary or partial file, and no signal.
void expectSafeEnd(const fs::path& dir, const std::map<std::string, Bytes>& before,
                   const ToolRun& r) {
  EXPECT_EQ(r.signal, 0) << "the run was killed by a signal\n" << r.output;
  const std::map<std::string, Bytes> after = snapshot(dir);
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    ASSERT_NE(it, after.end()) << name << " disappeared";
    EXPECT_TRUE(it->second == bytes) << name << " changed";
  }
  for (const std::string& name : namesUnder(dir)) {
    EXPECT_EQ(name.find("~tmp_rpi"), std::string::npos) << name;
    EXPECT_EQ(name.find(".partial"), std::string::npos) << name;
  }
}

void expectFailure(const fs::path& dir, const std::map<std::string, Bytes>& before,
                   const ToolRun& r, const std::string& message) {
  expectSafeEnd(dir, before, r);
  EXPECT_EQ(r.status, 255) << r.output;
  EXPECT_TRUE(endsWith(r.output, message)) << "expected the run to end with\n"
                                           << message << "\nbut it printed\n"
                                           << r.output;
  // Standard error ends with the one error line that repeats why.
  const size_t last = r.errors.rfind('\n', r.errors.size() - std::min<size_t>(r.errors.size(), 2));
  const std::string errorLine = r.errors.substr(last == std::string::npos ? 0 : last + 1);
  EXPECT_EQ(errorLine.rfind("error: ", 0), 0u) << r.errors;
  EXPECT_TRUE(errorLine.ends_with("\n")) << r.errors;
  for (const std::string& name : namesUnder(dir)) {
    EXPECT_EQ(name.find("_NormI.las"), std::string::npos) << name;
  }
}

// A completed run: status 0, no RAI file left, and an output that is its
// input with new intensities.
void expectCompleteOutput(const Las& in, const fs::path& output) {
  ASSERT_TRUE(fs::exists(output)) << output;
  const Bytes out = read_bytes(output);
  ASSERT_EQ(out.size(), in.offset() + uint64_t{in.count()} * in.length());
  size_t otherBytesChanged = 0;
  for (size_t k = 0; k < in.offset(); ++k) otherBytesChanged += out[k] != in.bytes[k];
  for (size_t k = in.offset(); k < out.size(); ++k) {
    const size_t within = (k - in.offset()) % in.length();
    if (within != 12 && within != 13 && out[k] != in.bytes[k]) ++otherBytesChanged;
  }
  EXPECT_EQ(otherBytesChanged, 0u);
}

void expectCompletion(const fs::path& dir, const std::map<std::string, Bytes>& before,
                      const ToolRun& r, const Las& in) {
  expectSafeEnd(dir, before, r);
  EXPECT_EQ(r.status, 0) << r.output;
  for (const std::string& name : namesUnder(dir)) {
    EXPECT_EQ(name.find("tmp_RAI_"), std::string::npos) << name;
  }
  expectCompleteOutput(in, dir / "in_NormI.las");
}

// ---- The survey every case starts from ----------------------------------------

struct Survey {
  Las las;
  std::string trajectory;
  Bytes normalised;  // the output of a plain run on it
};

// Simulates `options` (one file) into dir and reads back its LAS file and trajectory.
void simulateOneFile(const std::string& options, TempDir& dir, Survey& s) {
  ASSERT_NO_FATAL_FAILURE(e2e::simulate_in(dir.path(), "--files 1 --prefix survey " + options));
  s.las.bytes = read_bytes(dir / "survey_01.las");
  s.trajectory = e2e::read_text(dir / "traj.txt");
}

class Robustness : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    survey_ = new Survey;
    TempDir dir;
    simulateOneFile("--points 2000 --seed 3", dir, *survey_);
    TempDir run;
    writeBytes(run / "in.las", survey_->las.bytes);
    writeText(run / "traj.txt", survey_->trajectory);
    writeText(run / "list.txt", "in.las\n");
    const ToolRun r = runTool(run.path(), args());
    ASSERT_EQ(r.status, 0) << r.output;
    survey_->normalised = read_bytes(run / "in_NormI.las");
  }
  static void TearDownTestSuite() {
    delete survey_;
    survey_ = nullptr;
  }

  static std::vector<std::string> args(const std::string& list = "list.txt",
                                       const std::string& trajectory = "traj.txt") {
    std::vector<std::string> a = {list, trajectory};
    a.insert(a.end(), kThresholds.begin(), kThresholds.end());
    return a;
  }

  // Writes in.las, traj.txt and list.txt into dir.
  static void lay(const TempDir& dir, const Las& las, const std::string& trajectory) {
    writeBytes(dir / "in.las", las.bytes);
    writeText(dir / "traj.txt", trajectory);
    writeText(dir / "list.txt", "in.las\n");
  }

  static Survey* survey_;
};

Survey* Robustness::survey_ = nullptr;

// ---- Broken LAS files and trajectories, as a table ----------------------------

// A trajectory whose value in column `column` of record `record` (from 1) is
// replaced by `word`.
std::string withTrajectoryWord(const std::string& text, size_t record, int column,
                               const std::string& word) {
  std::istringstream in(text);
  std::ostringstream out;
  std::string line;
  for (size_t k = 1; std::getline(in, line); ++k) {
    if (k == record) {
      std::istringstream words(line);
      std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
      w.at(static_cast<size_t>(column)) = word;
      line = w[0] + " " + w[1] + " " + w[2] + " " + w[3];
    }
    out << line << "\n";
  }
  return out.str();
}

struct Row {
  const char* what;
  std::function<void(Las& las, std::string& trajectory)> breakIt;
  int status;
  // A failure: the message printed last. A completion: lines printed on the way.
  std::function<std::vector<std::string>(const Las& las)> texts;
};

std::vector<std::string> none(const Las&) { return {}; }

std::string recordsMessage(const Las& las) {
  const uint64_t size = las.bytes.size();
  const uint64_t present = size > las.offset() ? (size - las.offset()) / las.length() : 0;
  return "\nFile in.las holds " + std::to_string(present) + " whole point records after byte " +
         std::to_string(las.offset()) + ", but its header announces " +
         std::to_string(las.count()) + "\n";
}

template <typename T>
std::function<void(Las&, std::string&)> setField(size_t at, T value) {
  return [at, value](Las& las, std::string&) { put<T>(las.bytes, at, value); };
}

std::function<void(Las&, std::string&)> setTime(size_t record, double t) {
  return [record, t](Las& las, std::string&) {
    put<double>(las.bytes, las.record(record) + LAS_RECORD_GPSTIME, t);
  };
}

std::function<std::vector<std::string>(const Las&)> says(std::string text) {
  return [text](const Las&) { return std::vector<std::string>{text}; };
}

std::string scaleMessage(const char* value, char axis) {
  return std::string("\nFile in.las has the scale factor ") + value + " for " + axis +
         ": a scale factor must be a finite number other than 0\n";
}

const Row kRows[] = {
    {"a header announcing more records than the file holds",
     [](Las& las, std::string&) {
       put<uint32_t>(las.bytes, offsetof(LAS12Header, NumberOfPointReturns), las.count() + 1);
     },
     255, [](const Las& las) { return std::vector<std::string>{recordsMessage(las)}; }},
    {"OffsetToData past the end of the file",
     [](Las& las, std::string&) {
       put<uint32_t>(las.bytes, offsetof(LAS12Header, OffsetToData),
                     static_cast<uint32_t>(las.bytes.size() + 1000));
     },
     255, [](const Las& las) { return std::vector<std::string>{recordsMessage(las)}; }},
    {"a record count of four billion",
     setField<uint32_t>(offsetof(LAS12Header, NumberOfPointReturns), 4000000000u), 255,
     [](const Las& las) { return std::vector<std::string>{recordsMessage(las)}; }},
    {"a record length of 0", setField<uint16_t>(offsetof(LAS12Header, PointDataRecordLength), 0),
     255, says("\nData format of in.las (1) is incompatible with Length of Data Record (0)\n")},
    {"an X scale factor of 0", setField<double>(offsetof(LAS12Header, XScaleFactor), 0.0), 255,
     says(scaleMessage("0", 'X'))},
    {"a Y scale factor that is not a number",
     setField<double>(offsetof(LAS12Header, YScaleFactor), kNaN), 255,
     says(scaleMessage("nan", 'Y'))},
    {"an infinite Z scale factor", setField<double>(offsetof(LAS12Header, ZScaleFactor), -kInf),
     255, says(scaleMessage("-inf", 'Z'))},
    {"an infinite X offset", setField<double>(offsetof(LAS12Header, XOffset), kInf), 255,
     says("\nFile in.las has the offset inf for X: an offset must be a finite number\n")},
    {"an infinite MaxZ", setField<double>(offsetof(LAS12Header, MaxZ), kInf), 0, none},
    {"a GPS time that is not a number", setTime(0, kNaN), 0,
     says("warning: in.las: 1 returns not normalised")},
    {"an infinite GPS time", setTime(7, kInf), 0,
     says("warning: in.las: 1 returns not normalised")},
    {"a trajectory time that is not a number",
     [](Las&, std::string& t) { t = withTrajectoryWord(t, 100, 3, "nan"); }, 255,
     says("\nValue nan of record 100 in traj.txt is not a finite number\n")},
    {"an infinite trajectory coordinate",
     [](Las&, std::string& t) { t = withTrajectoryWord(t, 5, 0, "-inf"); }, 255,
     says("\nValue -inf of record 5 in traj.txt is not a finite number\n")},
    {"a trajectory coordinate too large for a double",
     [](Las&, std::string& t) { t = withTrajectoryWord(t, 2, 2, "1e999"); }, 255,
     says("\nValue 1e999 of record 2 in traj.txt is not a finite number\n")},
};

TEST_F(Robustness, BrokenInputsEndAsTheTableSays) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    Las las = survey_->las;
    std::string trajectory = survey_->trajectory;
    row.breakIt(las, trajectory);
    TempDir dir;
    lay(dir, las, trajectory);
    const auto before = snapshot(dir.path());
    const ToolRun r = runTool(dir.path(), args());
    if (row.status == 255) {
      expectFailure(dir.path(), before, r, row.texts(las).at(0));
    } else {
      expectCompletion(dir.path(), before, r, las);
      for (const std::string& text : row.texts(las)) {
        EXPECT_NE((r.output + r.errors).find(text), std::string::npos) << text << "\n"
                                                                       << r.output << r.errors;
      }
    }
  }
}

TEST_F(Robustness, HorizontalBoundsThatAreNotFiniteGiveWayToTheReturnsExtent) {
  // The grid is laid out over the returns themselves when the header's
  // bounds do not enclose them; bounds that are not numbers at all enclose
  // nothing, and must not be taken for a radius too fine for the grid.
  const std::pair<size_t, double> cases[] = {
      {offsetof(LAS12Header, MaxX), kNaN},
      {offsetof(LAS12Header, MinY), -kInf},
      {offsetof(LAS12Header, MinX), kInf},
  };
  for (const auto& [field, value] : cases) {
    SCOPED_TRACE(field);
    Las las = survey_->las;
    put<double>(las.bytes, field, value);
    TempDir dir;
    lay(dir, las, survey_->trajectory);
    const auto before = snapshot(dir.path());
    const ToolRun r = runTool(dir.path(), args());
    expectCompletion(dir.path(), before, r, las);
    // The same pairs as with the true bounds, perhaps summed in another order.
    const Las out{read_bytes(dir / "in_NormI.las")};
    const Las reference{survey_->normalised};
    for (size_t k = 0; k < las.count(); ++k) {
      ASSERT_NEAR(out.intensity(k), reference.intensity(k), 1) << "record " << k;
    }
  }
}

TEST_F(Robustness, MirroredXAxisGivesTheSameIntensities) {
  // A negative scale factor with negated raw values names the same points.
  Las las = survey_->las;
  put<double>(las.bytes, offsetof(LAS12Header, XScaleFactor),
              -get<double>(las.bytes, offsetof(LAS12Header, XScaleFactor)));
  for (size_t k = 0; k < las.count(); ++k) {
    const size_t at = las.record(k) + LAS_RECORD_X;
    put<int32_t>(las.bytes, at, -get<int32_t>(las.bytes, at));
  }
  TempDir dir;
  lay(dir, las, survey_->trajectory);
  const auto before = snapshot(dir.path());
  const ToolRun r = runTool(dir.path(), args());
  expectCompletion(dir.path(), before, r, las);
  const Las out{read_bytes(dir / "in_NormI.las")};
  const Las reference{survey_->normalised};
  for (size_t k = 0; k < las.count(); ++k) {
    ASSERT_EQ(out.intensity(k), reference.intensity(k)) << "record " << k;
  }
}

TEST_F(Robustness, TrajectoryCoveringHalfTheReturnsWarnsAndCompletes) {
  // The survey's returns come from two passes; a trajectory from the middle
  // of the first pass to the middle of the second leaves about half of them
  // outside its time span.
  const Las& las = survey_->las;
  std::vector<double> times;
  for (size_t k = 0; k < las.count(); ++k) times.push_back(las.time(k));
  std::sort(times.begin(), times.end());
  size_t gap = 1;
  for (size_t k = 1; k < times.size(); ++k) {
    if (times[k] - times[k - 1] > times[gap] - times[gap - 1]) gap = k;
  }
  const double from = times[gap / 2];
  const double to = times[gap + (times.size() - gap) / 2];
  std::istringstream in(survey_->trajectory);
  std::string trajectory;
  for (std::string line; std::getline(in, line);) {
    double x, y, z, t;
    std::istringstream(line) >> x >> y >> z >> t;
    if (t >= from && t <= to) trajectory += line + "\n";
  }
  TempDir dir;
  lay(dir, las, trajectory);
  const auto before = snapshot(dir.path());
  const ToolRun r = runTool(dir.path(), args());
  expectCompletion(dir.path(), before, r, las);
  EXPECT_NE(r.errors.find("warning: in.las: "), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(" pairs left out"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find(" returns not normalised"), std::string::npos) << r.errors;

  // The returns outside the span keep their intensity.
  const Las out{read_bytes(dir / "in_NormI.las")};
  std::istringstream kept(trajectory);
  double x, y, z, first, last = 0;
  kept >> x >> y >> z >> first;
  for (double t; kept >> x >> y >> z >> t;) last = t;
  size_t outside = 0;
  for (size_t k = 0; k < las.count(); ++k) {
    if (las.time(k) < first || las.time(k) >= last) {
      ++outside;
      EXPECT_EQ(out.intensity(k), las.intensity(k)) << "record " << k;
    }
  }
  EXPECT_GT(outside, las.count() / 4);
  EXPECT_LT(outside, las.count() * 3 / 4);
}

// ---- Listed names that are not LAS files ---------------------------------------

TEST_F(Robustness, ListNamingADirectoryOrAPipeIsRefused) {
  TempDir dir;
  writeText(dir / "traj.txt", survey_->trajectory);
  fs::create_directory(dir / "d.las");
  ASSERT_EQ(::mkfifo((dir / "p.las").c_str(), 0644), 0);
  const std::pair<const char*, const char*> cases[] = {
      {"d.las", "\nd.las is a directory, not a LAS file\n"},
      {"p.las", "\np.las is not a regular file\n"},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    writeText(dir / "list.txt", std::string(name) + "\n");
    const auto before = snapshot(dir.path());
    expectFailure(dir.path(), before, runTool(dir.path(), args()), message);
  }
}

// ---- Outputs that cannot be written ---------------------------------------------

// Unmounts a file system mounted by a test, however the test ends.
struct Mount {
  fs::path target;
  bool mounted = false;
  ~Mount() {
    if (mounted) ::umount2(target.c_str(), MNT_DETACH);
  }
};

TEST_F(Robustness, ReadOnlyOutputFolderFailsCleanly) {
  TempDir dir;
  fs::create_directory(dir / "data");
  writeBytes(dir / "data" / "in.las", survey_->las.bytes);
  writeText(dir / "traj.txt", survey_->trajectory);
  writeText(dir / "list.txt", "data/in.las\n");
  Mount readOnly{dir / "data"};
  if (::geteuid() == 0) {
    // Root writes through permission bits: only a read-only mount stops it.
    if (::mount(readOnly.target.c_str(), readOnly.target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "running as root and cannot bind-mount: " << std::strerror(errno);
    }
    readOnly.mounted = true;
    ASSERT_EQ(::mount(nullptr, readOnly.target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr),
              0)
        << std::strerror(errno);
  } else {
    fs::permissions(dir / "data", fs::perms::owner_write, fs::perm_options::remove);
  }
  const auto before = snapshot(dir.path());
  const ToolRun r = runTool(dir.path(), args());
  expectFailure(dir.path(), before, r,
                "\nCannot open output file data/in_NormI.las for writing intensity normalized "
                "data\n");
  // Stopped before the pairing, the error line saying why.
  EXPECT_EQ(r.output.find("Searching for return pairs"), std::string::npos) << r.output;
  EXPECT_EQ(r.errors.rfind("error: Cannot open output file data/in_NormI.las for writing "
                           "intensity normalized data: its folder data cannot be written (",
                           0),
            0u)
      << r.errors;
  // No folder made for the temporary files is left.
  EXPECT_FALSE(fs::exists(dir / "tmp_RAI_data"));
  EXPECT_FALSE(fs::exists(dir / "tmp_RET_data"));
  if (!readOnly.mounted)
    fs::permissions(dir / "data", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(Robustness, FoldersMadeForTemporaryFilesAreGoneAfterASuccessfulRun) {
  // A name with a folder part, relative and absolute: the temporary files
  // tmp_RAI_... and tmp_RET_... get folders of their own in the working
  // folder, which the run removes again; a folder that was there and holds
  // a file of the user's stays.
  TempDir dir;
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "tmp_RAI_data");
  writeText(dir / "tmp_RAI_data" / "notes.txt", "the user's");
  writeBytes(dir / "data" / "in.las", survey_->las.bytes);
  writeText(dir / "traj.txt", survey_->trajectory);
  for (const std::string& name : {std::string("data/in.las"), (dir / "data" / "in.las").string()}) {
    SCOPED_TRACE(name);
    writeText(dir / "list.txt", name + "\n");
    const ToolRun r = runTool(dir.path(), args());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
      const std::string entry = e.path().filename().string();
      if (entry.rfind("tmp_R", 0) == 0) left.push_back(entry);
    }
    EXPECT_EQ(left, std::vector<std::string>{"tmp_RAI_data"});
    fs::remove(dir / "data" / "in_NormI.las");
  }
}

TEST_F(Robustness, FileWhereAFolderIsExpectedFailsCleanly) {
  // The temporary file of data/in.las goes into the folder tmp_RAI_data,
  // which is a file here.
  TempDir dir;
  fs::create_directory(dir / "data");
  writeBytes(dir / "data" / "in.las", survey_->las.bytes);
  writeText(dir / "traj.txt", survey_->trajectory);
  writeText(dir / "list.txt", "data/in.las\n");
  writeText(dir / "tmp_RAI_data", "not a folder");
  const auto before = snapshot(dir.path());
  expectFailure(dir.path(), before, runTool(dir.path(), args()),
                "\nFailed to open binary file tmp_RAI_data/in.dat for writing\n");
}

TEST_F(Robustness, TrajectoryOfAnotherTimeScaleStopsBeforeThePairing) {
  // Every trajectory time a billion seconds later: no return can be placed,
  // which the run tells before it pairs, with the stop the model would make.
  TempDir dir;
  std::istringstream in(survey_->trajectory);
  std::ostringstream shifted;
  shifted.precision(17);
  for (double x, y, z, t; in >> x >> y >> z >> t;) {
    shifted << x << ' ' << y << ' ' << z << ' ' << t + 1e9 << '\n';
  }
  lay(dir, survey_->las, shifted.str());
  const auto before = snapshot(dir.path());
  const ToolRun r = runTool(dir.path(), args());
  expectFailure(dir.path(), before, r, "\nFailed to open binary file tmp_RAI_in.dat for reading\n");
  EXPECT_EQ(r.output.find("Searching for return pairs"), std::string::npos) << r.output;
  EXPECT_NE(r.errors.find("warning: in.las: no pairs found (returns' GPS times "),
            std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("do not overlap the trajectory's"), std::string::npos) << r.errors;
}

TEST_F(Robustness, FullDiskFailsCleanly) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  // A 588 KB input on a 1 MB file system: its normalised copy cannot fit,
  // which stops the run before the pairing; without outputs (-n), the pairs
  // held in memory are never on disk, but past the pair memory budget (1
  // byte) they do not fit with a pair distance of 1, found when written.
  TempDir sim;
  Survey big;
  ASSERT_NO_FATAL_FAILURE(simulateOneFile("--points 21000 --seed 3", sim, big));
  const struct {
    const char* distance;
    bool outputs;
    const char* pairMemory;
    const char* message;
    const char* reason;
  } cases[] = {
      {"1", false, "1", "\nFailed to write the pairs to a temporary file in the working folder\n",
       ": No space left on device\n"},
      {"0.3", true, nullptr,
       "\nNot enough free space for the outputs and temporary files of this run (819227 bytes "
       "needed in ., ",
       " elsewhere\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    if (c.pairMemory != nullptr) ::setenv("LAS_VORDIX_PAIR_MEMORY", c.pairMemory, 1);
    TempDir dir;
    Mount small{dir / "disk"};
    fs::create_directory(small.target);
    if (::mount("tmpfs", small.target.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    small.mounted = true;
    writeBytes(small.target / "in.las", big.las.bytes);
    writeText(small.target / "list.txt", "in.las\n");
    writeText(dir / "traj.txt", big.trajectory);
    const auto before = snapshot(dir.path());
    std::vector<std::string> words = {"list.txt", "../traj.txt", c.distance, "1", "10", "3600"};
    if (!c.outputs) words.push_back("-n");
    const ToolRun r = runTool(small.target, words);
    ::unsetenv("LAS_VORDIX_PAIR_MEMORY");
    expectSafeEnd(dir.path(), before, r);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // What the run could not finish is gone, and standard error says why.
    EXPECT_FALSE(fs::exists(small.target / "tmp_RAI_in.dat"));
    EXPECT_TRUE(endsWith(r.errors, c.reason)) << r.errors;
  }
}

TEST_F(Robustness, AUsersPartialFileSurvivesSuccessAndFailure) {
  // NAME_NormI.las.partial is a name a user may have chosen; the run writes
  // under a name of its own and removes only that. In the second case a
  // folder takes the output's name, which stops the run before the pairing.
  for (const bool outputBlocked : {false, true}) {
    SCOPED_TRACE(outputBlocked);
    TempDir dir;
    lay(dir, survey_->las, survey_->trajectory);
    writeText(dir / "in_NormI.las.partial", "the user's notes");
    if (outputBlocked) fs::create_directory(dir / "in_NormI.las");
    const ToolRun r = runTool(dir.path(), args());
    EXPECT_EQ(r.signal, 0);
    if (outputBlocked) {
      EXPECT_EQ(r.status, 255) << r.output;
      EXPECT_TRUE(endsWith(
          r.output,
          "\nCannot open output file in_NormI.las for writing intensity normalized data\n"))
          << r.output;
    } else {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(read_bytes(dir / "in_NormI.las") == survey_->normalised);
    }
    EXPECT_EQ(e2e::read_text(dir / "in_NormI.las.partial"), "the user's notes");
    for (const std::string& name : namesUnder(dir.path())) {
      EXPECT_EQ(name.find("in_NormI.las.partial."), std::string::npos) << name;
    }
  }
}

// ---- Memory ---------------------------------------------------------------------

TEST_F(Robustness, AddressSpaceLimitEndsWithAMessageOrCompletes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  // Below some size (that of the program and its libraries, which grows as
  // the program does) it cannot even be loaded; from there on every
  // allocation that fails names itself and ends the run with status 255, and
  // a small survey needs well under 64 MB. The smallest limit tried is the
  // first, in steps of 256 kB, at which the program starts at all.
  int loads = 4096;
  while (loads < 32768 &&
         e2e::run_split(fs::temp_directory_path(), "ulimit -v " + std::to_string(loads) +
                                                       " && exec " + quote(kTool) + " --version")
                 .status != 0) {
    loads += 256;
  }
  ASSERT_LT(loads, 32768) << "the program does not start within 32 MB of address space";
  std::vector<int> limits = {loads};
  for (const int kilobytes : {10240, 12288, 16384, 24576, 32768, 65536}) {
    if (kilobytes > loads) limits.push_back(kilobytes);
  }
  for (const int kilobytes : limits) {
    SCOPED_TRACE(kilobytes);
    TempDir dir;
    lay(dir, survey_->las, survey_->trajectory);
    const auto before = snapshot(dir.path());
    std::string command = "ulimit -v " + std::to_string(kilobytes) + " && exec " + quote(kTool);
    for (const std::string& a : args()) command += " " + a;
    const e2e::SplitRun r = e2e::run_split(dir.path(), command);
    const ToolRun run{r.status, 0, r.out, r.err};
    if (r.status == 255) {
      const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2));
      EXPECT_NE(last.find("allocate memory"), std::string::npos) << r.out;
      expectFailure(dir.path(), before, run, last);
    } else {
      EXPECT_EQ(r.status, 0) << r.out;
      expectCompletion(dir.path(), before, run, survey_->las);
    }
    if (kilobytes >= 65536) {
      EXPECT_EQ(r.status, 0) << r.out;
    }
  }
}

TEST_F(Robustness, AReturnFarOutsideTheHeaderCostsMemoryForTheReturnsNotTheArea) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  // One return moved 670 km east and 500 m north of a small tile whose
  // header keeps the tile's bounds: the grid of 1 m cells that encloses it
  // spans some 350 million cells (1.4 GB as an array of cell counts). Only
  // the cells that hold returns are kept, so the run fits in 100 MB of
  // address space. -n: the far return's range is too long for an output.
  Las las = survey_->las;
  const size_t at = las.record(las.count() / 2);
  const double scaleX = get<double>(las.bytes, offsetof(LAS12Header, XScaleFactor));
  const double scaleY = get<double>(las.bytes, offsetof(LAS12Header, YScaleFactor));
  put<int32_t>(las.bytes, at, get<int32_t>(las.bytes, at) + static_cast<int32_t>(670000 / scaleX));
  put<int32_t>(las.bytes, at + 4,
               get<int32_t>(las.bytes, at + 4) + static_cast<int32_t>(500 / scaleY));
  TempDir dir;
  lay(dir, las, survey_->trajectory);
  std::string command = "ulimit -v 102400 && exec " + quote(kTool);
  for (const std::string& a : args()) command += " " + a;
  const e2e::SplitRun r = e2e::run_split(dir.path(), command + " -n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Optimal Range Normalization Exponent:"), std::string::npos) << r.out;
}

// ---- A console that is closed or gone --------------------------------------------

TEST_F(Robustness, UnwritableConsoleStillWritesCompleteOutputsAndEndsWith255) {
  // The outputs are complete, but a report nobody could read makes the run a
  // failure; no console text may end up in a file the run writes.
  for (const Console console : {Console::Closed, Console::BrokenPipe, Console::Full}) {
    SCOPED_TRACE(static_cast<int>(console));
    TempDir dir;
    lay(dir, survey_->las, survey_->trajectory);
    const auto before = snapshot(dir.path());
    const ToolRun r = runTool(dir.path(), args(), console);
    expectSafeEnd(dir.path(), before, r);
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_EQ(r.output + r.errors, "") << "nothing goes to standard error";
    EXPECT_TRUE(read_bytes(dir / "in_NormI.las") == survey_->normalised);
    EXPECT_FALSE(fs::exists(dir / "tmp_RAI_in.dat"));
  }
}

// ---- Memory errors and leaks under valgrind ---------------------------------------

TEST(Valgrind, SmallSurveyRunsWithoutErrorsOrLeaks) {
  if (std::system("valgrind --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "valgrind is not installed";
  }
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(e2e::simulate_in(dir.path(), "--files 2 --points 1500 --seed 4"));
  const e2e::RunResult r =
      run_in(dir.path(),
             "valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=all "
             "--errors-for-leak-kinds=all --track-fds=no --quiet " +
                 quote(kTool) + " list.txt traj.txt 1 1 10 3600");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("=="), std::string::npos) << r.output;
  EXPECT_TRUE(fs::exists(dir / "survey_01_NormI.las"));
  EXPECT_TRUE(fs::exists(dir / "survey_02_NormI.las"));
}

}  // namespace
