/*
 * Decides whether a later LAS file can be read, from its header bytes and its size on disk.
 * validateLaterLas reads the header and hands it to classifyLaterLas, which runs the header, count
 * and extent checks in turn. Each check returns an empty text when satisfied and otherwise the
 * message, so the first problem found is the one reported. Extended records beyond the file's end
 * lead only to a warning, and compressed older files have their own probe.
 */
#include "las/las_classification.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/console.h"
#include "base/file.h"
#include "base/warning.h"

namespace {

std::string format(const char* text, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* text, ...) {
  va_list args;
  va_start(args, text);
  // Longer text is cut at 1023 characters, which a very long file name can bring about.
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, text, args);
  va_end(args);
  return buffer;
}

using ull = unsigned long long;

// GlobalEncoding bit 1: waveform data packets inside this file.
constexpr uint16_t kInternalWaveform = 0x2;

// The header's size, its point format and the records' place against the
// header: the point layout, or an empty text and nullptr with the problem.
std::string checkHeaderFields(const char* n, const LAS12Header& h, size_t available,
                              const PointLayout*& point) {
  // The order matters: each check relies on the ones before it, and point is set only after the
  // format number has passed.
  const unsigned minor = h.VersionMinor;
  const uint16_t headerSize = lasHeaderSize(h.VersionMinor);
  // Must come first: the caller zeroes the header before reading, so fields past the bytes read
  // would look like real zeros.
  if (available < headerSize) {
    return format("\nFile %s ends before its %u-byte LAS 1.%u header is complete\n", n, headerSize,
                  minor);
  }
  if (h.HeaderSize < headerSize) {
    return format("\nHeaderSize of %s is %u, but a LAS 1.%u header has %u bytes\n", n, h.HeaderSize,
                  minor, headerSize);
  }
  const unsigned formatId = h.PointDataFormatID;
  // Tested before the range check, which would otherwise call a compressed file's format unknown:
  // 131 has bit 0x80 set over format 3 and is also above 10.
  if (formatId & 0xC0) {
    return format(
        "\nPoint format byte of %s is %u: its points are compressed (LAZ). Decompress the file "
        "to LAS first\n",
        n, formatId);
  }
  const unsigned lastFormat = minor == 3 ? 5 : 10;
  if (formatId > lastFormat) {
    return format("\nPointDataFormatID of %s is %u: LAS 1.%u defines point formats 0 to %u\n", n,
                  formatId, minor, lastFormat);
  }
  point = pointLayout(h.PointDataFormatID);
  if (point == nullptr) {
    return format("File %s does not contain GPS information [required]\n", n);
  }
  // Longer records are accepted, as LAS lets extra bytes follow the standard fields. Passing this
  // check also keeps the record length from being 0 in the division of checkRecordsEnd, given a
  // layout with a nonzero minimum.
  if (h.PointDataRecordLength < point->minLength) {
    return format(
        "\nRecords of %s are %u bytes long, shorter than the %u bytes of point format %u\n", n,
        h.PointDataRecordLength, point->minLength, formatId);
  }
  if (h.OffsetToData < h.HeaderSize) {
    return format("\nOffsetToData of %s (%u) lies inside its %u-byte header\n", n, h.OffsetToData,
                  h.HeaderSize);
  }
  return {};
}

// The number of point records the header announces.
std::string checkPointCount(const char* n, const LAS12Header& h, const LAS14HeaderTail& tail,
                            uint64_t& count) {
  // LAS 1.4 counts in 64 bits; its legacy 32-bit count is 0 or the same number.
  count = h.NumberOfPointReturns;
  // A legacy count of 0 beside 5,000,000 in the 64-bit field passes; 100 beside 200 is refused,
  // since nothing tells which one is right.
  if (h.VersionMinor == 4) {
    count = tail.NumberOfPointRecords;
    if (h.NumberOfPointReturns != 0 && h.NumberOfPointReturns != count) {
      return format(
          "\nFile %s announces %u point records in its legacy count but %llu in its 64-bit "
          "count\n",
          n, h.NumberOfPointReturns, static_cast<ull>(count));
    }
    // The limit also keeps the records' extent small: a count below 2^32 times a two-byte record
    // length stays under 2^48, far from overflowing 64 bits.
    if (count > std::numeric_limits<uint32_t>::max()) {
      return format(
          "\nFile %s holds %llu point records: the tool reads at most 4,294,967,295 records of "
          "one file. Split it into tiles\n",
          n, static_cast<ull>(count));
    }
  }
  return {};
}

