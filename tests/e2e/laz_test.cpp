// LAS_Vordix on LAZ inputs: the same survey as LAS and as LAZ (compressed
// with LAS_Vordix_laz) gives the same report, and the LAZ run's outputs
// decompress to the LAS run's byte for byte and equal what LAS_Vordix_laz
// makes of them; -olas and -olaz; and LAZ files broken in the ways a damaged
// or hostile file is, each refused with a message naming the file (and the
// chunk) and nothing left behind.
#include <gtest/gtest.h>

#include "../real_data_skip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "laz/laz_file.h"

namespace {

namespace fs = std::filesystem;
using e2e::quote;
using e2e::read_bytes;
using e2e::run_in;
using e2e::TempDir;

const std::string kTool = KELDARO_LAS_VORDIX;
const std::string kConverter = KELDARO_LAS_VORDIX_LAZ;
const std::string kSimulator = KELDARO_SIMULATE_SURVEY;
const fs::path kShared = KELDARO_SHARED_DIR;

void convert(const fs::path& dir, const std::string& how, const std::string& from,
             const std::string& to) {
  const e2e::RunResult r = run_in(dir, quote(kConverter) + " " + how + " " + from + " " + to);
  ASSERT_EQ(r.status, 0) << how << " " << from << ": " << r.output;
}

// The files of a folder by name, without the list and the trajectory.
std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The console text of a run with every listed name's .laz read as .las,
// without the CPU time, which differs from run to run.
std::string asLasNames(const std::string& text) {
  const std::string named = std::regex_replace(text, std::regex(R"(\.laz\b)"), ".las");
  return std::regex_replace(named, std::regex(R"(Elapsed CPU time [0-9.]+)"), "Elapsed CPU time");
}

// A survey in two folders: las/ with the LAS files and its list, laz/ with
// the same files compressed and a list of the .laz names.
struct TwoForms {
  TempDir las, laz;
  std::vector<std::string> bases;  // the files' names without extension
  std::string arguments;           // the run's arguments after the list
};

void writeLists(TwoForms& s) {
  std::string lasList, lazList;
  for (const std::string& b : s.bases) {
    lasList += b + ".las\n";
    lazList += b + ".laz\n";
  }
  e2e::write_text(s.las / "list.txt", lasList);
  e2e::write_text(s.laz / "list.txt", lazList);
}

void simulatedTwoForms(TwoForms& s, const std::string& options) {
  std::string arguments;
  ASSERT_NO_FATAL_FAILURE(e2e::simulate_in(s.las.path(), options, &arguments));
  // The simulator's command: LIST TRAJECTORY and the four thresholds.
  s.arguments = arguments.substr(arguments.find(' ') + 1);
  std::istringstream list(e2e::read_text(s.las / arguments.substr(0, arguments.find(' '))));
  for (std::string name; list >> name;) s.bases.push_back(name.substr(0, name.size() - 4));
  const std::string trajectory = s.arguments.substr(0, s.arguments.find(' '));
  fs::copy_file(s.las / trajectory, s.laz / trajectory);
  for (const std::string& b : s.bases) {
    ASSERT_NO_FATAL_FAILURE(
        convert(s.las.path(), "compress", b + ".las", (s.laz / (b + ".laz")).string()));
  }
  writeLists(s);
}


bool realTwoForms(TwoForms& s) {
  const fs::path las = kShared / "realdata" / "pdal_sample_c.las";
  const fs::path laz = kShared / "realdata" / "laz" / "pdal_sample_c.laz";
  const fs::path traj = kShared / "realdata" / "pdal_sample_c_traj_rebuilt.xyzt.txt";
  if (!fs::exists(las) || !fs::exists(laz) || !fs::exists(traj)) return false;
  fs::copy_file(las, s.las / "sample_c.las");
  fs::copy_file(laz, s.laz / "sample_c.laz");
  for (const TempDir* d : {&s.las, &s.laz}) fs::copy_file(traj, d->path() / "traj.txt");
  s.bases = {"sample_c"};
  s.arguments = "traj.txt 1 1 10 100000";
  writeLists(s);
  return true;
}

class LazRuns : public testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kConverter)) FAIL() << "LAS_Vordix_laz not built: " << kConverter;
  }

  // The LAZ run of the survey against its LAS run with the same options:
  // the same console text and status; each NAME_NormI.laz decompresses to
  // the LAS run's NAME_NormI.las and is what compressing that gives. With
  // -olas and -olaz the other form of each output, the same bytes.
  void expectSameRuns(TwoForms& s, const std::string& options) {
    const std::string command = quote(kTool) + " list.txt " + s.arguments + options;
    const e2e::SplitRun las = e2e::run_split(s.las.path(), command);
    ASSERT_EQ(las.status, 0) << las.out << las.err;
    const e2e::SplitRun laz = e2e::run_split(s.laz.path(), command);
    ASSERT_EQ(laz.status, 0) << laz.out << laz.err;
    EXPECT_EQ(asLasNames(laz.out), asLasNames(las.out));
    EXPECT_EQ(asLasNames(laz.err), las.err);
    for (const std::string& b : s.bases) {
      SCOPED_TRACE(b);
      const std::string lasOut = b + "_NormI.las", lazOut = b + "_NormI.laz";
      ASSERT_TRUE(fs::exists(s.laz / lazOut));
      convert(s.laz.path(), "decompress", lazOut, "decompressed.las");
      EXPECT_EQ(read_bytes(s.laz / "decompressed.las"), read_bytes(s.las / lasOut));
      convert(s.las.path(), "compress", lasOut, "compressed.laz");
      EXPECT_EQ(read_bytes(s.las / "compressed.laz"), read_bytes(s.laz / lazOut));
      for (const TempDir* d : {&s.las, &s.laz}) {
        fs::remove(d->path() / "decompressed.las");
        fs::remove(d->path() / "compressed.laz");
      }
    }
    // Each form asked for of the other inputs: the same bytes again.
    const e2e::SplitRun olas = e2e::run_split(s.laz.path(), command + " -olas");
    ASSERT_EQ(olas.status, 0) << olas.out << olas.err;
    const e2e::SplitRun olaz = e2e::run_split(s.las.path(), command + " -olaz");
    ASSERT_EQ(olaz.status, 0) << olaz.out << olaz.err;
    for (const std::string& b : s.bases) {
      EXPECT_EQ(read_bytes(s.laz / (b + "_NormI.las")), read_bytes(s.las / (b + "_NormI.las")));
      EXPECT_EQ(read_bytes(s.las / (b + "_NormI.laz")), read_bytes(s.laz / (b + "_NormI.laz")));
    }
  }
};

