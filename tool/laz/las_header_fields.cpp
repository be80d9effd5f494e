/*
 * Reads and checks the parts of a LAS file around its points. readHeaderInfo extracts the fixed
 * fields, whose header size and VLR count are what walkVlrs needs to step through the VLRs in
 * memory. readEvlrs instead walks the file itself, through readAt. Lengths taken from the file are
 * checked against the bytes available before they are relied on.
 */
#include "laz/las_header_fields.h"

#include "laz/laz_items.h"

namespace laz {

bool walkVlrs(const std::vector<uint8_t>& head, size_t headerSize, uint32_t count,
              std::vector<VlrSpan>& out, std::string& why) {
  out.clear();
  size_t at = headerSize;
  for (uint32_t i = 0; i < count; ++i) {
    // The whole VLR header must fit before its length field is read; the payload is checked
    // separately below.
    if (at + kVlrHeaderBytes > head.size()) {
      why = "VLR " + std::to_string(i + 1) + " runs past the start of the points";
      return false;
    }
    VlrSpan span;
    span.at = at;
    span.payload = field<uint16_t>(head, at + 20);
    if (at + kVlrHeaderBytes + span.payload > head.size()) {
      why = "VLR " + std::to_string(i + 1) + " runs past the start of the points";
      return false;
    }
    // The user ID fills up to 16 bytes and may lack a terminator, so the 17th byte stays 0 for
    // strcmp.
    char user[17] = {};
    std::memcpy(user, head.data() + at + 2, 16);
    span.isLaszip = std::strcmp(user, kLazVlrUserId) == 0 &&
                    field<uint16_t>(head, at + 18) == kLazVlrRecordId;
    out.push_back(span);
    at += kVlrHeaderBytes + span.payload;
  }
  return true;
}

bool readHeaderInfo(const std::vector<uint8_t>& head, LasHeaderInfo& h, std::string& why) {
  // The size test comes first, as it also covers the signature and the fixed field reads below.
  if (head.size() < kMinHeaderSize || std::memcmp(head.data(), "LASF", 4) != 0) {
    why = "it is not a LAS file (no LASF signature)";
    return false;
  }
  h.headerSize = field<uint16_t>(head, kHeaderSizeAt);
  h.pointDataOffset = field<uint32_t>(head, kPointDataOffsetAt);
  h.vlrCount = field<uint32_t>(head, kVlrCountAt);
  h.formatByte = head[kPointFormatAt];
  h.recordLength = field<uint16_t>(head, kRecordLengthAt);
  h.versionMinor = head[kVersionMinorAt];
  if (h.headerSize < kMinHeaderSize || h.pointDataOffset < h.headerSize) {
    why = "its header size " + std::to_string(h.headerSize) + " or point data offset " +
          std::to_string(h.pointDataOffset) + " is impossible";
    return false;
  }
  h.pointCount = field<uint32_t>(head, kLegacyPointCountAt);
  // head may be shorter than the header size it states, so its real length is tested too.
  h.hasEvlrFields = h.versionMinor >= 4 && h.headerSize >= kEvlrHeaderSize &&
                    head.size() >= kEvlrHeaderSize;
  if (h.hasEvlrFields) {
    h.firstEvlr = field<uint64_t>(head, kFirstEvlrAt);
    h.evlrCount = field<uint32_t>(head, kEvlrCountAt);
    const uint64_t count64 = field<uint64_t>(head, kPointCountAt);
    // A zero 64-bit count leaves the legacy 32-bit count in force.
    if (count64 != 0) h.pointCount = count64;
  }
  return true;
}

namespace {
bool failWith(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}
}  // namespace

bool readEvlrs(std::FILE* f, uint64_t fileSize, uint64_t first, uint32_t count,
               std::vector<uint8_t>& out, std::string& why) {
  uint64_t at = first;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t h[kEvlrHeaderBytes];
    // Testing at > fileSize first keeps the subtraction from wrapping below zero.
    if (at > fileSize || fileSize - at < kEvlrHeaderBytes || !readAt(f, at, h, sizeof h))
      return failWith(why, "EVLR " + std::to_string(i + 1) + " lies beyond the end of the file");
    uint64_t length;
    std::memcpy(&length, h + 20, 8);
    // Compared by subtraction because adding a huge length to at could overflow and pass.
    if (length > fileSize - at - kEvlrHeaderBytes)
      return failWith(why, "EVLR " + std::to_string(i + 1) + " runs past the end of the file");
    at += kEvlrHeaderBytes + length;
  }
  // Sized only after the walk, so the buffer cannot exceed the file. The EVLRs are then read again
  // as one block, headers included.
  out.resize(at - first);
  if (!readAt(f, first, out.data(), out.size())) return failWith(why, "the EVLRs cannot be read");
  return true;
}

bool readAt(std::FILE* f, uint64_t offset, void* data, size_t size) {
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  if (fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return size == 0 || std::fread(data, 1, size, f) == size;
}

bool writeAll(std::FILE* f, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, f) == size;
}

}  // namespace laz
