/*
 * Opens a LAS file, checks its header against the real file size, and reads runs of records by
 * absolute position. The checks come before any record is read, so a header that promises too much
 * is reported at opening.
 */
#include "las_input.h"

#include <sys/stat.h>

#include "console.h"

LasInput openLasInput(const std::string& name, const char* openMessage) {
  LasInput in;
  in.file.reset(std::fopen(name.c_str(), "rb"));
  if (!in.file) fail(openMessage, name.c_str());
  if (std::fread(&in.header, sizeof in.header, 1, in.file.get()) != 1) {
    fail("\nFile %s ends before its LAS header is complete\n", name.c_str());
  }
  const LAS12Header& h = in.header;
  in.count = h.NumberOfPointReturns;
  in.length = h.PointDataRecordLength;
  // The 8-byte GPS time has to fit in the record. This also rules out a length of 0, which the
  // division below could not take.
  if (in.length < LAS_RECORD_GPSTIME + sizeof(double)) {
    fail("\nRecords of %s are %u bytes long, too short to carry a GPS time\n", name.c_str(),
         in.length);
  }
  if (h.OffsetToData < LAS_HEADER_SIZE) {
    fail("\nOffsetToData of %s (%u) lies inside its %d-byte header\n", name.c_str(), h.OffsetToData,
         LAS_HEADER_SIZE);
  }
  struct stat st {};
  if (::fstat(fileno(in.file.get()), &st) != 0) {
    fail("\nCannot determine the size of %s\n", name.c_str());
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // The product needs 64 bits: 200 million records of 28 bytes take 5.6 billion bytes, more than
  // 32 bits can hold.
  const uint64_t needed = h.OffsetToData + static_cast<uint64_t>(in.count) * in.length;
  if (size < needed) {
    // The comparison keeps the unsigned subtraction from wrapping when the file ends before its
    // points. With 1000 bytes, points from 375 on and 28-byte records, 625 / 28 gives 22 whole
    // records.
    const uint64_t present = size > h.OffsetToData ? (size - h.OffsetToData) / in.length : 0;
    fail(
        "\nFile %s holds %llu whole point records after byte %u, but its header announces "
        "%u\n",
        name.c_str(), static_cast<unsigned long long>(present), h.OffsetToData, in.count);
  }
  return in;
}

void readRecords(LasInput& in, const std::string& name, uint64_t first, uint32_t n,
                 std::vector<unsigned char>& buffer) {
  buffer.resize(static_cast<size_t>(n) * in.length);
  const uint64_t position = in.header.OffsetToData + first * in.length;
  if (fseeko(in.file.get(), static_cast<off_t>(position), SEEK_SET) != 0 ||
      std::fread(buffer.data(), 1, buffer.size(), in.file.get()) != buffer.size()) {
    fail("\nFailed to read the point records of %s\n", name.c_str());
  }
}
