#include "las/las_input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <new>

#include "base/console.h"
#include "las/las_classification.h"
#include "las/laz_input.h"
#include "las/laz_records.h"

namespace {

// Scale factors and offsets through which the raw integers become world
// coordinates.
std::string checkScalesAndOffsets(const LAS12Header& h, const std::string& name) {
  // World coordinates are offset + scale factor x raw integer: a scale factor
  // of 0 would put every return of an axis on one line, and a factor or an
  // offset that is not a finite number leaves no coordinate at all.
  const double scales[3] = {h.XScaleFactor, h.YScaleFactor, h.ZScaleFactor};
  const double offsets[3] = {h.XOffset, h.YOffset, h.ZOffset};
  for (int axis = 0; axis < 3; ++axis) {
    if (!std::isfinite(scales[axis]) || scales[axis] == 0) {
      return formatted(
          "\nFile %s has the scale factor %g for %c: a scale factor must be a finite number other "
          "than 0\n",
          name.c_str(), scales[axis], "XYZ"[axis]);
    }
    if (!std::isfinite(offsets[axis])) {
      return formatted("\nFile %s has the offset %g for %c: an offset must be a finite number\n",
                       name.c_str(), offsets[axis], "XYZ"[axis]);
    }
  }
  return {};
}

std::string readFileSize(LasInput& in, const std::string& name) {
  // A LAZ file's size is that of its decoded LAS, known from its layout.
  if (in.laz) return {};
  struct stat st {};
  if (::fstat(fileno(in.file.get()), &st) != 0) {
    return formatted("\nCannot determine the size of %s\n", name.c_str());
  }
  in.size = static_cast<uint64_t>(st.st_size);
  return {};
}

// LAS 1.3 and 1.4: the classification decides, and the bytes after the
// points are part of the file.
std::string openLaterVersion(LasInput& in, const std::string& name) {
  LasHeaderBytes bytes{};
  bytes.base = in.header;
  size_t more = 0;
  if (in.laz) {
    more = std::min(sizeof bytes.tail, in.laz->lasHead.size() - sizeof bytes.base);
    std::memcpy(&bytes.tail, in.laz->lasHead.data() + sizeof bytes.base, more);
  } else {
    more = std::fread(&bytes.tail, 1, sizeof bytes.tail, in.file.get());
  }
  std::string refusal = readFileSize(in, name);
  if (!refusal.empty()) return refusal;
  LasFileLayout layout;
  refusal = classifyLaterLas(name, bytes, sizeof bytes.base + more, in.size, layout);
  if (!refusal.empty()) return refusal;
  refusal = checkScalesAndOffsets(in.header, name);
  if (!refusal.empty()) return refusal;
  in.count = static_cast<uint32_t>(layout.count);
  in.layout = layout.point;
  in.pointsEnd = layout.pointsEnd;
  in.keepsTrailingBytes = true;
  return {};
}

// A LAZ file: its layout, and its decoded LAS header in place of the one
// read from its first bytes.
std::string openCompressed(const std::string& name, LasInput& in) {
  const unsigned formatByte = in.header.PointDataFormatID;
  if (!laz::isCompressedFormatByte(in.header.PointDataFormatID)) {
    return formatted(
        "\nFile %s is named .laz, but its point format byte (%u) does not mark compressed "
        "points: name it .las\n",
        name.c_str(), formatByte);
  }
  std::string refusal = readFileSize(in, name);
  if (refusal.empty()) refusal = readLazInput(name, in.file.get(), in.size, in.laz);
  if (!refusal.empty()) return refusal;
  const laz::LazLayout& z = *in.laz;
  if (z.lasHead.size() < sizeof in.header) {
    return formatted("\nFile %s cannot be read as LAZ: its decoded header is incomplete\n",
                     name.c_str());
  }
  std::memcpy(&in.header, z.lasHead.data(), sizeof in.header);
  if (in.header.OffsetToData != z.lasHead.size() ||
      in.header.PointDataRecordLength != z.recordLength) {
    return formatted(
        "\nFile %s cannot be read as LAZ: its header and its laszip VLR disagree on where the "
        "records start or how long they are\n",
        name.c_str());
  }
  in.size = z.lasHead.size() + z.pointCount * z.recordLength + z.lasEvlrs.size();
  return {};
}

// The header and the checks of tryOpenLasInput, without the records.
std::string openHeader(const std::string& name, const char* openMessage, LasInput& in) {
  in.file.reset(std::fopen(name.c_str(), "rb"));
  if (!in.file) return formatted(openMessage, name.c_str());
  if (std::fread(&in.header, sizeof in.header, 1, in.file.get()) != 1) {
    return formatted("\nFile %s ends before its LAS header is complete\n", name.c_str());
  }
  if (isLazName(name)) {
    const std::string refusal = openCompressed(name, in);
    if (!refusal.empty()) return refusal;
  }
  const LAS12Header& h = in.header;
  in.length = h.PointDataRecordLength;
  if (isLaterLasVersion(h)) return openLaterVersion(in, name);
  // LAS 1.0 to 1.2, validated as formats 1 and 3, whose fields lie alike.
  in.count = h.NumberOfPointReturns;
  in.layout = pointLayout(h.PointDataFormatID == 3 ? 3 : 1);
  if (in.length < LAS_RECORD_GPSTIME + sizeof(double)) {
    return formatted("\nRecords of %s are %u bytes long, too short to carry a GPS time\n",
                     name.c_str(), in.length);
  }
  if (h.OffsetToData < LAS_HEADER_SIZE) {
    return formatted("\nOffsetToData of %s (%u) lies inside its %d-byte header\n", name.c_str(),
                     h.OffsetToData, LAS_HEADER_SIZE);
  }
  std::string refusal = checkScalesAndOffsets(h, name);
  if (refusal.empty()) refusal = readFileSize(in, name);
  if (!refusal.empty()) return refusal;
  const uint64_t needed = h.OffsetToData + static_cast<uint64_t>(in.count) * in.length;
  if (in.size < needed) {
    const uint64_t present = in.size > h.OffsetToData ? (in.size - h.OffsetToData) / in.length : 0;
    return formatted(
        "\nFile %s holds %llu whole point records after byte %u, but its header announces "
        "%u\n",
        name.c_str(), static_cast<unsigned long long>(present), h.OffsetToData, in.count);
  }
  in.pointsEnd = needed;
  return {};
}

}  // namespace

