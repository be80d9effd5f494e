// Where the fields the LAZ container rewrites lie in a LAS header, and the
// walk over a block of VLRs. Every version keeps these fields in place; the
// EVLR fields exist from LAS 1.4 (a header of at least 375 bytes) on.
#ifndef VORDIX_LAZ_LAS_HEADER_FIELDS_H
#define VORDIX_LAZ_LAS_HEADER_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "laz/little_endian.h"

namespace laz {

inline constexpr size_t kVersionMinorAt = 25;
inline constexpr size_t kHeaderSizeAt = 94;
inline constexpr size_t kPointDataOffsetAt = 96;
inline constexpr size_t kVlrCountAt = 100;
inline constexpr size_t kPointFormatAt = 104;
inline constexpr size_t kRecordLengthAt = 105;
inline constexpr size_t kLegacyPointCountAt = 107;
inline constexpr size_t kFirstEvlrAt = 235;
inline constexpr size_t kEvlrCountAt = 243;
inline constexpr size_t kPointCountAt = 247;
inline constexpr size_t kMinHeaderSize = 227;
inline constexpr size_t kEvlrHeaderSize = 375;
inline constexpr size_t kVlrHeaderBytes = 54;
inline constexpr size_t kEvlrHeaderBytes = 60;

template <typename T>
T field(const std::vector<uint8_t>& bytes, size_t at) {
  return loadLe<T>(bytes.data() + at);
}
template <typename T>
void setField(std::vector<uint8_t>& bytes, size_t at, T v) {
  storeLe<T>(bytes.data() + at, v);
}

// One VLR of a header block: where its 54-byte header starts and its
// payload's length.
struct VlrSpan {
  size_t at = 0;
  size_t payload = 0;
  bool isLaszip = false;
};

// The VLRs of head (header and VLRs, at least headerSize bytes), count of
// them from headerSize on, each within head. False with why set otherwise.
bool walkVlrs(const std::vector<uint8_t>& head, size_t headerSize, uint32_t count,
              std::vector<VlrSpan>& out, std::string& why);

// The header fields common to both directions, read and checked: the LASF
// signature, a header size of at least 227 bytes, points after the header.
// head holds the first 375 bytes or the whole header, whichever is less.
struct LasHeaderInfo {
  uint16_t headerSize = 0;
  uint32_t pointDataOffset = 0;
  uint32_t vlrCount = 0;
  uint8_t formatByte = 0;
  uint16_t recordLength = 0;
  uint8_t versionMinor = 0;
  uint64_t pointCount = 0;
  bool hasEvlrFields = false;
  uint64_t firstEvlr = 0;
  uint32_t evlrCount = 0;
};
bool readHeaderInfo(const std::vector<uint8_t>& head, LasHeaderInfo& out, std::string& why);

// The EVLRs of a LAS 1.4 file from first on, count of them, each within the
// file's fileSize bytes: their bytes into out. False with why set otherwise.
bool readEvlrs(std::FILE* f, uint64_t fileSize, uint64_t first, uint32_t count,
               std::vector<uint8_t>& out, std::string& why);

// Reads size bytes at offset of f into data; false on a short read.
bool readAt(std::FILE* f, uint64_t offset, void* data, size_t size);
// Writes size bytes to f; false when it cannot.
bool writeAll(std::FILE* f, const void* data, size_t size);

}  // namespace laz

#endif
