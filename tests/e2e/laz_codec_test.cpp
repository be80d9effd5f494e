// LAS_Vordix_laz on the LAZ fixtures of the shared folder: every LAZ file
// decompresses to the LAS the reference writer's decoder gave, and every such
// LAS compresses back to the reference's LAZ bytes (but for the laszip VLR's
// description and writer version); and the converter's refusals.
#include <gtest/gtest.h>

#include "../real_data_skip.h"
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "signal_support.h"

namespace {

using namespace e2e;

const fs::path kFixtures = KELDARO_LAZ_FIXTURES;
const std::string kTool = KELDARO_LAS_VORDIX_LAZ;

// The fixtures belong to every CI run: missing, a failure there, else a skip.
#define REQUIRE_FIXTURES()                                                                     \
  do {                                                                                         \
    if (!fs::exists(kFixtures / "pdal_sample_c.laz")) KELDARO_SKIP_WITHOUT_REAL_DATA(kFixtures); \
  } while (false)

RunResult runTool(const fs::path& dir, const std::string& args) {
  return run_in(dir, quote(kTool) + " " + args);
}

// The file with the laszip VLR's description and version bytes zeroed.
std::vector<uint8_t> maskWriter(std::vector<uint8_t> bytes) {
  // Bytes 94 and 100 of a LAS header hold its size and the number of variable length records; the
  // first record follows the header directly.
  const size_t headerSize = get<uint16_t>(bytes, 94);
  const uint32_t vlrs = get<uint32_t>(bytes, 100);
  size_t at = headerSize;
  for (uint32_t i = 0; i < vlrs && at + 54 <= bytes.size(); ++i) {
    const size_t length = get<uint16_t>(bytes, at + 20);
    // The user id starts 2 bytes into the 54-byte record header. The second condition keeps the
    // fills, which reach 8 bytes into the payload, inside the buffer.
    if (std::memcmp(bytes.data() + at + 2, "laszip encoded", 14) == 0 && at + 62 <= bytes.size()) {
      // Bytes 22 to 53 are the description; 58 to 61 are the version fields, after the 4 bytes of
      // compressor and coder. The rest of the payload, such as the chunk size, stays under
      // comparison.
      std::fill(bytes.begin() + at + 22, bytes.begin() + at + 54, 0);
      std::fill(bytes.begin() + at + 58, bytes.begin() + at + 62, 0);
    }
    at += 54 + length;
  }
  return bytes;
}

// If one buffer is a prefix of the other, the result is the shorter length, so it need not be a
// valid index into both.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Each name stands for a pair, NAME.laz and NAME.decoded.las. The COPC fixture is absent because
// its decoded file is not expected to match byte for byte.
const char* const kAllFixtures[] = {
    "pdal_sample_c", "pdal_autzen-thin", "pdal_mvk-thin", "pdal_test1_4", "pdal_autzen_trim_7",
    "leeward_points", "pdal_sample_c_chunk1000", "pdal_test1_4_chunk300",
    "pdal_test1_4_varchunk", "pdal_test1_4_extrabytes", "leeward_points_extrabytes",
    "autzen_trim_format8", "autzen_trim_format8_3channels", "autzen_trim_format8_3channels_v4",
    "pdal_test1_4_format9", "autzen_trim_format10", "pdal_mvk-thin_format0",
    "pdal_sample_c_format2", "pdal_test1_4_evlr", "pdal_test1_4_compat", "pdal_sample_c_stdout",
    "pdal_sample_c_lax"};

TEST(LazDecompress, EveryFixtureGivesTheReferenceLasByteForByte) {
  REQUIRE_FIXTURES();
  TempDir dir;
  // Every pass writes the same out.las, so from the second on the converter also has to replace an
  // existing output.
  for (const char* name : kAllFixtures) {
    SCOPED_TRACE(name);
    const RunResult r = runTool(dir.path(), "decompress " + quote((kFixtures / (std::string(name) + ".laz")).string()) + " out.las");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> ours = read_bytes(dir / "out.las");
    const std::vector<uint8_t> theirs = read_bytes(kFixtures / (std::string(name) + ".decoded.las"));
    // Comparing inside EXPECT_TRUE keeps gtest from printing whole files; the sizes and the first
    // difference are enough to start from.
    EXPECT_TRUE(ours == theirs) << "sizes " << ours.size() << " and " << theirs.size()
                                << ", first difference at byte " << firstDifference(ours, theirs);
  }
}

// The reference reader drops the COPC VLRs when it writes LAS; a plain decode
// keeps them, so only the points and the header's other fields compare.
TEST(LazDecompress, CopcGivesTheReferencePointsInFileOrder) {
  REQUIRE_FIXTURES();
  TempDir dir;
  const RunResult r = runTool(dir.path(), "decompress " + quote((kFixtures / "pdal_autzen_trim_7_copc.laz").string()) + " out.las");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> ours = read_bytes(dir / "out.las");
  const std::vector<uint8_t> theirs = read_bytes(kFixtures / "pdal_autzen_trim_7_copc.decoded.las");
  // 110000 records of 36 bytes, 3960000 bytes in all.
  const size_t points = 110000 * 36;
  // The records start at different offsets in the two files, since ours keeps variable length
  // records that the reference lacks. Our start is read from byte 96; the reference's is pinned to
  // 1679 so that the comparison below can use it.
  const size_t ourStart = get<uint32_t>(ours, 96);
  ASSERT_EQ(get<uint32_t>(theirs, 96), 1679u);
  ASSERT_GE(ours.size(), ourStart + points);
  EXPECT_TRUE(std::equal(ours.begin() + ourStart, ours.begin() + ourStart + points, theirs.begin() + 1679));
  for (size_t i = 0; i < 375; ++i) {
    // Left out are bytes 96 to 103, the point offset and the record count, and 235 to 246, the
    // start and number of extended records. The other bytes of the 375-byte LAS 1.4 header must
    // agree.
    const bool vlrOrEvlrField = (i >= 96 && i < 104) || (i >= 235 && i < 247);
    if (!vlrOrEvlrField) {
      EXPECT_EQ(ours[i], theirs[i]) << "header byte " << i;
    }
  }
}

TEST(LazCompress, EveryPlainFixtureGivesTheReferenceLazApartFromTheWriterFields) {
  REQUIRE_FIXTURES();
  struct Case {
    const char* name;
    const char* chunk;
  };
  // The chunk argument has to repeat the one behind the reference file, because chunk borders
  // shape the compressed bytes. The _stdout and _lax fixtures are only decompressed, not
  // reproduced here.
  const Case cases[] = {
      {"pdal_sample_c", "50000"}, {"pdal_autzen-thin", "50000"}, {"pdal_mvk-thin", "50000"},
      {"pdal_test1_4", "50000"}, {"pdal_autzen_trim_7", "50000"}, {"leeward_points", "50000"},
      {"pdal_sample_c_chunk1000", "1000"}, {"pdal_test1_4_chunk300", "300"},
      {"pdal_test1_4_varchunk", "0"}, {"pdal_test1_4_extrabytes", "50000"},
      {"leeward_points_extrabytes", "50000"}, {"autzen_trim_format8", "50000"},
      {"autzen_trim_format8_3channels", "50000"}, {"autzen_trim_format8_3channels_v4", "50000"},
      {"pdal_test1_4_format9", "50000"}, {"autzen_trim_format10", "50000"},
      {"pdal_mvk-thin_format0", "50000"}, {"pdal_sample_c_format2", "50000"},
      {"pdal_test1_4_evlr", "50000"}, {"pdal_test1_4_compat", "50000"}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = runTool(dir.path(), "compress " + quote((kFixtures / (std::string(c.name) + ".decoded.las")).string()) +
                                                " out.laz -chunk " + c.chunk);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::vector<uint8_t> ours = read_bytes(dir / "out.laz");
    const std::vector<uint8_t> theirs = read_bytes(kFixtures / (std::string(c.name) + ".laz"));
    // Both sides are masked, so the writer fields cannot differ whatever either file holds there.
    const std::vector<uint8_t> a = maskWriter(ours);
    const std::vector<uint8_t> b = maskWriter(theirs);
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size()
                        << ", first difference at byte " << firstDifference(a, b);
  }
}

TEST(LazCompress, TheDefaultChunkIsFiftyThousandPoints) {
  REQUIRE_FIXTURES();
  TempDir dir;
  // The test above reproduces this same fixture with -chunk 50000, so matching it without the
  // option shows the default.
  const RunResult r = runTool(dir.path(), "compress " + quote((kFixtures / "pdal_autzen_trim_7.decoded.las").string()) + " out.laz");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(maskWriter(read_bytes(dir / "out.laz")) == maskWriter(read_bytes(kFixtures / "pdal_autzen_trim_7.laz")));
}

TEST(LazConverter, HelpAndVersionSucceed) {
  TempDir dir;
  const RunResult help = runTool(dir.path(), "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("LAS_Vordix_laz compress IN.las OUT.laz [-chunk N]"), std::string::npos);
  const RunResult version = runTool(dir.path(), "--version");
  EXPECT_EQ(version.status, 0);
  // Only the program's name is compared, so a new version number does not break the test.
  EXPECT_NE(version.output.find("LAS_Vordix_laz "), std::string::npos);
}

// Each refusal ends with status 255, names the file and leaves the folder as
// it found it.
TEST(LazConverter, RefusesWhatItCannotDoAndLeavesNothing) {
  REQUIRE_FIXTURES();
  TempDir dir;
  const std::vector<uint8_t> laz = read_bytes(kFixtures / "pdal_sample_c_chunk1000.laz");
  write_bytes(dir / "in.laz", laz);
  write_bytes(dir / "cut.laz", std::vector<uint8_t>(laz.begin(), laz.begin() + 60000));
  write_bytes(dir / "in.las", read_bytes(kFixtures / "pdal_sample_c.decoded.las"));
  // A second name for the same file: comparing paths would not reveal that writing link.laz
  // overwrites the input. The FIFO made next would block a plain open until something opened its
  // other end.
  fs::create_hard_link(dir / "in.laz", dir / "link.laz");
  ::mkfifo((dir / "fifo").c_str(), 0600);
  struct Case {
    const char* args;
    // A fragment that must occur in the output: the reason, or the name of the file or folder at
    // fault.
    const char* says;
  };
  const Case cases[] = {
      {"decompress in.laz in.laz", "is the input file"},
      {"decompress in.laz link.laz", "is the input file"},
      {"decompress in.laz fifo", "not a regular file"},
      {"decompress fifo out.las", "not a regular file"},
      {"decompress missing.laz out.las", "missing.laz"},
      {"decompress cut.laz out.las", "cut.laz"},
      {"decompress in.las out.las", "not compressed"},
      {"compress in.laz out.laz", "already compressed"},
      {"compress in.las out.laz -chunk x", "chunk size x"},
      {"compress in.las out.laz -chunk", "Usage"},
      {"decompress in.laz out.las -chunk 5", "Usage"},
      {"squash in.las out.laz", "Usage"},
      {"compress in.las nofolder/out.laz", "nofolder"},
  };
  // Taken once all the inputs are in place, and sorted because a directory iterator promises no
  // order.
  std::vector<std::string> before;
  for (const auto& e : fs::directory_iterator(dir.path())) before.push_back(e.path().filename());
  std::sort(before.begin(), before.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult r = runTool(dir.path(), c.args);
    EXPECT_EQ(r.status, 255) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(dir.path())) after.push_back(e.path().filename());
    std::sort(after.begin(), after.end());
    // The list holds names only; the contents of in.laz are compared after the loop, which also
    // covers a write through link.laz, as both names share one file.
    EXPECT_EQ(after, before);
  }
  EXPECT_TRUE(read_bytes(dir / "in.laz") == laz);
}

// A chunk whose bytes end early is reported by its number.
TEST(LazConverter, NamesTheChunkThatCannotBeDecoded) {
  REQUIRE_FIXTURES();
  TempDir dir;
  std::vector<uint8_t> laz = read_bytes(kFixtures / "pdal_sample_c_stdout.laz");
  // The table's position sits in the last 8 bytes: keep it and the table, and
  // shrink the one chunk by dropping bytes from its middle.
  const uint64_t table = get<uint64_t>(laz, laz.size() - 8);
  std::vector<uint8_t> cut(laz.begin(), laz.begin() + 2000);
  cut.insert(cut.end(), laz.begin() + static_cast<long>(table), laz.end());
  // The table has moved forward by the number of bytes dropped, which is table - 2000, so the new
  // position works out at 2000. Without this update the reader would look for the table in the
  // wrong place.
  put<uint64_t>(cut, cut.size() - 8, table - (laz.size() - cut.size()));
  write_bytes(dir / "cut.laz", cut);
  const RunResult r = runTool(dir.path(), "decompress cut.laz out.las");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("cut.laz"), std::string::npos) << r.output;
  // The space after the 1 keeps a number such as 10 from matching.
  EXPECT_NE(r.output.find("chunk 1 "), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists(dir / "out.las"));
}

