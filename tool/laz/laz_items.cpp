/*
 * Translates the laszip VLR between its bytes and a LazVlr, and decides which item lists are
 * acceptable. parseLazVlr checks only that the bytes suffice, so a parsed VLR still needs
 * validateLazVlr before its types, sizes and versions can be relied on. lazVlrForFormat goes the
 * other way and derives the items from a LAS point format and record length. Both directions take
 * item sizes from fixedSize, so the two agree on them.
 */
#include "laz/laz_items.h"

#include <cstring>

#include "laz/little_endian.h"

namespace laz {

namespace {
template <typename T>
T get(const uint8_t* p) {
  return loadLe<T>(p);
}
// Writes at position at and moves it on by the size of T, so the argument's type sets the field's
// width. The buffer must already be large enough.
template <typename T>
void put(std::vector<uint8_t>& out, size_t& at, T v) {
  storeLe<T>(out.data() + at, v);
  at += sizeof v;
}

// The fixed size of an item, 0 for the extra-byte items.
uint16_t fixedSize(ItemType t) {
  switch (t) {
    case ItemType::Point10: return 20;
    case ItemType::GpsTime11: return 8;
    case ItemType::Rgb12: return 6;
    case ItemType::Wavepacket13: return 29;
    case ItemType::Point14: return 30;
    case ItemType::Rgb14: return 6;
    case ItemType::RgbNir14: return 8;
    case ItemType::Wavepacket14: return 29;
    default: return 0;
  }
}

// Rank of an item in a record: the point first, extra bytes last.
int rank(ItemType t) {
  switch (t) {
    case ItemType::Point10:
    case ItemType::Point14: return 0;
    case ItemType::GpsTime11: return 1;
    case ItemType::Rgb12:
    case ItemType::Rgb14:
    case ItemType::RgbNir14: return 2;
    case ItemType::Wavepacket13:
    case ItemType::Wavepacket14: return 3;
    default: return 4;
  }
}

// Guards the cast made in parseLazVlr, which can leave an ItemType holding a number that no
// enumerator has.
bool knownType(uint16_t t) { return t == 0 || (t >= 6 && t <= 14); }
}  // namespace

const char* itemName(ItemType type) {
  switch (type) {
    case ItemType::Byte: return "BYTE";
    case ItemType::Point10: return "POINT10";
    case ItemType::GpsTime11: return "GPSTIME11";
    case ItemType::Rgb12: return "RGB12";
    case ItemType::Wavepacket13: return "WAVEPACKET13";
    case ItemType::Point14: return "POINT14";
    case ItemType::Rgb14: return "RGB14";
    case ItemType::RgbNir14: return "RGBNIR14";
    case ItemType::Wavepacket14: return "WAVEPACKET14";
    case ItemType::Byte14: return "BYTE14";
  }
  return "unknown";
}

uint32_t LazVlr::recordLength() const {
  uint32_t sum = 0;
  for (const LazItem& i : items) sum += i.size;
  return sum;
}

// Fills a local VLR and moves it to out at the end, so out is unchanged on failure. Types, sizes
// and versions are taken as they stand.
bool parseLazVlr(const uint8_t* data, size_t size, LazVlr& out, std::string& why) {
  if (size < 34) {
    why = "the laszip VLR is " + std::to_string(size) + " bytes, fewer than 34";
    return false;
  }
  LazVlr v;
  v.compressor = get<uint16_t>(data);
  v.coder = get<uint16_t>(data + 2);
  v.versionMajor = data[4];
  v.versionMinor = data[5];
  v.revision = get<uint16_t>(data + 6);
  v.options = get<uint32_t>(data + 8);
  v.chunkSize = get<uint32_t>(data + 12);
  v.specialEvlrCount = get<int64_t>(data + 16);
  v.specialEvlrOffset = get<int64_t>(data + 24);
  const uint16_t n = get<uint16_t>(data + 32);
  // The item count comes from the data, so it is checked before the items are read. A count of 2
  // needs 34 + 12 = 46 bytes; a VLR of 40 is refused with room for 1. Longer data is accepted.
  if (size < 34 + 6 * size_t{n}) {
    why = "the laszip VLR lists " + std::to_string(n) + " items but has room for " +
          std::to_string((size - 34) / 6);
    return false;
  }
  v.items.resize(n);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p = data + 34 + 6 * size_t{i};
    v.items[i].type = static_cast<ItemType>(get<uint16_t>(p));
    v.items[i].size = get<uint16_t>(p + 2);
    v.items[i].version = get<uint16_t>(p + 4);
  }
  out = std::move(v);
  return true;
}

// Writes the fields in the order parseLazVlr reads them; the two have to change together.
std::vector<uint8_t> serializeLazVlr(const LazVlr& v) {
  std::vector<uint8_t> out(v.payloadSize());
  size_t at = 0;
  put(out, at, v.compressor);
  put(out, at, v.coder);
  put(out, at, v.versionMajor);
  put(out, at, v.versionMinor);
  put(out, at, v.revision);
  put(out, at, v.options);
  put(out, at, v.chunkSize);
  put(out, at, v.specialEvlrCount);
  put(out, at, v.specialEvlrOffset);
  put(out, at, static_cast<uint16_t>(v.items.size()));
  for (const LazItem& i : v.items) {
    put(out, at, static_cast<uint16_t>(i.type));
    put(out, at, i.size);
    put(out, at, i.version);
  }
  return out;
}