// The records of count points from OffsetToData to pointsEnd against what
// follows them and the file's size.
std::string checkRecordsEnd(const char* n, const LAS12Header& h, const LAS14HeaderTail& tail,
                            uint64_t count, uint64_t pointsEnd, uint64_t fileSize) {
  const unsigned minor = h.VersionMinor;
  const uint64_t length = h.PointDataRecordLength;
  // The records end where the first thing after them begins: internal
  // waveform packets, the extended variable length records or the file's end.
  struct After {
    bool present;
    uint64_t start;
    const char* what;
  };
  // The waveform start counts only with its encoding bit set and a nonzero offset; the extended
  // records only in LAS 1.4, whose header introduced those fields.
  const After after[] = {
      {(h.GlobalEncoding & kInternalWaveform) != 0 && tail.StartOfWaveformDataPacketRecord != 0,
       tail.StartOfWaveformDataPacketRecord, "waveform data packets"},
      {minor == 4 && tail.NumberOfExtendedVariableLengthRecords != 0,
       tail.StartOfFirstExtendedVariableLengthRecord, "extended variable length records"},
  };
  for (const After& a : after) {
    // Starting exactly at pointsEnd is fine. Ten records of 30 bytes from byte 375 end at 675, so
    // a start of 675 passes and 674 is refused.
    if (a.present && a.start < pointsEnd) {
      return format(
          "\nFile %s announces %llu point records from byte %u to byte %llu, but its %s start at "
          "byte %llu\n",
          n, static_cast<ull>(count), h.OffsetToData, static_cast<ull>(pointsEnd), a.what,
          static_cast<ull>(a.start));
    }
  }
  // Only a file that is too short is refused; bytes after the last record are allowed.
  if (fileSize < pointsEnd) {
    // Counts whole records only: with 30-byte records from byte 375, a 500-byte file holds 125 /
    // 30 = 4. The comparison keeps the unsigned subtraction from wrapping when the file ends
    // before the points begin.
    const uint64_t present = fileSize > h.OffsetToData ? (fileSize - h.OffsetToData) / length : 0;
    return format(
        "\nFile %s holds %llu whole point records after byte %u, but its header announces "
        "%llu\n",
        n, static_cast<ull>(present), h.OffsetToData, static_cast<ull>(count));
  }
  return {};
}

}  // namespace

// Returns the first problem as text, or an empty text. layout is filled in only after every check
// has passed, so a refusal leaves it as the caller gave it.
std::string classifyLaterLas(const std::string& name, const LasHeaderBytes& bytes, size_t available,
                             uint64_t fileSize, LasFileLayout& layout) {
  const LAS12Header& h = bytes.base;
  const char* n = name.c_str();
  const PointLayout* point = nullptr;
  std::string problem = checkHeaderFields(n, h, available, point);
  if (!problem.empty()) return problem;
  uint64_t count = 0;
  problem = checkPointCount(n, h, bytes.tail, count);
  if (!problem.empty()) return problem;
  const uint64_t pointsEnd = h.OffsetToData + count * uint64_t{h.PointDataRecordLength};
  problem = checkRecordsEnd(n, h, bytes.tail, count, pointsEnd, fileSize);
  if (!problem.empty()) return problem;
  layout.point = point;
  layout.count = count;
  layout.pointsEnd = pointsEnd;
  return {};
}

