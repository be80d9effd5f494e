// KELDARO LiDAR utility library: packed LAS 1.0-1.2 record layouts and the
// shared services of the suite's LAS tools, exported with C linkage.
#ifndef KELDARO_LIDAR_H
#define KELDARO_LIDAR_H

#include <stddef.h>
#include <stdint.h>

#if defined(__cplusplus)
#define KELDARO_API extern "C" __attribute__((visibility("default")))
#else
#define KELDARO_API __attribute__((visibility("default")))
#endif

#pragma pack(push, 1)

// LAS 1.0 public header block (227 bytes).
typedef struct LAS10Header {
  char LASF[4];
  uint32_t Reserved;
  uint32_t GUIDData1;
  uint16_t GUIDData2;
  uint16_t GUIDData3;
  uint8_t GUIDData4[8];
  uint8_t VersionMajor;
  uint8_t VersionMinor;
  char SystemIdentifier[32];
  char GeneratingSoftware[32];
  uint16_t FlightDateJulian;
  uint16_t Year;
  uint16_t HeaderSize;
  uint32_t OffsetToData;
  uint32_t NumberOfVariableLengthRecords;
  uint8_t PointDataFormatID;
  uint16_t PointDataRecordLength;
  uint32_t NumberOfPointReturns;
  uint32_t NumberOfPointsByReturn[5];
  double XScaleFactor;
  double YScaleFactor;
  double ZScaleFactor;
  double XOffset;
  double YOffset;
  double ZOffset;
  double MaxX;
  double MinX;
  double MaxY;
  double MinY;
  double MaxZ;
  double MinZ;
} LAS10Header;

// LAS 1.1 public header block (227 bytes).
typedef struct LAS11Header {
  char LASF[4];
  uint16_t FileSourceID;
  uint16_t Reserved;
  uint32_t GUIDData1;
  uint16_t GUIDData2;
  uint16_t GUIDData3;
  uint8_t GUIDData4[8];
  uint8_t VersionMajor;
  uint8_t VersionMinor;
  char SystemIdentifier[32];
  char GeneratingSoftware[32];
  uint16_t FileCreationDay;
  uint16_t FileCreationYear;
  uint16_t HeaderSize;
  uint32_t OffsetToData;
  uint32_t NumberOfVariableLengthRecords;
  uint8_t PointDataFormatID;
  uint16_t PointDataRecordLength;
  uint32_t NumberOfPointReturns;
  uint32_t NumberOfPointsByReturn[5];
  double XScaleFactor;
  double YScaleFactor;
  double ZScaleFactor;
  double XOffset;
  double YOffset;
  double ZOffset;
  double MaxX;
  double MinX;
  double MaxY;
  double MinY;
  double MaxZ;
  double MinZ;
} LAS11Header;

// LAS 1.2 public header block (227 bytes); every input header is read through it.
typedef struct LAS12Header {
  char LASF[4];
  uint16_t FileSourceID;
  uint16_t GlobalEncoding;
  uint32_t GUIDData1;
  uint16_t GUIDData2;
  uint16_t GUIDData3;
  uint8_t GUIDData4[8];
  uint8_t VersionMajor;
  uint8_t VersionMinor;
  char SystemIdentifier[32];
  char GeneratingSoftware[32];
  uint16_t FileCreationDay;
  uint16_t FileCreationYear;
  uint16_t HeaderSize;
  uint32_t OffsetToData;
  uint32_t NumberOfVariableLengthRecords;
  uint8_t PointDataFormatID;
  uint16_t PointDataRecordLength;
  uint32_t NumberOfPointReturns;
  uint32_t NumberOfPointsByReturn[5];
  double XScaleFactor;
  double YScaleFactor;
  double ZScaleFactor;
  double XOffset;
  double YOffset;
  double ZOffset;
  double MaxX;
  double MinX;
  double MaxY;
  double MinY;
  double MaxZ;
  double MinZ;
} LAS12Header;

// Point data record format 0 (20 bytes).
typedef struct LAS12fm0 {
  int32_t X;
  int32_t Y;
  int32_t Z;
  uint16_t Intensity;
  int8_t bitfield;
  uint8_t Classification;
  uint8_t ScanAngleRank;
  uint8_t UserData;
  uint16_t PointSourceID;
} LAS12fm0;

// Point data record format 1 (28 bytes): format 0 plus GPS time.
typedef struct LAS12fm1 {
  int32_t X;
  int32_t Y;
  int32_t Z;
  uint16_t Intensity;
  int8_t bitfield;
  uint8_t Classification;
  uint8_t ScanAngleRank;
  uint8_t UserData;
  uint16_t PointSourceID;
  double GPSTime;
} LAS12fm1;

// Point data record format 2 (26 bytes): format 0 plus colour.
typedef struct LAS12fm2 {
  int32_t X;
  int32_t Y;
  int32_t Z;
  uint16_t Intensity;
  int8_t bitfield;
  uint8_t Classification;
  uint8_t ScanAngleRank;
  uint8_t UserData;
  uint16_t PointSourceID;
  uint16_t Red;
  uint16_t Green;
  uint16_t Blue;
} LAS12fm2;

// Point data record format 3 (34 bytes): format 1 plus colour.
typedef struct LAS12fm3 {
  int32_t X;
  int32_t Y;
  int32_t Z;
  uint16_t Intensity;
  int8_t bitfield;
  uint8_t Classification;
  uint8_t ScanAngleRank;
  uint8_t UserData;
  uint16_t PointSourceID;
  double GPSTime;
  uint16_t Red;
  uint16_t Green;
  uint16_t Blue;
} LAS12fm3;