// Tests the coder and compressor first, then each item, then the sum of the sizes. The order
// matters: itemName and rank are only asked about types already known, and why describes the first
// problem met.
bool validateLazVlr(const LazVlr& v, uint32_t recordLength, std::string& why) {
  if (v.coder != 0) {
    why = "the laszip VLR names coder " + std::to_string(v.coder) + " (only 0, arithmetic, is known)";
    return false;
  }
  const bool pointWise = v.compressor == static_cast<uint16_t>(Compressor::PointWiseChunked);
  const bool layered = v.compressor == static_cast<uint16_t>(Compressor::LayeredChunked);
  if (!pointWise && !layered) {
    why = "the laszip VLR names compressor " + std::to_string(v.compressor) +
          " (only the chunked compressors 2 and 3 are read)";
    return false;
  }
  if (v.items.empty()) {
    why = "the laszip VLR lists no items";
    return false;
  }
  int lastRank = -1;
  for (size_t k = 0; k < v.items.size(); ++k) {
    const LazItem& it = v.items[k];
    const std::string where = "item " + std::to_string(k + 1);
    const uint16_t t = static_cast<uint16_t>(it.type);
    if (!knownType(t)) {
      why = where + " has the unknown type " + std::to_string(t);
      return false;
    }
    const std::string name = where + " (" + itemName(it.type) + ")";
    // Types 0 and 6 to 9 go with the point-wise compressor and 10 to 14 with the layered one, so a
    // list cannot mix the two families.
    const bool legacy = t <= 9;
    if (legacy != pointWise) {
      why = name + " does not belong to compressor " + std::to_string(v.compressor);
      return false;
    }
    // The first item must be a point and no later one may be; after it ranks may not fall, and
    // only extra bytes may repeat a rank. POINT10, RGB12, GPSTIME11 fails at the third item,
    // because rank 1 follows rank 2.
    if ((k == 0) != (rank(it.type) == 0) || rank(it.type) < lastRank ||
        (rank(it.type) == lastRank && rank(it.type) != 4)) {
      why = name + " is out of place";
      return false;
    }
    lastRank = rank(it.type);
    const uint16_t fixed = fixedSize(it.type);
    // An item with a fixed size must match it exactly, while extra bytes may have any size except
    // 0.
    if (fixed != 0 ? it.size != fixed : it.size == 0) {
      why = name + " has size " + std::to_string(it.size);
      return false;
    }
    bool versionKnown;
    // WAVEPACKET13 is a known type with a known size, yet it is turned down here in every version.
    if (pointWise) versionKnown = it.version == 2 && it.type != ItemType::Wavepacket13;
    else versionKnown = it.version == 3 || it.version == 4;
    if (!versionKnown) {
      why = name + " has version " + std::to_string(it.version) + ", which this codec does not read";
      return false;
    }
  }
  if (v.recordLength() != recordLength) {
    why = "the laszip VLR's items make records of " + std::to_string(v.recordLength()) +
          " bytes, the header says " + std::to_string(recordLength);
    return false;
  }
  return true;
}

// Whatever the record has beyond the format's own items becomes one extra-bytes item. Format 7
// with 40-byte records has a base of 30 + 6 = 36, so it gets a BYTE14 item of 4 bytes. out is set
// only on success.
bool lazVlrForFormat(uint8_t pointFormat, uint32_t recordLength, uint8_t lasMinor,
                     uint32_t chunkSize, LazVlr& out, std::string& why) {
  LazVlr v;
  v.chunkSize = chunkSize;
  std::vector<ItemType> types;
  bool layered = pointFormat >= 6;
  switch (pointFormat) {
    case 0: types = {ItemType::Point10}; break;
    case 1: types = {ItemType::Point10, ItemType::GpsTime11}; break;
    case 2: types = {ItemType::Point10, ItemType::Rgb12}; break;
    case 3: types = {ItemType::Point10, ItemType::GpsTime11, ItemType::Rgb12}; break;
    case 6: types = {ItemType::Point14}; break;
    case 7: types = {ItemType::Point14, ItemType::Rgb14}; break;
    case 8: types = {ItemType::Point14, ItemType::RgbNir14}; break;
    case 9: types = {ItemType::Point14, ItemType::Wavepacket14}; break;
    case 10: types = {ItemType::Point14, ItemType::RgbNir14, ItemType::Wavepacket14}; break;
    default:
      why = "point format " + std::to_string(pointFormat) + " cannot be compressed by this codec";
      return false;
  }
  // One version serves all items of the VLR: 2 for formats below 6, otherwise 4 from LAS minor
  // version 5 on and 3 before it.
  const uint16_t version = !layered ? 2 : lasMinor >= 5 ? 4 : 3;
  uint32_t base = 0;
  for (ItemType t : types) {
    v.items.push_back({t, fixedSize(t), version});
    base += fixedSize(t);
  }
  // Must come before the subtractions below, which are unsigned and would wrap for a record
  // shorter than its base.
  if (recordLength < base) {
    why = "records of " + std::to_string(recordLength) + " bytes are too short for point format " +
          std::to_string(pointFormat) + " (" + std::to_string(base) + " bytes)";
    return false;
  }
  // An item's size is stored in 16 bits, so more than 65535 extra bytes would be cut short by the
  // cast below.
  if (recordLength - base > 0xFFFFu) {
    why = "records of " + std::to_string(recordLength) + " bytes are too long";
    return false;
  }
  // No item is added when nothing is left over, since validateLazVlr refuses an extra-bytes item
  // of size 0.
  if (recordLength > base)
    v.items.push_back({layered ? ItemType::Byte14 : ItemType::Byte,
                       static_cast<uint16_t>(recordLength - base), version});
  v.compressor = static_cast<uint16_t>(layered ? Compressor::LayeredChunked
                                               : Compressor::PointWiseChunked);
  out = std::move(v);
  return true;
}

}  // namespace laz
