#include "las/linear_unit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kVlrHeader = 54;
// Bytes of variable length records read at most: the keys come first in
// practice, and a WKT record is a few kilobytes.
constexpr size_t kMostBytes = 1 << 20;

std::string unitOfEpsg(uint16_t code) {
  switch (code) {
    case 9001:
      return "m";
    case 9002:
      return "ft";
    case 9003:
      return "US survey ft";
    default:
      return "";
  }
}

std::string unitOfWktName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "metre" || name == "meter" || name == "m") return "m";
  if (name.find("us survey") != std::string::npos || name == "foot_us") return "US survey ft";
  if (name == "foot" || name == "international foot" || name == "ft") return "ft";
  return "";
}

// The linear unit of a WKT text: the last UNIT (or LENGTHUNIT) before any
// vertical part, unless it names an angle.
std::string unitOfWkt(const std::string& wkt) {
  const size_t vertical = std::min(wkt.find("VERT_CS"), wkt.find("VERTCRS"));
  const std::string head = wkt.substr(0, vertical);
  const size_t at = head.rfind("UNIT[\"");
  if (at == std::string::npos) return "";
  const size_t from = at + 6, to = head.find('"', from);
  return to == std::string::npos ? "" : unitOfWktName(head.substr(from, to - from));
}

std::string unitOfKeys(const unsigned char* words, size_t bytes) {
  auto word = [&](size_t k) {
    uint16_t w = 0;
    std::memcpy(&w, words + 2 * k, 2);
    return w;
  };
  if (bytes < 8) return "";
  const size_t keys = std::min<size_t>(word(3), bytes / 8 - 1);
  uint16_t projected = 0;
  for (size_t k = 1; k <= keys; ++k) {
    const uint16_t id = word(4 * k), location = word(4 * k + 1), value = word(4 * k + 3);
    if (location != 0) continue;  // a value held elsewhere
    if (id == 3076) return unitOfEpsg(value);
    if (id == 3072) projected = value;
  }
  // UTM zones on WGS 84 (326xx, 327xx) and NAD83 (269xx) are in metres.
  if ((projected >= 32601 && projected <= 32760) || (projected >= 26901 && projected <= 26923)) {
    return "m";
  }
  return "";
}

}  // namespace

std::string linearUnitOfRecords(const std::vector<unsigned char>& bytes, uint32_t vlrs) {
  std::string fromKeys, fromWkt;
  size_t at = 0;
  for (uint32_t v = 0; v < vlrs && at + kVlrHeader <= bytes.size(); ++v) {
    char user[17] = {};
    std::memcpy(user, bytes.data() + at + 2, 16);
    uint16_t record = 0, length = 0;
    std::memcpy(&record, bytes.data() + at + 18, 2);
    std::memcpy(&length, bytes.data() + at + 20, 2);
    const size_t body = at + kVlrHeader;
    const size_t n = std::min<size_t>(length, bytes.size() - body);
    if (std::strcmp(user, "LASF_Projection") == 0) {
      if (record == 34735) fromKeys = unitOfKeys(bytes.data() + body, n);
      if (record == 2112) {
        fromWkt = unitOfWkt(std::string(reinterpret_cast<const char*>(bytes.data() + body), n));
      }
    }
    at = body + length;
  }
  return !fromWkt.empty() ? fromWkt : fromKeys;
}

std::string linearUnitOf(LasInput& in, const std::string& name) {
  const LAS12Header& h = in.header;
  if (h.NumberOfVariableLengthRecords == 0 || h.OffsetToData <= h.HeaderSize) return "";
  const size_t n = std::min<size_t>(h.OffsetToData - h.HeaderSize, kMostBytes);
  std::vector<unsigned char> bytes;
  readBytes(in, name, h.HeaderSize, n, bytes);
  return linearUnitOfRecords(bytes, h.NumberOfVariableLengthRecords);
}