TEST_F(LazRuns, SimulatedSurveysGiveTheLasRun) {
  const char* const surveys[] = {
      "--files 2 --points 30000 --passes 3 --seed 5 --exponent 1.2",
      "--files 2 --points 20000 --passes 3 --seed 6 --version 1.4 --format 6 --extra-bytes 4 "
      "--evlr 40",
  };
  for (const char* survey : surveys) {
    SCOPED_TRACE(survey);
    TwoForms s;
    ASSERT_NO_FATAL_FAILURE(simulatedTwoForms(s, survey));
    expectSameRuns(s, "");
  }
}

TEST_F(LazRuns, RealTileWithGainsGivesTheLasRun) {
  TwoForms s;
  if (!realTwoForms(s)) KELDARO_SKIP_WITHOUT_REAL_DATA(kShared / "realdata");
  expectSameRuns(s, " -gains");
}

TEST_F(LazRuns, OutputFormsAskedForTwiceAreRefused) {
  TempDir dir;
  const e2e::RunResult r =
      run_in(dir.path(), quote(kTool) + " list.txt traj.txt 1 1 10 3600 -olas -olaz");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("-olas and -olaz"), std::string::npos) << r.output;
}

// ---- Broken LAZ files ------------------------------------------------------------------------

// A LAZ file as parts: everything before the first chunk, the chunks, and
// what follows them, so that a case can cut or rewrite one part.
struct LazParts {
  std::vector<uint8_t> bytes;
  laz::LazLayout layout;
  uint64_t pointsAt = 0;  // offset to the point data: the chunk table pointer
};

LazParts partsOf(const fs::path& file) {
  LazParts p;
  p.bytes = read_bytes(file);
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(file.c_str(), "rb"),
                                                       &std::fclose);
  std::string why;
  EXPECT_TRUE(laz::readLazLayout(f.get(), p.bytes.size(), p.layout, why)) << why;
  uint32_t offset = 0;
  std::memcpy(&offset, &p.bytes[96], 4);
  p.pointsAt = offset;
  return p;
}

// The laszip VLR's payload: after the last 54-byte VLR header whose record
// id is 22204.
size_t lazVlrPayload(const std::vector<uint8_t>& bytes) {
  for (size_t at = 0; at + 54 < bytes.size(); ++at) {
    if (std::memcmp(&bytes[at + 2], "laszip encoded", 14) == 0) return at + 54;
  }
  return 0;
}

// The file rebuilt with chunk k's bytes cut to keep of them and a chunk table
// that says so: a chunk whose bytes end before its records do.
std::vector<uint8_t> withChunkCut(const LazParts& p, size_t k, uint64_t keep) {
  std::vector<laz::ChunkEntry> chunks = p.layout.chunks;
  std::vector<uint8_t> out(p.bytes.begin(), p.bytes.begin() + chunks.front().offset);
  for (size_t c = 0; c < chunks.size(); ++c) {
    const uint64_t n = c == k ? keep : chunks[c].bytes;
    out.insert(out.end(), p.bytes.begin() + chunks[c].offset,
               p.bytes.begin() + chunks[c].offset + n);
    chunks[c].bytes = n;
  }
  const uint64_t table = out.size();
  const std::vector<uint8_t> encoded = laz::encodeChunkTable(chunks, p.layout.vlr.variableChunks());
  out.insert(out.end(), encoded.begin(), encoded.end());
  std::memcpy(&out[p.pointsAt], &table, 8);
  return out;
}

