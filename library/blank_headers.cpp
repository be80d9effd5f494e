// Blank LAS 1.0, 1.1 and 1.2 public headers, which a writer completes with
// the point format, record length, counts and extents of its file.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "KELDARO_LiDAR.h"

static_assert(std::endian::native == std::endian::little, "LAS is little-endian");

namespace {

using HeaderBytes = std::array<unsigned char, LAS_HEADER_SIZE>;

template <typename T>
void put(HeaderBytes& h, size_t offset, T value) {
  std::memcpy(h.data() + offset, &value, sizeof value);
}

// The three versions share one byte layout; only VersionMinor differs. Bytes
// 4 to 7 and 90 to 93 (reserved, source id, encoding, dates) stay 0.
HeaderBytes blankHeader(uint8_t versionMinor) {
  HeaderBytes h{};
  std::memcpy(h.data() + offsetof(LAS12Header, LASF), "LASF", 4);
  h[offsetof(LAS12Header, VersionMajor)] = 1;
  h[offsetof(LAS12Header, VersionMinor)] = versionMinor;
  static constexpr char kSoftware[] = "KELDARO LiDAR Utilities";
  static_assert(sizeof kSoftware - 1 == 23);
  std::memcpy(h.data() + offsetof(LAS12Header, GeneratingSoftware), kSoftware,
              sizeof kSoftware - 1);
  put<uint16_t>(h, offsetof(LAS12Header, HeaderSize), LAS_HEADER_SIZE);
  // The points follow the header directly.
  put<uint32_t>(h, offsetof(LAS12Header, OffsetToData), LAS_HEADER_SIZE);
  put<double>(h, offsetof(LAS12Header, XScaleFactor), 1.0);
  put<double>(h, offsetof(LAS12Header, YScaleFactor), 1.0);
  put<double>(h, offsetof(LAS12Header, ZScaleFactor), 1.0);
  // Offsets and extents are +0.0, whose bytes are all zero.
  return h;
}

template <typename Header>
void initialize(Header* ph, uint8_t versionMinor) {
  static_assert(sizeof(Header) == LAS_HEADER_SIZE);
  const HeaderBytes h = blankHeader(versionMinor);
  std::memcpy(ph, h.data(), h.size());
}

}  // namespace

KELDARO_API void initialize_header10(LAS10Header* ph) { initialize(ph, 0); }

KELDARO_API void initialize_header11(LAS11Header* ph) { initialize(ph, 1); }

KELDARO_API void initialize_header12(LAS12Header* ph) { initialize(ph, 2); }
