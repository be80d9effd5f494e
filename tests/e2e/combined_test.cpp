// End to end: the ways of giving a survey, its forms and the options of a
// delivered survey used together. A tiled survey as LAZ, listed as a folder
// or on standard input, paired across its files and written into a folder
// of its own, gives the report, the record and (decompressed) the outputs
// of the same survey as LAS.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::read_bytes;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kConverter = KELDARO_LAS_VORDIX_LAZ;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const char* const kNumbers = " 1 1 10 3600";

void convert(const fs::path& dir, const std::string& how, const fs::path& from,
             const fs::path& to) {
  const e2e::RunResult r =
      e2e::run_in(dir, quote(kConverter) + " " + how + " " + quote(from.string()) + " " + quote(to.string()));
  ASSERT_EQ(r.status, 0) << how << " " << from << ": " << r.output;
}

// The text with every file's extension, in any case, written .X and without
// the CPU time, which differs from run to run.
std::string withoutForms(const std::string& text) {
  const std::string named = std::regex_replace(text, std::regex(R"(\.(las|laz|LAS|LAZ)\b)"), ".X");
  return std::regex_replace(named, std::regex(R"(Elapsed CPU time [0-9.]+)"), "Elapsed CPU time");
}

class Combined : public testing::Test {
 protected:
  // las/survey/ holds the tiles of a two-block survey, laz/survey/ the
  // same tiles compressed, the first one named in upper case (NAME.LAZ), as
  // some deliveries name their files.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    const fs::path tiles = *base_ / "tiles";
    fs::create_directory(tiles);
    const e2e::RunResult r =
        e2e::run_in(tiles, quote(kSimulator) +
                               " --out . --files 2 --points 20000 --seed 4 --layout tiles --tile 40");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char* form : {"las", "laz"}) fs::create_directories(*base_ / form / "survey");
    bool first = true;
    for (const auto& e : fs::directory_iterator(tiles)) {
      if (e.path().extension() != ".las") continue;
      stems_.push_back(e.path().stem().string());
    }
    std::sort(stems_.begin(), stems_.end());
    for (const std::string& stem : stems_) {
      const std::string laz = first ? ".LAZ" : ".laz";
      first = false;
      fs::copy_file(tiles / (stem + ".las"), *base_ / "las" / "survey" / (stem + ".las"));
      convert(tiles, "compress", stem + ".las", *base_ / "laz" / "survey" / (stem + laz));
    }
    for (const char* form : {"las", "laz"}) fs::copy_file(tiles / "traj.txt", *base_ / form / "traj.txt");
  }
  static void TearDownTestSuite() {
    delete base_;
    stems_.clear();
  }
  // A copy of one form of the survey in a fresh folder.
  static void lay(const char* form, const fs::path& dir) {
    fs::copy(base_->path() / form, dir, fs::copy_options::recursive);
  }
  static TempDir* base_;
  static std::vector<std::string> stems_;
};
TempDir* Combined::base_ = nullptr;
std::vector<std::string> Combined::stems_;

TEST_F(Combined, LazTilesInAFolderGiveTheLasRun) {
  if (!fs::exists(kConverter)) FAIL() << "LAS_Vordix_laz not built: " << kConverter;
  const std::string options = " -across -gains -qc qc.json -odir out -q";
  TempDir las;
  lay("las", las.path());
  const e2e::SplitRun expected =
      e2e::run_split(las.path(), quote(kTool) + " survey traj.txt" + kNumbers + options);
  ASSERT_EQ(expected.status, 0) << expected.out << expected.err;
  const struct {
    const char* what;
    const char* list;    // LIST
    const char* extra;   // options beyond the LAS run's
    const char* input;   // what standard input reads
    const char* output;  // the outputs' extension
  } cases[] = {
      {"folder", "survey", "", "", ".laz"},
      {"standard input", "-", "", " < names.txt", ".laz"},
      {"folder, LAS outputs", "survey", " -olas", "", ".las"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    lay("laz", dir.path());
    std::string names;
    for (size_t k = 0; k < stems_.size(); ++k) {
      names += "survey/" + stems_[k] + (k == 0 ? ".LAZ\n" : ".laz\n");
    }
    e2e::write_text(dir / "names.txt", names);
    const std::string command = quote(kTool) + " " + c.list + " traj.txt" + kNumbers + options +
                                c.extra + c.input;
    const e2e::SplitRun got = e2e::run_split(dir.path(), command);
    ASSERT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_EQ(withoutForms(got.out), withoutForms(expected.out));
    EXPECT_EQ(withoutForms(got.err), withoutForms(expected.err));
    for (const std::string& stem : stems_) {
      SCOPED_TRACE(stem);
      const fs::path output = dir / "out" / (stem + "_NormI" + c.output);
      ASSERT_TRUE(fs::exists(output));
      fs::path las_bytes = output;
      if (std::string(c.output) == ".laz") {
        las_bytes = dir / "decompressed.las";
        convert(dir.path(), "decompress", output, las_bytes);
      }
      EXPECT_EQ(read_bytes(las_bytes), read_bytes(las / "out" / (stem + "_NormI.las")));
    }
  }
}

}  // namespace