TEST(BrokenLaz, EveryDamageIsRefusedNamingTheFileAndNothingIsLeft) {
  const fs::path fixture = kShared / "realdata" / "laz" / "pdal_sample_c_chunk1000.laz";
  const fs::path good = kShared / "realdata" / "laz" / "pdal_sample_c.laz";
  const fs::path traj = kShared / "realdata" / "pdal_sample_c_traj_rebuilt.xyzt.txt";
  if (!fs::exists(fixture) || !fs::exists(good) || !fs::exists(traj)) {
    KELDARO_SKIP_WITHOUT_REAL_DATA(kShared / "realdata" / "laz");
  }
  const LazParts p = partsOf(fixture);
  ASSERT_EQ(p.layout.chunks.size(), 15u);
  const size_t vlr = lazVlrPayload(p.bytes);
  ASSERT_NE(vlr, 0u);
  const size_t items = vlr + 34;  // type, size, version of each item
  const auto edited = [&p](size_t at, std::vector<uint8_t> with) {
    std::vector<uint8_t> b = p.bytes;
    std::copy(with.begin(), with.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  const uint64_t last = p.layout.chunks.back().offset + p.layout.chunks.back().bytes;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* stdoutText;  // what standard output says
    const char* errorText;   // what the error line says besides the file's name
    bool smallMemory = false;  // run under a 256 MB address-space limit
  };
  // A chunk size of 2,000,000 and a header that counts 15 such chunks: 30
  // million records claimed by 15 chunks of some 8 kB, each within what the
  // layout check lets through, and which nothing may be sized by.
  std::vector<uint8_t> claiming = p.bytes;
  const uint32_t chunkSize = 2000000, claimed = 15 * chunkSize;
  std::memcpy(&claiming[vlr + 12], &chunkSize, 4);
  std::memcpy(&claiming[107], &claimed, 4);  // the count, and all of them first returns
  std::memcpy(&claiming[111], &claimed, 4);
  std::fill(claiming.begin() + 115, claiming.begin() + 131, 0);
  const Case cases[] = {
      {"cut inside its chunks",
       std::vector<uint8_t>(p.bytes.begin(), p.bytes.begin() + p.layout.chunks[7].offset + 100),
       "cannot be read as LAZ", "chunk table"},
      {"chunk 8 of 15 ends early", withChunkCut(p, 7, p.layout.chunks[7].bytes / 3),
       "Failed to read the point records of", "chunk 8 of 15"},
      {"chunk table pointer beyond the end", edited(p.pointsAt, {0xff, 0xff, 0xff, 0x00}),
       "cannot be read as LAZ", "chunk table"},
      {"chunk table pointer into the chunks",
       edited(p.pointsAt, {static_cast<uint8_t>(last - 500), static_cast<uint8_t>((last - 500) >> 8),
                           static_cast<uint8_t>((last - 500) >> 16), 0}),
       "cannot be read as LAZ", ""},
      {"item sizes that miss the record length", edited(items + 6 * 2 + 2, {7, 0}),
       "cannot be read as LAZ", "size 7"},
      {"an unknown item", edited(items + 6 * 2, {99, 0}), "cannot be read as LAZ", "99"},
      {"an unknown item version", edited(items + 6 * 1 + 4, {9, 0}), "cannot be read as LAZ",
       "9"},
      {"a compressor the codec does not have", edited(vlr, {7, 0}), "cannot be read as LAZ",
       "compressor"},
      {"a .laz of uncompressed points", edited(104, {3}), "does not mark compressed points", ""},
      {"30 million records claimed by 120 kB", claiming, "cannot be read as LAZ",
       "claims 2000000 records in", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::copy_file(good, dir / "good.laz");
    fs::copy_file(traj, dir / "traj.txt");
    e2e::write_bytes(dir / "bad.laz", c.bytes);
    // The broken file first: a run that fails in a later file's pairing
    // keeps the pair files of those before, as it does for LAS files.
    e2e::write_text(dir / "list.txt", "bad.laz\ngood.laz\n");
    const std::set<std::string> before = names(dir.path());
    // AddressSanitizer reserves far more address space than any such limit:
    // there the claim's refusal is checked without it.
    bool limited = c.smallMemory;
#if defined(__SANITIZE_ADDRESS__)
    limited = false;
#endif
    const e2e::SplitRun r = e2e::run_split(
        dir.path(), std::string(limited ? "ulimit -v 262144; " : "") + quote(kTool) +
                        " list.txt traj.txt 1 1 10 100000");
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE(r.out.find(c.stdoutText), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bad.laz"), std::string::npos) << r.out;
    // One error line, naming the file and what is wrong.
    std::vector<std::string> errors;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("error: ", 0) == 0) errors.push_back(line);
    }
    ASSERT_EQ(errors.size(), 1u) << r.err;
    EXPECT_NE(errors[0].find("bad.laz"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.errorText), std::string::npos) << errors[0];
    EXPECT_EQ(names(dir.path()), before) << "a run that failed left a file";
    EXPECT_EQ(read_bytes(dir / "bad.laz"), c.bytes);
  }
}

}  // namespace