// Returns a warning text, or an empty one when there is nothing to say. Unlike the checks above,
// this does not stop the file from being used.
std::string extendedRecordsBeyondEnd(const std::string& name, const LasHeaderBytes& bytes,
                                     uint64_t fileSize) {
  // Each extended record begins with a 60-byte header.
  constexpr uint64_t kRecordHeader = 60;
  const LAS14HeaderTail& tail = bytes.tail;
  // A start is accepted while a whole record header still fits after it: up to byte 940 in a file
  // of 1000 bytes. The min turns the limit into 0 for files under 60 bytes, where the subtraction
  // would wrap.
  if (bytes.base.VersionMinor != 4 || tail.NumberOfExtendedVariableLengthRecords == 0 ||
      tail.StartOfFirstExtendedVariableLengthRecord <=
          fileSize - std::min(fileSize, kRecordHeader)) {
    return {};
  }
  return format(
      "%s: the header announces %u extended variable length records from byte %llu, but the "
      "file ends at byte %llu; the bytes after the points are copied to the output as they are: "
      "check that the file is complete",
      name.c_str(), tail.NumberOfExtendedVariableLengthRecords,
      static_cast<ull>(tail.StartOfFirstExtendedVariableLengthRecord), static_cast<ull>(fileSize));
}

// Recognises a compressed file of LAS 1.0 to 1.2 by the top bit of its point format byte. A file
// that cannot be opened or is too short gives an empty text, the same answer as an uncompressed
// one, so an empty result does not mean the file is readable.
std::string compressedLegacyLas(const std::string& name) {
  // Only a regular file is opened here: a named pipe would block the read.
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  File file(std::fopen(name.c_str(), "rb"), &std::fclose);
  LAS12Header h{};
  if (!file || std::fread(&h, 1, sizeof h, file.get()) != sizeof h ||
      std::memcmp(h.LASF, "LASF", 4) != 0 || h.VersionMajor != 1 || h.VersionMinor > 2 ||
      (h.PointDataFormatID & 0x80) == 0) {
    return {};
  }
  return format(
      "%s: point format byte is %u: its points are compressed (LAZ). Decompress the file to LAS "
      "first",
      name.c_str(), static_cast<unsigned>(h.PointDataFormatID));
}

// False means the file is not one for these checks: not regular, not opened, or without the
// signature and a later version. True means it passed, perhaps with a warning; a refused file goes
// to fail() with its message.
bool validateLaterLas(const std::string& name) {
  // Only a regular file is opened here: a named pipe would block the read.
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  File file(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!file) return false;
  LasHeaderBytes bytes{};
  const size_t available = std::fread(&bytes, 1, sizeof bytes, file.get());
  // Only the bytes up to VersionMinor are needed to recognise the version. A file cut off after
  // them still goes on, so that checkHeaderFields can report the incomplete header.
  if (available < offsetof(LAS12Header, VersionMinor) + 1 ||
      std::memcmp(bytes.base.LASF, "LASF", 4) != 0 || !isLaterLasVersion(bytes.base)) {
    return false;
  }
  // The same first checks as the library's validation, with its messages.
  int16_t extension = 0;
  const std::string printed =
      passOnPrinted([&] { extension = check_file_extension(name.c_str(), "las"); });
  if (extension < 0) failWithErrorLine(printed);
  // Asks the open file, not the path again, so the size belongs to the file whose header was read
  // even if the name now points elsewhere.
  if (::fstat(fileno(file.get()), &st) != 0)
    fail("\nCannot determine the size of %s\n", name.c_str());
  LasFileLayout layout;
  const std::string refusal =
      classifyLaterLas(name, bytes, available, static_cast<uint64_t>(st.st_size), layout);
  if (!refusal.empty()) fail("%s", refusal.c_str());
  const std::string beyond =
      extendedRecordsBeyondEnd(name, bytes, static_cast<uint64_t>(st.st_size));
  if (!beyond.empty()) warn("%s", beyond.c_str());
  return true;
}
