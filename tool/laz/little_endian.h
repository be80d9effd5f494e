// Little-endian fields of records and headers, read and written through
// memcpy (never through a misaligned pointer).
#ifndef VORDIX_LAZ_LITTLE_ENDIAN_H
#define VORDIX_LAZ_LITTLE_ENDIAN_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace laz {

static_assert(std::endian::native == std::endian::little, "LAZ records are little-endian");

template <typename T>
inline T loadLe(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void storeLe(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace laz

#endif
