// LAS 1.3 and 1.4 inputs: which the tool takes, where their fields lie and
// which it refuses, with the reason.
#include "las/las_classification.h"

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "las/las_input.h"
#include "tool_fixture.h"

namespace {

using keldaro_test::Bytes;
using keldaro_test::put;

// The 54-byte header and 192-byte body make 246 bytes, so the points of Las14 start at byte 375 +
// 246 = 621, the byte the messages expected below name.
constexpr uint32_t kVlrBytes = 54 + 192;  // one extra-bytes description
// With the 30 bytes of format 6 this gives records of 35 bytes, and four of them end at byte 621 +
// 140 = 761.
constexpr uint16_t kExtra = 5;

// A LAS 1.4 file of point format 6 whose records carry kExtra extra bytes,
// followed by one extended variable length record of 60 + 40 bytes.
struct Las14 {
  Bytes bytes;
  uint32_t offset = 375 + kVlrBytes;
  uint16_t length = 30 + kExtra;
  uint64_t count = 4;

  // The members above have their values before this body runs, so it can use offset, length and
  // count. The file is then built front to back, because each resize or insert appends at the
  // current end.
  Las14() {
    // The last value is the legacy point count. It stays 0, so the 64-bit count written below is
    // the one that counts.
    const keldaro_test::LasSpec spec{1, 4, 6, length, offset, 0};
    bytes = keldaro_test::lasHeader(spec);
    // The header must reach its full 375 bytes before the fields of its 1.4 tail are written into
    // it.
    bytes.resize(375, 0);
    put<uint16_t>(bytes, offsetof(LAS12Header, HeaderSize), 375);
    put<uint16_t>(bytes, offsetof(LAS12Header, GlobalEncoding), 0x11);
    put<uint64_t>(bytes, offsetof(LasHeaderBytes, tail.NumberOfPointRecords), count);
    // The space of the extra-bytes description is only filled, not given a real record; what
    // matters here is that the points start after it.
    bytes.resize(offset, 0x5A);
    for (uint64_t k = 0; k < count; ++k) {
      Bytes r(length);
      // The pattern differs from byte to byte and from record to record: byte 2 of record 1 is 7 +
      // 26 = 33. A shift by a byte or a record would therefore show.
      for (size_t b = 0; b < r.size(); ++b) r[b] = static_cast<unsigned char>(k * 7 + b * 13);
      // This overwrites bytes 22 to 29 of the pattern. Whole numbers of this size are exact in a
      // double, so the time can later be compared for equality.
      put<double>(r, 22, 1.5e8 + static_cast<double>(k));
      bytes.insert(bytes.end(), r.begin(), r.end());
    }
    // Written once the points are in place, when the size of the file is also the end of the
    // points, 761. The extended record may start there but not a byte earlier.
    put<uint64_t>(bytes, offsetof(LasHeaderBytes, tail.StartOfFirstExtendedVariableLengthRecord),
                  bytes.size());
    put<uint32_t>(bytes, offsetof(LasHeaderBytes, tail.NumberOfExtendedVariableLengthRecords), 1);
    // The filler brings the file to 861 bytes. The 240 bytes after byte 621 hold six whole records
    // of 35 bytes, which is where the 6 in a message below comes from.
    bytes.insert(bytes.end(), 100, 0x6B);
  }
  // Computed from the members, not read from the bytes, so it still gives 761 for a copy whose
  // header a case has changed.
  uint64_t pointsEnd() const { return offset + count * length; }
};

// Returns an empty string when the layout is accepted and otherwise the message of refusal, which
// contains the given name. A file shorter than the header leaves the rest of the header zero, and
// the available size tells the classifier how much of it was read.
std::string classify(const Bytes& file, LasFileLayout& layout, const char* name = "f.las") {
  LasHeaderBytes header{};
  const size_t available = std::min(file.size(), sizeof header);
  std::memcpy(&header, file.data(), available);
  return classifyLaterLas(name, header, available, file.size(), layout);
}

TEST(LaterLasVersions, ReadFormat6WithExtraBytesAndAnExtendedRecord) {
  const Las14 f;
  LasFileLayout layout;
  ASSERT_EQ(classify(f.bytes, layout), "");
  EXPECT_EQ(layout.count, 4u);  // the 64-bit count; the legacy count is 0
  EXPECT_EQ(layout.pointsEnd, f.pointsEnd());
  ASSERT_NE(layout.point, nullptr);
  EXPECT_EQ(layout.point->gpsTime, 22);
}

TEST(LaterLasVersions, Las13Format1CountsInItsLegacyField) {
  // The records of format 1 take 28 bytes and 3 extra ones, and the points follow the 235-byte
  // header directly. Here the legacy count is 2 and there is no 64-bit count.
  keldaro_test::LasSpec spec{1, 3, 1, 28 + 3, 235, 2};
  Bytes file = keldaro_test::lasHeader(spec);
  file.resize(235, 0);
  put<uint16_t>(file, offsetof(LAS12Header, HeaderSize), 235);
  file.resize(235 + 2 * 31, 0x33);
  LasFileLayout layout;
  ASSERT_EQ(classify(file, layout), "");
  EXPECT_EQ(layout.count, 2u);
  EXPECT_EQ(layout.point->gpsTime, 20);
}

TEST(LaterLasVersions, RefuseWhatTheToolCannotRead) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    std::string message;
  };
  const Las14 f;
  // Each change breaks one property of the valid file, with any second write keeping another check
  // from applying first. The exact message shows which check refused the file.
  const std::vector<Case> cases = {
      {"format 6 records of 29 bytes",
       [](Bytes& b) { put<uint16_t>(b, offsetof(LAS12Header, PointDataRecordLength), 29); },
       "\nRecords of f.las are 29 bytes long, shorter than the 30 bytes of point format 6\n"},
      {"a 64-bit count larger than the file",
       [](Bytes& b) {
         // Seven records would end at byte 866, past the 861 of the file. The extended record is
         // withdrawn because its start at 761 would also conflict with them.
         put<uint64_t>(b, offsetof(LasHeaderBytes, tail.NumberOfPointRecords), 7);
         put<uint32_t>(b, offsetof(LasHeaderBytes, tail.NumberOfExtendedVariableLengthRecords), 0);
       },
       "\nFile f.las holds 6 whole point records after byte 621, but its header announces 7\n"},
      {"extended records that start inside the points",
       [&f](Bytes& b) {
         put<uint64_t>(b, offsetof(LasHeaderBytes, tail.StartOfFirstExtendedVariableLengthRecord),
                       f.pointsEnd() - 1);
       },
       "\nFile f.las announces 4 point records from byte 621 to byte 761, but its extended "
       "variable length records start at byte 760\n"},
      {"internal waveform packets that start inside the points",
       [](Bytes& b) {
         // This is the earlier 0x11 with bit 1 added, the bit that announces waveform packets
         // inside the file. Their start at 700 lies between 621 and 761.
         put<uint16_t>(b, offsetof(LAS12Header, GlobalEncoding), 0x13);
         put<uint64_t>(b, offsetof(LasHeaderBytes, tail.StartOfWaveformDataPacketRecord), 700);
       },
       "\nFile f.las announces 4 point records from byte 621 to byte 761, but its waveform data "
       "packets start at byte 700\n"},
      {"two counts that disagree",
       [](Bytes& b) { put<uint32_t>(b, offsetof(LAS12Header, NumberOfPointReturns), 3); },
       "\nFile f.las announces 3 point records in its legacy count but 4 in its 64-bit count\n"},
      {"more records than 32 bits count",
       [](Bytes& b) {
         // One more than 32 bits can count. The file is far too small for it as well, so the
         // expected message also fixes that the limit is reported before the missing records.
         put<uint64_t>(b, offsetof(LasHeaderBytes, tail.NumberOfPointRecords), 1ull << 32);
       },
       "\nFile f.las holds 4294967296 point records: the tool reads at most 4,294,967,295 "
       "records of one file. Split it into tiles\n"},
      {"format 0 without GPS time",
       [](Bytes& b) {
         b[offsetof(LAS12Header, PointDataFormatID)] = 0;
         put<uint16_t>(b, offsetof(LAS12Header, PointDataRecordLength), 20);
       },
       "File f.las does not contain GPS information [required]\n"},
      {"format 2 without GPS time",
       [](Bytes& b) { b[offsetof(LAS12Header, PointDataFormatID)] = 2; },
       "File f.las does not contain GPS information [required]\n"},
      {"a format LAS 1.4 does not define",
       [](Bytes& b) { b[offsetof(LAS12Header, PointDataFormatID)] = 11; },
       "\nPointDataFormatID of f.las is 11: LAS 1.4 defines point formats 0 to 10\n"},
      {"compressed points", [](Bytes& b) { b[offsetof(LAS12Header, PointDataFormatID)] = 0x86; },
       "\nPoint format byte of f.las is 134: its points are compressed (LAZ). Decompress the file "
       "to LAS first\n"},
      {"a 1.2-sized header in a 1.4 file",
       [](Bytes& b) { put<uint16_t>(b, offsetof(LAS12Header, HeaderSize), 227); },
       "\nHeaderSize of f.las is 227, but a LAS 1.4 header has 375 bytes\n"},
      {"points that start inside the header",
       [](Bytes& b) { put<uint32_t>(b, offsetof(LAS12Header, OffsetToData), 300); },
       "\nOffsetToData of f.las (300) lies inside its 375-byte header\n"},
      {"a file that ends inside its header", [](Bytes& b) { b.resize(300); },
       "\nFile f.las ends before its 375-byte LAS 1.4 header is complete\n"},
      {"LAS 1.3 with a format of 1.4", [](Bytes& b) { b[offsetof(LAS12Header, VersionMinor)] = 3; },
       "\nPointDataFormatID of f.las is 6: LAS 1.3 defines point formats 0 to 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = f.bytes;
    c.change(file);
    LasFileLayout layout;
    EXPECT_EQ(classify(file, layout), c.message);
    // A refusal must leave the layout without a point format.
    EXPECT_EQ(layout.point, nullptr);
  }
}