#pragma pack(pop)

#if defined(__cplusplus)
static_assert(sizeof(LAS10Header) == 227, "LAS 1.0 header is 227 bytes");
static_assert(sizeof(LAS11Header) == 227, "LAS 1.1 header is 227 bytes");
static_assert(sizeof(LAS12Header) == 227, "LAS 1.2 header is 227 bytes");
static_assert(offsetof(LAS12Header, VersionMajor) == 24);
static_assert(offsetof(LAS12Header, VersionMinor) == 25);
static_assert(offsetof(LAS12Header, GeneratingSoftware) == 58);
static_assert(offsetof(LAS12Header, FileCreationDay) == 90);
static_assert(offsetof(LAS10Header, FlightDateJulian) == 90);
static_assert(offsetof(LAS12Header, HeaderSize) == 94);
static_assert(offsetof(LAS12Header, OffsetToData) == 96);
static_assert(offsetof(LAS12Header, NumberOfVariableLengthRecords) == 100);
static_assert(offsetof(LAS12Header, PointDataFormatID) == 104);
static_assert(offsetof(LAS12Header, PointDataRecordLength) == 105);
static_assert(offsetof(LAS12Header, NumberOfPointReturns) == 107);
static_assert(offsetof(LAS12Header, NumberOfPointsByReturn) == 111);
static_assert(offsetof(LAS12Header, XScaleFactor) == 131);
static_assert(offsetof(LAS12Header, XOffset) == 155);
static_assert(offsetof(LAS12Header, ZOffset) == 171);
static_assert(offsetof(LAS12Header, MaxX) == 179);
static_assert(offsetof(LAS12Header, MinX) == 187);
static_assert(offsetof(LAS12Header, MaxY) == 195);
static_assert(offsetof(LAS12Header, MinY) == 203);
static_assert(offsetof(LAS12Header, MaxZ) == 211);
static_assert(offsetof(LAS12Header, MinZ) == 219);
static_assert(offsetof(LAS10Header, MinZ) == 219);
static_assert(offsetof(LAS11Header, MinZ) == 219);
static_assert(sizeof(LAS12fm0) == 20, "format 0 record is 20 bytes");
static_assert(sizeof(LAS12fm1) == 28, "format 1 record is 28 bytes");
static_assert(sizeof(LAS12fm2) == 26, "format 2 record is 26 bytes");
static_assert(sizeof(LAS12fm3) == 34, "format 3 record is 34 bytes");
static_assert(offsetof(LAS12fm1, Intensity) == 12);
static_assert(offsetof(LAS12fm1, bitfield) == 14);
static_assert(offsetof(LAS12fm1, PointSourceID) == 18);
static_assert(offsetof(LAS12fm1, GPSTime) == 20);
static_assert(offsetof(LAS12fm3, GPSTime) == 20);
static_assert(offsetof(LAS12fm2, Red) == 20);
static_assert(offsetof(LAS12fm3, Red) == 28);
#endif

// Fixed positions of the fields inside every point record.
enum {
  LAS_HEADER_SIZE = 227,
  LAS_RECORD_X = 0,
  LAS_RECORD_Y = 4,
  LAS_RECORD_Z = 8,
  LAS_RECORD_INTENSITY = 12,
  LAS_RECORD_BITFIELD = 14,
  LAS_RECORD_GPSTIME = 20
};

// --- LAS file validation ---------------------------------------------------
// LAS type code 1..8 by version and point format, 0 for a format that LAS 1.0
// and 1.1 do not define, -1 after printing why the file was rejected.
KELDARO_API int16_t check_las(const char* filename);
// 0 when the file can be opened for reading, -1 after a message.
KELDARO_API int16_t file_access(const char* filename);
// 0 when filename ends in "." followed by the three characters of extension.
KELDARO_API int16_t check_file_extension(const char* filename, const char* extension);
// Prints message code 1 (missing), 2 (exists) or 3 (named twice) with text.
KELDARO_API void error_msg(int i, const char* text);

// --- Header rebuild and blank headers --------------------------------------
KELDARO_API void update_header(const char* filename);
KELDARO_API void initialize_header10(LAS10Header* ph);
KELDARO_API void initialize_header11(LAS11Header* ph);
KELDARO_API void initialize_header12(LAS12Header* ph);

// --- Index-carrying quicksorts ----------------------------------------------
// Sort keys ascending in place, applying every exchange to p_ind as well.
KELDARO_API void l_qs(int32_t* p, int32_t left, int32_t right, int32_t* p_ind);
KELDARO_API void l_quicksort(int32_t* p, int32_t count, int32_t* p_ind);
KELDARO_API void d_qs(double* p, int32_t left, int32_t right, int32_t* p_ind);
KELDARO_API void d_quicksort(double* p, int32_t count, int32_t* p_ind);
KELDARO_API void l_parallel_qs(int32_t* p, int32_t left, int32_t right, int32_t* p_ind,
                               int32_t deep);
KELDARO_API void l_parallel_quicksort(int32_t* p, int32_t count, int32_t* p_ind);
KELDARO_API void d_parallel_qs(double* p, int32_t left, int32_t right, int32_t* p_ind,
                               int32_t deep);
KELDARO_API void d_parallel_quicksort(double* p, int32_t count, int32_t* p_ind);

// --- Argument checks and banner ---------------------------------------------
// Returns only when str is a well-formed number; otherwise prints and exits -1.
KELDARO_API void check_numeric_argument(const char* str);
KELDARO_API void credits(void);
KELDARO_API int16_t check_YN(const char* text);
KELDARO_API void check_DEM(const char* str);

#endif
