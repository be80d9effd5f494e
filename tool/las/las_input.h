// Reading a listed LAS file: its header, a check that the file holds the
// records the header announces, and the records in large chunks.
#ifndef VORDIX_LAS_INPUT_H
#define VORDIX_LAS_INPUT_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KELDARO_LiDAR.h"
#include "base/file.h"
#include "las/point_layout.h"
#include "las/record_source.h"
#include "laz/laz_file.h"

// The fields every reader takes from a point record.
struct PointFields {
  int32_t X, Y, Z;
  uint16_t Intensity;
  double GPSTime;
};

// X, Y, Z and the intensity lie at 0, 4, 8 and 12 in every format; the GPS
// time where the file's point format puts it.
inline PointFields readPoint(const unsigned char* rec, const PointLayout& layout) {
  PointFields p;
  std::memcpy(&p.X, rec + LAS_RECORD_X, 4);
  std::memcpy(&p.Y, rec + LAS_RECORD_Y, 4);
  std::memcpy(&p.Z, rec + LAS_RECORD_Z, 4);
  std::memcpy(&p.Intensity, rec + LAS_RECORD_INTENSITY, 2);
  std::memcpy(&p.GPSTime, rec + layout.gpsTime, 8);
  return p;
}

// World coordinates: raw integer times scale factor plus offset.
inline double worldX(const LAS12Header& h, int32_t raw) { return raw * h.XScaleFactor + h.XOffset; }
inline double worldY(const LAS12Header& h, int32_t raw) { return raw * h.YScaleFactor + h.YOffset; }
inline double worldZ(const LAS12Header& h, int32_t raw) { return raw * h.ZScaleFactor + h.ZOffset; }

// An open LAS input whose header has been read and checked against the size
// of the file: it holds count records from OffsetToData on, each long enough
// to carry the fields of its point format. The first 227 bytes of the header
// are read as a LAS 1.2 header whatever the version: every field the readers
// use lies at the same place in all versions.
struct LasInput {
  File file{nullptr, &std::fclose};
  LAS12Header header{};
  uint32_t count = 0;   // point records: NumberOfPointReturns, in LAS 1.4 the 64-bit count
  uint32_t length = 0;  // PointDataRecordLength
  const PointLayout* layout = nullptr;  // where the fields of a record lie
  uint64_t pointsEnd = 0;               // first byte after the point records
  uint64_t size = 0;                    // bytes of the file
  // LAS 1.3 and 1.4: the bytes after the points (waveform packets, extended
  // variable length records) belong to the file and go into its output.
  bool keepsTrailingBytes = false;
  // The point records, chosen once the header is read; reads file.
  std::unique_ptr<RecordSource> records;
  // A LAZ file (named .laz): its layout. header, count, size and pointsEnd
  // are then those of the decoded LAS, and the bytes before the records and
  // after them (readBytes) are the decoded LAS's, held in the layout.
  std::shared_ptr<const laz::LazLayout> laz;
};

// Opens name for binary reading into in and checks its header against the
// file: the text of the failure (openMessage, a format with one %s for the
// name, when it cannot be opened), empty when the file can be read.
std::string tryOpenLasInput(const std::string& name, const char* openMessage, LasInput& in);

// Opens name for binary reading; on failure prints openMessage (a format with
// one %s for the name) and ends the run.
LasInput openLasInput(const std::string& name, const char* openMessage);

// Reads n bytes from offset on into buffer, which is resized to n bytes;
// of a LAZ file, bytes of the decoded LAS before or after its records. Ends
// the run on a short read.
void readBytes(LasInput& in, const std::string& name, uint64_t offset, size_t n,
               std::vector<unsigned char>& buffer);

// Reads records [first, first + n) of the file in one piece into buffer,
// which is resized to n * length bytes. Ends the run on a short read.
void readRecords(LasInput& in, const std::string& name, uint64_t first, uint32_t n,
                 std::vector<unsigned char>& buffer);

// Records per chunk for streaming passes: about 8 MiB of records.
inline uint32_t chunkRecords(uint32_t length) { return (8u << 20) / (length ? length : 1); }

#endif