std::string tryOpenLasInput(const std::string& name, const char* openMessage, LasInput& in) {
  std::string refusal = openHeader(name, openMessage, in);
  // The one place a file's record source is chosen: a LAZ file's records
  // are decoded from its chunks, every other file stores them as they are.
  if (refusal.empty()) {
    in.records = in.laz ? lazRecords(in.file.get(), in.laz)
                        : storedRecords(in.file.get(), in.header.OffsetToData, in.length);
  }
  return refusal;
}

LasInput openLasInput(const std::string& name, const char* openMessage) {
  LasInput in;
  const std::string refusal = tryOpenLasInput(name, openMessage, in);
  if (!refusal.empty()) fail("%s", refusal.c_str());
  return in;
}

namespace {
// Bytes [offset, offset + n) of a LAZ file's decoded LAS, from before its
// records or after them.
bool readDecoded(const laz::LazLayout& z, uint64_t pointsEnd, uint64_t offset, size_t n,
                 std::vector<unsigned char>& buffer) {
  const std::vector<uint8_t>& head = z.lasHead;
  const std::vector<uint8_t>& evlrs = z.lasEvlrs;
  const uint8_t* from = nullptr;
  if (offset <= head.size() && n <= head.size() - offset) {
    from = head.data() + offset;
  } else if (offset >= pointsEnd && offset - pointsEnd <= evlrs.size() &&
             n <= evlrs.size() - (offset - pointsEnd)) {
    from = evlrs.data() + (offset - pointsEnd);
  } else {
    return false;
  }
  if (n > 0) std::memcpy(buffer.data(), from, n);
  return true;
}

bool readAt(LasInput& in, const std::string& name, uint64_t offset, size_t n,
            std::vector<unsigned char>& buffer) {
  try {
    buffer.resize(n);
  } catch (const std::bad_alloc&) {
    fail("\nFailed to allocate memory for reading %zu bytes of %s\n", n, name.c_str());
  }
  if (in.laz) return readDecoded(*in.laz, in.pointsEnd, offset, n, buffer);
  return fseeko(in.file.get(), static_cast<off_t>(offset), SEEK_SET) == 0 &&
         std::fread(buffer.data(), 1, n, in.file.get()) == n;
}
}  // namespace

void readBytes(LasInput& in, const std::string& name, uint64_t offset, size_t n,
               std::vector<unsigned char>& buffer) {
  if (!readAt(in, name, offset, n, buffer)) fail("\nFailed to read %s\n", name.c_str());
}

void readRecords(LasInput& in, const std::string& name, uint64_t first, uint32_t n,
                 std::vector<unsigned char>& buffer) {
  bool read = false;
  try {
    read = in.records->read(first, n, buffer);
  } catch (const std::bad_alloc&) {
    fail("\nFailed to allocate memory for reading %zu bytes of %s\n",
         static_cast<size_t>(n) * in.length, name.c_str());
  }
  if (read) return;
  // A LAZ file's chunk that cannot be decoded: the same failure, and the
  // chunk with what is wrong on the error line.
  const std::string why = in.records->failure();
  if (why.empty()) fail("\nFailed to read the point records of %s\n", name.c_str());
  std::printf("\nFailed to read the point records of %s\n", name.c_str());
  failWithErrorLine(name + ": " + why);
}
