// What a LAZ file says about its point records: the items (type, size,
// version) that make up a record and the payload of the "laszip encoded"
// VLR that lists them, with its parse, its serialisation and its checks.
#ifndef VORDIX_LAZ_LAZ_ITEMS_H
#define VORDIX_LAZ_LAZ_ITEMS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace laz {

enum class ItemType : uint16_t {
  Byte = 0,
  Point10 = 6,
  GpsTime11 = 7,
  Rgb12 = 8,
  Wavepacket13 = 9,
  Point14 = 10,
  Rgb14 = 11,
  RgbNir14 = 12,
  Wavepacket14 = 13,
  Byte14 = 14,
};

enum class Compressor : uint16_t {
  None = 0,
  PointWise = 1,         // one stream, no chunks
  PointWiseChunked = 2,  // formats 0-5
  LayeredChunked = 3,    // formats 6-10
};

struct LazItem {
  ItemType type = ItemType::Byte;
  uint16_t size = 0;
  uint16_t version = 0;
  bool operator==(const LazItem&) const = default;
};

inline constexpr const char* kLazVlrUserId = "laszip encoded";
inline constexpr uint16_t kLazVlrRecordId = 22204;
inline constexpr uint32_t kVariableChunkSize = 0xFFFFFFFFu;

// The payload of the laszip VLR: 34 + 6 * items bytes, little-endian.
struct LazVlr {
  uint16_t compressor = 0;
  uint16_t coder = 0;
  uint8_t versionMajor = 3;
  uint8_t versionMinor = 5;
  uint16_t revision = 0;
  uint32_t options = 0;
  uint32_t chunkSize = 50000;
  int64_t specialEvlrCount = -1;
  int64_t specialEvlrOffset = -1;
  std::vector<LazItem> items;

  // Chunk size 0 (as the reference writer puts it) or 0xFFFFFFFF: each chunk
  // has its own point count, kept in the chunk table.
  bool variableChunks() const { return chunkSize == 0 || chunkSize == kVariableChunkSize; }
  size_t payloadSize() const { return 34 + 6 * items.size(); }
  // Sum of the item sizes.
  uint32_t recordLength() const;
  bool operator==(const LazVlr&) const = default;
};

// Parses a laszip VLR payload. False with why set when it is too short or
// its item count disagrees with its size.
bool parseLazVlr(const uint8_t* data, size_t size, LazVlr& out, std::string& why);
// The payload bytes of vlr.
std::vector<uint8_t> serializeLazVlr(const LazVlr& vlr);
// Checks what a decoder relies on: coder 0, a chunked compressor, known item
// types and versions in a valid order, sizes that add up to recordLength.
// False with why set ("item 2 (RGB12) has version 7", ...) otherwise.
bool validateLazVlr(const LazVlr& vlr, uint32_t recordLength, std::string& why);

// The VLR the reference writer makes for LAS point format pointFormat (0-10)
// with recordLength bytes per record in LAS 1.lasMinor: items and item
// versions (2 for formats 0-5, 3 for 6-10, 4 for 6-10 in LAS 1.5 and later),
// the compressor, chunkSize. False with why set when the format cannot be
// compressed (unknown, or a record shorter than the format's fields).
bool lazVlrForFormat(uint8_t pointFormat, uint32_t recordLength, uint8_t lasMinor,
                     uint32_t chunkSize, LazVlr& out, std::string& why);

// "POINT10", "GPSTIME11", ... for messages.
const char* itemName(ItemType type);

}  // namespace laz

#endif
