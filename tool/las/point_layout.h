// Where the fields a reader needs lie in a point record of each point data
// format that carries a GPS time. X, Y, Z and the intensity lie at 0, 4, 8
// and 12 in every format.
#ifndef VORDIX_POINT_LAYOUT_H
#define VORDIX_POINT_LAYOUT_H

#include <cstdint>
#include <cstring>

struct PointLayout {
  uint8_t format;
  uint16_t minLength;     // the format's record length without extra bytes
  uint8_t gpsTime;        // offset of the 8-byte GPS time
  uint8_t pointSourceId;  // offset of the 16-bit PointSourceID
  uint8_t returnByte;     // offset of the byte holding the return numbers
  bool wideReturns;       // 4-bit return numbers (formats 6-10), else 3-bit
};

// The layout of point format format, or nullptr for a format without GPS
// time (0, 2) or one not defined.
inline const PointLayout* pointLayout(uint8_t format) {
  static constexpr PointLayout kLayouts[] = {
      {1, 28, 20, 18, 14, false}, {3, 34, 20, 18, 14, false}, {4, 57, 20, 18, 14, false},
      {5, 63, 20, 18, 14, false}, {6, 30, 22, 20, 14, true},  {7, 36, 22, 20, 14, true},
      {8, 38, 22, 20, 14, true},  {9, 59, 22, 20, 14, true},  {10, 67, 22, 20, 14, true},
  };
  for (const PointLayout& l : kLayouts) {
    if (l.format == format) return &l;
  }
  return nullptr;
}

// Return number and number of returns of a record.
inline uint8_t returnNumber(const unsigned char* record, const PointLayout& l) {
  const uint8_t b = record[l.returnByte];
  return l.wideReturns ? (b & 0x0F) : (b & 0x07);
}
inline uint8_t numberOfReturns(const unsigned char* record, const PointLayout& l) {
  const uint8_t b = record[l.returnByte];
  return l.wideReturns ? (b >> 4) : ((b >> 3) & 0x07);
}

// The scan angle in degrees: the signed byte ScanAngleRank at 16 in formats
// 1 to 5, the signed 16-bit scan angle in steps of 0.006 degrees at 18 in
// formats 6 to 10.
inline double scanAngleDegrees(const unsigned char* record, const PointLayout& l) {
  if (l.wideReturns) {
    int16_t angle;
    std::memcpy(&angle, record + 18, 2);
    return angle * 0.006;
  }
  return static_cast<int8_t>(record[16]);
}

// The PointSourceID (flight line) of a record.
inline uint16_t pointSourceId(const unsigned char* record, const PointLayout& l) {
  uint16_t id;
  std::memcpy(&id, record + l.pointSourceId, 2);
  return id;
}

#endif
