// Header rebuild: rescans the point records of a LAS file and rewrites, in
// place, the header fields that describe them (number of point records,
// counts per return number, extents).
#include <sys/types.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "KELDARO_LiDAR.h"

static_assert(std::endian::native == std::endian::little, "LAS is little-endian");

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

[[noreturn]] void fail(const char* format, const char* filename) {
  std::printf(format, filename);
  std::exit(-1);
}

// Record size of each LAS type code; 0 where the code names no record layout.
size_t recordSizeOf(int16_t typeCode) {
  switch (typeCode) {
    case 1:
    case 3:
    case 5:
      return sizeof(LAS12fm0);
    case 2:
    case 4:
    case 6:
      return sizeof(LAS12fm1);
    case 7:
      return sizeof(LAS12fm2);
    case 8:
      return sizeof(LAS12fm3);
    default:
      return 0;
  }
}

template <typename T>
T get(const unsigned char* bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

template <typename T>
void put(unsigned char* bytes, size_t offset, T value) {
  std::memcpy(bytes + offset, &value, sizeof value);
}

// Running totals of one scan over the point records.
struct Scan {
  uint32_t returnCount = 0;
  std::array<uint32_t, 5> returnNumberCount{};
  std::array<int32_t, 3> min{2147483646, 2147483646, 2147483646};
  std::array<int32_t, 3> max{-2147483646, -2147483646, -2147483646};

  void add(const unsigned char* record) {
    for (size_t axis = 0; axis < 3; ++axis) {
      const int32_t v = get<int32_t>(record, LAS_RECORD_X + 4 * axis);
      if (v > max[axis]) max[axis] = v;
      if (v < min[axis]) min[axis] = v;
    }
    const unsigned returnNumber = record[LAS_RECORD_BITFIELD] & 7u;
    if (returnNumber >= 1 && returnNumber <= 5) ++returnNumberCount[returnNumber - 1];
    ++returnCount;
  }
};

// Records are read in blocks of whole records of about this many bytes, so
// memory use does not depend on the number of records.
constexpr size_t kBlockBytes = size_t{1} << 20;

}  // namespace

KELDARO_API void update_header(const char* filename) {
  const int16_t typeCode = check_las(filename);
  if (typeCode < 0) std::exit(-1);
  const size_t recordSize = recordSizeOf(typeCode);
  if (recordSize == 0) {
    fail(
        "\nCannot update header of %s: its point data format is not defined for its LAS "
        "version\n",
        filename);
  }

  File f(std::fopen(filename, "r+b"), &std::fclose);
  if (!f) fail("\nCannot open binary file %s for header update\n\n", filename);

  std::array<unsigned char, LAS_HEADER_SIZE> header{};
  if (std::fread(header.data(), 1, header.size(), f.get()) != header.size()) {
    if (std::ferror(f.get())) fail("\nCannot read the header of %s\n", filename);
    fail("\nFile %s is shorter than a LAS header (227 bytes); header not updated\n", filename);
  }

  std::vector<unsigned char> block;
  try {
    block.resize(kBlockBytes / recordSize * recordSize);
  } catch (const std::bad_alloc&) {
    fail("\nCannot allocate memory for storing a record of information from %s\n", filename);
  }

  const uint32_t offsetToData = get<uint32_t>(header.data(), offsetof(LAS12Header, OffsetToData));
  static_assert(std::numeric_limits<off_t>::max() >= std::numeric_limits<uint32_t>::max());
  if (fseeko(f.get(), static_cast<off_t>(offsetToData), SEEK_SET) != 0) {
    fail("\nCannot seek to the point records of %s; header not updated\n", filename);
  }

  // A short block means the end of the file (or an error, told apart below);
  // the bytes after its last whole record are a fragment and are ignored.
  Scan scan;
  for (;;) {
    const size_t got = std::fread(block.data(), 1, block.size(), f.get());
    for (size_t at = 0; at + recordSize <= got; at += recordSize) scan.add(block.data() + at);
    if (got < block.size()) break;
  }
  if (std::ferror(f.get())) {
    fail("\nCannot read the point records of %s; header not updated\n", filename);
  }

  unsigned char* h = header.data();
  put<uint32_t>(h, offsetof(LAS12Header, NumberOfPointReturns), scan.returnCount);
  for (size_t k = 0; k < 5; ++k) {
    put<uint32_t>(h, offsetof(LAS12Header, NumberOfPointsByReturn) + 4 * k,
                  scan.returnNumberCount[k]);
  }
  struct Axis {
    size_t scale, offset, max, min;
  };
  static constexpr Axis kAxes[3] = {
      {offsetof(LAS12Header, XScaleFactor), offsetof(LAS12Header, XOffset),
       offsetof(LAS12Header, MaxX), offsetof(LAS12Header, MinX)},
      {offsetof(LAS12Header, YScaleFactor), offsetof(LAS12Header, YOffset),
       offsetof(LAS12Header, MaxY), offsetof(LAS12Header, MinY)},
      {offsetof(LAS12Header, ZScaleFactor), offsetof(LAS12Header, ZOffset),
       offsetof(LAS12Header, MaxZ), offsetof(LAS12Header, MinZ)},
  };
  for (size_t axis = 0; axis < 3; ++axis) {
    const double scale = get<double>(h, kAxes[axis].scale);
    const double offset = get<double>(h, kAxes[axis].offset);
    put<double>(h, kAxes[axis].max, offset + scale * static_cast<double>(scan.max[axis]));
    put<double>(h, kAxes[axis].min, offset + scale * static_cast<double>(scan.min[axis]));
  }

  // Only now, with the whole scan done, is the file touched.
  if (std::fseek(f.get(), 0, SEEK_SET) != 0) {
    fail("\nCannot seek to the header of %s; header not updated\n", filename);
  }
  const bool written = std::fwrite(header.data(), 1, header.size(), f.get()) == header.size();
  // Closing flushes the header; a failure there is a failed write as well.
  const bool closed = std::fclose(f.release()) == 0;
  if (!written || !closed) fail("\nCannot write the updated header of %s\n", filename);

  std::printf("\rHeader of file %s has been updated    ", filename);
}
