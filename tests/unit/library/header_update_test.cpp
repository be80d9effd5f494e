// Header rebuild: counts and extents rescanned from the point records and
// rewritten in place, nothing else touched, and failures that leave the file
// as it was.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "las_fixture.h"

namespace {

using keldaro_test::Bytes;
using keldaro_test::get;
using keldaro_test::lasFile;
using keldaro_test::LasSpec;
using keldaro_test::Point;
using keldaro_test::readFile;
using keldaro_test::stdoutOf;
using keldaro_test::writeFile;

// The header fields the rebuild writes.
struct Summary {
  uint32_t count = 0;
  std::array<uint32_t, 5> byReturn{};
  std::array<double, 6> extents{};  // MaxX, MinX, MaxY, MinY, MaxZ, MinZ

  // The doubles are compared exactly, without tolerance, so expected extents must be worked out in
  // a form that rounds to the same bits as offset plus scale times raw value.
  bool operator==(const Summary&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison shows the counts and
// extents instead of raw bytes.
void PrintTo(const Summary& s, std::ostream* os) {
  *os << "count " << s.count << ", by return " << testing::PrintToString(s.byReturn) << ", extents "
      << testing::PrintToString(s.extents);
}

Summary summaryOf(const Bytes& file) {
  Summary s;
  s.count = get<uint32_t>(file, offsetof(LAS12Header, NumberOfPointReturns));
  // The five counters are adjacent 32-bit integers, so return number 3 (k = 2) is read 8 bytes
  // after the first.
  for (size_t k = 0; k < 5; ++k) {
    s.byReturn[k] = get<uint32_t>(file, offsetof(LAS12Header, NumberOfPointsByReturn) + 4 * k);
  }
  // Six adjacent doubles starting at MaxX, in the order given for extents: k = 1 is MinX, 8 bytes
  // further on.
  for (size_t k = 0; k < 6; ++k)
    s.extents[k] = get<double>(file, offsetof(LAS12Header, MaxX) + 8 * k);
  return s;
}

// The expected header values, worked out the plain way from the points.
Summary expectedSummary(const LasSpec& spec, const std::vector<Point>& points) {
  // These starting values lie just inside the 32-bit limits and must equal those of the library,
  // since they remain wherever no point passes them. A lone raw value of -2147483647 therefore
  // leaves the maximum at -2147483646.
  std::array<int32_t, 3> max{-2147483646, -2147483646, -2147483646};
  std::array<int32_t, 3> min{2147483646, 2147483646, 2147483646};
  Summary s;
  for (const Point& p : points) {
    const int32_t v[3] = {p.x, p.y, p.z};
    for (size_t a = 0; a < 3; ++a) {
      max[a] = std::max(max[a], v[a]);
      min[a] = std::min(min[a], v[a]);
    }
    // The return number is in the low three bits: 0x0A gives 2 and 0xFF gives 7. Numbers 0, 6 and
    // 7 have no counter, so byReturn may add up to less than count.
    const unsigned r = p.bitfield & 7u;
    if (r >= 1 && r <= 5) ++s.byReturn[r - 1];
    ++s.count;
  }
  for (size_t a = 0; a < 3; ++a) {
    // Axis a fills slots 2a (maximum) and 2a + 1 (minimum), so z lands in 4 and 5. Extremes are
    // taken on the raw integers and scaled only here.
    s.extents[2 * a] = spec.offset[a] + spec.scale[a] * max[a];
    s.extents[2 * a + 1] = spec.offset[a] + spec.scale[a] * min[a];
  }
  return s;
}

class UpdateHeader : public keldaro_test::TempDirTest {
 protected:
  // Writes the file, updates its header and returns the file afterwards.
  Bytes updated(const Bytes& before) {
    writeFile("f.las", before);
    // The update runs in this process, so this helper suits only files the library accepts; a
    // rejection would end the whole test program.
    EXPECT_EQ(stdoutOf([] { update_header("f.las"); }),
              "\rHeader of file f.las has been updated    ");
    return readFile("f.las");
  }
};

TEST_F(UpdateHeader, RebuildsCountsAndExtentsFromTheRecords) {
  struct Case {
    const char* what;
    Bytes file;
    Summary expected;
  };
  // Each axis has its own scale and offset, so mixed-up axes show. Raw x 250 becomes 100 + 0.01 *
  // 250 = 102.5, raw y 6 becomes -10 + 0.5 * 6 = -7, and raw z 1000 becomes 1.
  LasSpec scaled;
  scaled.scale[0] = 0.01;
  scaled.offset[0] = 100;
  scaled.scale[1] = 0.5;
  scaled.offset[1] = -10;
  scaled.scale[2] = 0.001;
  LasSpec staleCount;
  // The file holds three points, so a count of 3 afterwards can only come from the records and not
  // from the old header.
  staleCount.numberOfPointReturns = 999;
  LasSpec afterVlrs;
  // Puts 54 filler bytes between header and records; a scan that began at byte 227 would read them
  // as coordinates.
  afterVlrs.offsetToData = 227 + 54;
  LasSpec pastTheEnd;
  pastTheEnd.offsetToData = 100000;
  // Joined by hand because lasFile would pad the file up to the offset. Header and three records
  // make 227 + 3 * 28 = 311 bytes, far short of 100000, so none of them may be counted.
  Bytes recordsBeforeTheOffset = keldaro_test::lasHeader(pastTheEnd);
  for (size_t k = 0; k < 3; ++k) {
    const Bytes r = keldaro_test::lasRecord({5, 5, 5}, 28, k);
    recordsBeforeTheOffset.insert(recordsBeforeTheOffset.end(), r.begin(), r.end());
  }
  LasSpec empty;
  empty.scale[0] = 0.01;
  empty.offset[0] = 100;
  // Size of the starting extremes. With no points the maximum stays at -kStart and the minimum at
  // +kStart, so a file without records ends up with each maximum below its minimum.
  const double kStart = 2147483646;

  // In the return number case the ten bit fields decode to 0, 6, 7, 2, 1, 7, 3, 4, 5 and 5: six
  // land in the counters as 1, 1, 1, 1, 2, and the other four raise only the total.
  const Case cases[] = {
      {"extents from the raw integers, signed",
       lasFile(scaled, {{250, -4, 1000}, {-250, 6, -2000}}),
       {2, {2, 0, 0, 0, 0}, {102.5, 97.5, -7, -12, 1, -2}}},
      {"return numbers 0, 6 and 7 only in the total",
       lasFile(LasSpec{}, {{0, 0, 0, 0x00},
                           {0, 0, 0, 0x06},
                           {0, 0, 0, 0x07},
                           {0, 0, 0, 0x0A},
                           {0, 0, 0, 0x09},
                           {0, 0, 0, 0xFF},
                           {0, 0, 0, 0x13},
                           {0, 0, 0, 0x14},
                           {0, 0, 0, 0x15},
                           {0, 0, 0, 0x8D}}),
       {10, {1, 1, 1, 1, 2}, {0, 0, 0, 0, 0, 0}}},
      {"stale point count",
       lasFile(staleCount, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
       {3, {3, 0, 0, 0, 0}, {0.07, 0.01, 0.08, 0.02, 0.09, 0.03}}},
      {"trailing fragment ignored",
       lasFile(LasSpec{}, {{-100, 0, 0}, {-300, 0, 0}}, 27),
       {2, {2, 0, 0, 0, 0}, {-1, -3, 0, 0, 0, 0}}},
      {"records after variable-length records",
       lasFile(afterVlrs, {{100, 200, 300}}),
       {1, {1, 0, 0, 0, 0}, {1, 1, 2, 2, 3, 3}}},
      {"no records: extents from the starting values",
       lasFile(empty, {}),
       {0,
        {0, 0, 0, 0, 0},
        {100 - 0.01 * kStart, 100 + 0.01 * kStart, -0.01 * kStart, 0.01 * kStart, -0.01 * kStart,
         0.01 * kStart}}},
      {"only a fragment",
       lasFile(empty, {}, 27),
       {0,
        {0, 0, 0, 0, 0},
        {100 - 0.01 * kStart, 100 + 0.01 * kStart, -0.01 * kStart, 0.01 * kStart, -0.01 * kStart,
         0.01 * kStart}}},
      {"data offset past the end of the file",
       recordsBeforeTheOffset,
       {0,
        {0, 0, 0, 0, 0},
        {-0.01 * kStart, 0.01 * kStart, -0.01 * kStart, 0.01 * kStart, -0.01 * kStart,
         0.01 * kStart}}},
      // The largest and smallest raw values do not pass the starting extremes
      // on the side they start from.
      {"extreme raw values",
       lasFile(LasSpec{}, {{2147483647, -2147483647 - 1, -2147483647}}),
       {1,
        {1, 0, 0, 0, 0},
        {0.01 * 2147483647, 0.01 * kStart, 0.01 * -kStart, 0.01 * (-2147483647.0 - 1),
         0.01 * -kStart, 0.01 * -2147483647.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summaryOf(updated(c.file)), c.expected);
  }
}

TEST_F(UpdateHeader, RewritesOnlyTheCountsAndExtents) {
  LasSpec spec;
  spec.offsetToData = 227 + 20;
  spec.numberOfPointReturns = 77;
  // The 20 filler bytes after the header and the 13-byte fragment at the end are there to be
  // compared too.
  const Bytes before = lasFile(spec, {{9, -9, 90, 0x0A}, {-8, 8, -80, 0x09}}, 13);
  const Bytes after = updated(before);
  // Must hold before the loop, which indexes both files by the size of the old one.
  ASSERT_EQ(after.size(), before.size());
  for (size_t k = 0; k < before.size(); ++k) {
    // Bytes 107 to 130 hold the total and the five return counters, 4 + 5 * 4 = 24 bytes; 179 to
    // 226 hold the six extents, 6 * 8 = 48 bytes.
    const bool owned = (k >= 107 && k < 131) || (k >= 179 && k < 227);
    if (!owned) {
      EXPECT_EQ(int{after[k]}, int{before[k]}) << "byte " << k;
    }
  }
  // Without this, an update that wrote nothing would pass the loop above.
  EXPECT_NE(summaryOf(after), summaryOf(before));
}

TEST_F(UpdateHeader, ReadsTheRecordLayoutOfEveryTypeCode) {
  struct Type {
    uint8_t minor, format;
    uint16_t length;
  };
  const Type types[] = {{0, 0, 20}, {0, 1, 28}, {1, 0, 20}, {1, 1, 28},
                        {2, 0, 20}, {2, 1, 28}, {2, 2, 26}, {2, 3, 34}};
  // The bit fields give return numbers 1, 2, 3 and 4, so a record length misread by the scan
  // disturbs the counters as well as the extents.
  const std::vector<Point> points = {
      {10, 20, 30, 0x09}, {-10, 25, 35, 0x12}, {15, -20, 5, 0x13}, {0, 0, -30, 0x0C}};
  for (const Type& t : types) {
    SCOPED_TRACE(testing::Message() << "1." << int{t.minor} << " format " << int{t.format});
    LasSpec spec;
    spec.versionMinor = t.minor;
    spec.format = t.format;
    spec.recordLength = t.length;
    // A fragment one byte short of a record is the longest that must still be ignored.
    EXPECT_EQ(summaryOf(updated(lasFile(spec, points, t.length - 1u))),
              expectedSummary(spec, points));
  }
}

// Files of several 1 MiB read blocks, with the extremes at the start, the end
// and the block boundaries, must give what a record-by-record scan gives.
TEST_F(UpdateHeader, StreamsLargeFilesLikeARecordByRecordScan) {
  struct Size {
    uint8_t format;
    uint16_t length;
    size_t records;
    size_t fragment;
  };
  // 52428 records of 20 bytes and 30840 of 34 are the most that fit whole in 1 MiB. The sizes thus
  // cover one full block, two full blocks with a single record left over, exactly two blocks, and
  // three blocks with a partly filled fourth.
  const Size sizes[] = {
      {0, 20, 52428, 0}, {0, 20, 2 * 52428 + 1, 19}, {3, 34, 2 * 30840, 0}, {3, 34, 100003, 33}};
  std::mt19937 rng(11);
  // Random coordinates stay within one million, so the planted values of five to seven million
  // below are sure to be the extremes.
  std::uniform_int_distribution<int32_t> coordinate(-1000000, 1000000);
  std::uniform_int_distribution<int> bits(0, 255);
  for (const Size& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.records << " records of " << size.length);
    LasSpec spec;
    spec.format = size.format;
    spec.recordLength = size.length;
    std::vector<Point> points(size.records);
    for (Point& p : points) {
      p = {coordinate(rng), coordinate(rng), coordinate(rng), static_cast<uint8_t>(bits(rng))};
    }
    // Rounds down to whole records: 1048576 / 20 gives 52428, with 16 bytes to spare.
    const size_t perBlock = (size_t{1} << 20) / size.length;
    points.front().x = 5000000;
    points.back().x = -5000000;
    // The last record of the first block carries the largest y, and the first record of the next
    // block the smallest, so losing a record on either side of the boundary changes an extent.
    points[perBlock - 1].y = 6000000;
    // The first size fills exactly one block and has no record at this index.
    if (points.size() > perBlock) points[perBlock].y = -6000000;
    points[points.size() / 2].z = 7000000;
    EXPECT_EQ(summaryOf(updated(lasFile(spec, points, size.fragment))),
              expectedSummary(spec, points));
  }
}

TEST_F(UpdateHeader, FailsWithoutTouchingTheFile) {
  Bytes badSignature = lasFile(LasSpec{}, {{1, 2, 3}});
  badSignature[0] = 'X';
  LasSpec undefinedFormat;
  // check_las answers 0 for format 3 in version 1.0 and prints nothing, so update_header has to
  // turn this file away itself.
  undefinedFormat.versionMinor = 0;
  undefinedFormat.format = 3;
  undefinedFormat.recordLength = 34;
  Bytes shortFile = lasFile(LasSpec{}, {});
  // 200 bytes include every field check_las reads, so the file passes validation and fails only on
  // the length of the full header.
  shortFile.resize(200);

  struct Case {
    const char* what;
    Bytes bytes;
    std::string output;
  };
  const Case cases[] = {
      {"rejected by the validation", badSignature, "\nf.las is not a valid .las file\n\n"},
      {"point format undefined for its version", lasFile(undefinedFormat, {{1, 2, 3}}),
       "\nCannot update header of f.las: its point data format is not defined for its LAS "
       "version\n"},
      {"shorter than a header", shortFile,
       "\nFile f.las is shorter than a LAS header (227 bytes); header not updated\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("f.las", c.bytes);
    EXPECT_EXITS_PRINTING(update_header("f.las"), c.output);
    // The update ran in a child process but on the same file on disk, so any byte it wrote would
    // show here.
    EXPECT_EQ(readFile("f.las"), c.bytes);
  }
  EXPECT_EXITS_PRINTING(update_header("none.las"),
                        "Unable to open file none.las in file_access()\n\nFile none.las does NOT "
                        "exist\n");
}

TEST_F(UpdateHeader, ReportsAFileItCannotOpenForWriting) {
  const Bytes before = lasFile(LasSpec{}, {{1, 2, 3}});
  writeFile("f.las", before);
  std::filesystem::permissions("f.las", std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
  // The superuser can open a read-only file for writing, so the expected failure would not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "file permissions do not bind the superuser";
  EXPECT_EXITS_PRINTING(update_header("f.las"),
                        "\nCannot open binary file f.las for header update\n\n");
  EXPECT_EQ(readFile("f.las"), before);
}

}  // namespace