class LaterLasFile : public vordix_test::ToolTest {};

TEST_F(LaterLasFile, ReadThroughTheFilesLayoutWhileTheLibraryRefusesIt) {
  const Las14 f;
  keldaro_test::writeFile("f.las", f.bytes);
  // The library's contract is unchanged: it does not read LAS 1.4.
  EXPECT_EQ(keldaro_test::stdoutOf([] { EXPECT_EQ(check_las("f.las"), -1); }),
            "\nCannot handle las files of version 1.4\n");
  // True means that the file is one of the later versions and was accepted, and acceptance prints
  // nothing.
  std::string printed = keldaro_test::stdoutOf([] { EXPECT_TRUE(validateLaterLas("f.las")); });
  EXPECT_EQ(printed, "");

  LasInput in = openLasInput("f.las", "cannot open %s");
  EXPECT_EQ(in.count, 4u);
  EXPECT_EQ(in.length, f.length);
  EXPECT_EQ(in.pointsEnd, f.pointsEnd());
  EXPECT_EQ(in.size, f.bytes.size());
  EXPECT_TRUE(in.keepsTrailingBytes);
  std::vector<unsigned char> records;
  readRecords(in, "f.las", 0, in.count, records);
  // Record k starts at k times the full record length, extra bytes included; a wrong stride would
  // give wrong times from the second record on.
  for (uint32_t k = 0; k < in.count; ++k) {
    EXPECT_EQ(readPoint(records.data() + k * in.length, *in.layout).GPSTime, 1.5e8 + k);
  }
}

TEST_F(LaterLasFile, OtherVersionsAreLeftToTheLibrary) {
  keldaro_test::writeFile("v12.las", keldaro_test::lasFile({}, {{}}));
  Bytes wrongExtension = Las14().bytes;
  keldaro_test::writeFile("v14.LAS", wrongExtension);
  // False stands for a file that is not this function's concern, whether of an older version or
  // missing. A 1.4 file it refuses ends the program with a message instead, as the two cases below
  // show.
  EXPECT_FALSE(validateLaterLas("v12.las"));
  EXPECT_FALSE(validateLaterLas("missing.las"));
  EXPECT_EXITS_PRINTING(validateLaterLas("v14.LAS"), "\nFile extension of v14.LAS is not .las\n");
  Bytes bad = Las14().bytes;
  put<uint16_t>(bad, offsetof(LAS12Header, PointDataRecordLength), 29);
  keldaro_test::writeFile("bad.las", bad);
  EXPECT_EXITS_PRINTING(
      validateLaterLas("bad.las"),
      "\nRecords of bad.las are 29 bytes long, shorter than the 30 bytes of point format 6\n");
}

}  // namespace
