// The tool's own reading of LAS 1.3 and 1.4 headers, which the utility
// library's validation refuses: which point formats the tool takes, where a
// record's fields lie, how many records there are and which bytes follow
// them. Inputs of LAS 1.0 to 1.2 keep the library's validation.
#ifndef VORDIX_LAS_CLASSIFICATION_H
#define VORDIX_LAS_CLASSIFICATION_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KELDARO_LiDAR.h"
#include "las/point_layout.h"

static_assert(std::endian::native == std::endian::little, "LAS is little-endian");

#pragma pack(push, 1)
// The fields LAS 1.3 (the first) and LAS 1.4 (all) add after byte 227.
struct LAS14HeaderTail {
  uint64_t StartOfWaveformDataPacketRecord;
  uint64_t StartOfFirstExtendedVariableLengthRecord;
  uint32_t NumberOfExtendedVariableLengthRecords;
  uint64_t NumberOfPointRecords;
  uint64_t NumberOfPointsByReturn[15];
};

// The first 375 bytes of a file, as far as it has them.
struct LasHeaderBytes {
  LAS12Header base;
  LAS14HeaderTail tail;
};
#pragma pack(pop)

static_assert(sizeof(LAS14HeaderTail) == 148);
static_assert(sizeof(LasHeaderBytes) == 375);
static_assert(offsetof(LasHeaderBytes, tail.StartOfWaveformDataPacketRecord) == 227);
static_assert(offsetof(LasHeaderBytes, tail.StartOfFirstExtendedVariableLengthRecord) == 235);
static_assert(offsetof(LasHeaderBytes, tail.NumberOfExtendedVariableLengthRecords) == 243);
static_assert(offsetof(LasHeaderBytes, tail.NumberOfPointRecords) == 247);
static_assert(offsetof(LasHeaderBytes, tail.NumberOfPointsByReturn) == 255);

// Header sizes of the versions: 227 up to 1.2, 235 for 1.3, 375 for 1.4.
inline uint16_t lasHeaderSize(uint8_t versionMinor) {
  return versionMinor == 3 ? 235 : versionMinor == 4 ? 375 : LAS_HEADER_SIZE;
}

// True for the LAS 1.3 and 1.4 headers the tool classifies itself.
inline bool isLaterLasVersion(const LAS12Header& h) {
  return h.VersionMajor == 1 && (h.VersionMinor == 3 || h.VersionMinor == 4);
}

// What the tool needs to know of a LAS 1.3 or 1.4 input.
struct LasFileLayout {
  const PointLayout* point = nullptr;  // where the fields of a record lie
  uint64_t count = 0;                  // point records
  uint64_t pointsEnd = 0;              // first byte after the point records
};

// Classifies a LAS 1.3 or 1.4 file named name of fileSize bytes, whose first
// `available` bytes (at most 375) are in bytes. Returns the empty string and
// fills layout when the tool can read the file; otherwise the message that
// refuses it, ready to print.
std::string classifyLaterLas(const std::string& name, const LasHeaderBytes& bytes, size_t available,
                             uint64_t fileSize, LasFileLayout& layout);

// For a LAS 1.4 file that announces extended variable length records whose
// first header would not fit before the end of the file (fileSize bytes), the
// warning that says so; otherwise the empty string.
std::string extendedRecordsBeyondEnd(const std::string& name, const LasHeaderBytes& bytes,
                                     uint64_t fileSize);

// For a LAS 1.0 to 1.2 file whose point format byte says its points are
// compressed (bit 7 set), the explanation in plain characters; otherwise
// the empty string.
std::string compressedLegacyLas(const std::string& name);

// Validation of a listed LAS 1.3 or 1.4 file in the place of the library's
// check_las (which refuses these versions), with check_las's extension check
// first. Ends the run with the reason when the tool cannot read the file;
// warns about extended records announced beyond its end.
// Returns false, having done nothing, for a file of another version or one
// that cannot be read; check_las then speaks for it.
bool validateLaterLas(const std::string& name);

#endif