// A stop by a signal while the output is written leaves the folder as it was.
TEST(LazConverter, ASignalLeavesNothingBehind) {
  REQUIRE_FIXTURES();
  TempDir dir;
  // pdal_sample_c's points 150 times over: long enough to be caught at work.
  const std::vector<uint8_t> las = read_bytes(kFixtures / "pdal_sample_c.decoded.las");
  const uint32_t offset = get<uint32_t>(las, 96);
  // Everything before the points is kept once; only the points are repeated, and the count at byte
  // 107 is multiplied to agree with them.
  std::vector<uint8_t> big(las.begin(), las.begin() + offset);
  for (int i = 0; i < 150; ++i) big.insert(big.end(), las.begin() + offset, las.end());
  put<uint32_t>(big, 107, get<uint32_t>(las, 107) * 150);
  write_bytes(dir / "big.las", big);
  ::setenv("LAS_VORDIX_THREADS", "1", 1);
  // With one thread the work lasts longer, which widens the window for the signal. The trailing
  // dot in the awaited name sets a file still being written apart from a finished out.laz.
  const SignalledRun run = signalWhen(dir.path(), {kTool, "compress", "big.las", "out.laz"},
                                      [&] { return holdsFileNamed(dir.path(), "out.laz."); }, SIGTERM);
  ::unsetenv("LAS_VORDIX_THREADS");
  // A run that finished first would make the checks below meaningless, so the test stops here with
  // the cause.
  ASSERT_TRUE(run.signalled) << "the run ended before its output appeared";
  // The shell's convention for death by signal: 128 + 15 = 143.
  EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"big.las"});
}

}  // namespace
