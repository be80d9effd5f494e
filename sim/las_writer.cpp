/*
 * Streams simulated points into a LAS file whose header can only be known at the end. The
 * constructor writes zeros in the header's place, followed by the optional VLR and the gap. add()
 * encodes points into a buffer while keeping the count, extremes and return tallies. finish()
 * writes what is left, appends the extended record if asked for, then goes back and overwrites the
 * zeros with the real header. It must be called once, after the last add(); until then the file
 * has no valid header.
 */
#include "las_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

// put and encode copy values just as they lie in memory, so the host's byte order becomes the
// file's.
static_assert(std::endian::native == std::endian::little, "LAS is little-endian");

namespace {

// Fixed sizes from the LAS format. The data offset in the header is computed from them, so they
// must match the bytes really written.
constexpr size_t kVlrHeader = 54;
constexpr size_t kExtraBytesDescriptor = 192;
constexpr size_t kEvlrHeader = 60;

// Format 1 takes the default. encode() lays out everything but 1 and 3 in the newer style, so the
// format must be 1, 3, 6 or 7.
size_t base_length(uint8_t format) {
  switch (format) {
    case 3:
      return 34;
    case 6:
      return 30;
    case 7:
      return 36;
    default:
      return 28;
  }
}

// Copies bytewise because fields sit at unaligned offsets, such as a double at 22. Callers name T
// explicitly, as it decides how many bytes are written.
template <typename T>
void put(std::byte* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// Writes no terminator or padding; the rest of the field relies on the target being zeroed
// already.
void put_text(std::byte* at, std::string_view text) { std::memcpy(at, text.data(), text.size()); }

}  // namespace

// The buffer holds whole records: 1000 bytes with 34-byte records become 986, and a chunk smaller
// than one record is raised to one. As its size uses record_length_, that member must be declared
// before buffer_.
LasWriter::LasWriter(const std::filesystem::path& file, LasFileLayout layout,
                     uint16_t file_source_id, size_t chunk_bytes)
    : path_(file),
      layout_(layout),
      file_source_id_(file_source_id),
      record_length_(base_length(layout.format) + layout.extra_bytes),
      file_(std::fopen(file.c_str(), "wb"), &std::fclose),
      buffer_(std::max(chunk_bytes - chunk_bytes % record_length_, record_length_)) {
  if (!file_) throw std::runtime_error("cannot create " + path_.string());
  // Reversed extremes, so the first point sets both minimum and maximum.
  min_raw_.fill(std::numeric_limits<int32_t>::max());
  max_raw_.fill(std::numeric_limits<int32_t>::min());
  // Room for the header, the VLR describing the extra bytes, then the gap: a recognisable
  // non-zero pattern that a reader must skip.
  const size_t start = header_size() + vlr_size();
  std::vector<std::byte> head(start + size_t{layout_.gap});
  if (layout_.extra_bytes > 0) {
    std::byte* vlr = head.data() + header_size();
    put_text(vlr + 2, "LASF_Spec");
    put<uint16_t>(vlr + 18, 4);  // extra bytes
    put<uint16_t>(vlr + 20, kExtraBytesDescriptor);
    put_text(vlr + 22, "Extra bytes");
    std::byte* descriptor = vlr + kVlrHeader;
    descriptor[2] = std::byte{0};                    // undocumented extra bytes ...
    descriptor[3] = std::byte{layout_.extra_bytes};  // ... of this many bytes
    put_text(descriptor + 4, "simulated");
    put_text(descriptor + 160, "bytes a reader must carry");
  }
  for (size_t i = start; i < head.size(); ++i) {
    // Runs through 1 to 255 and then starts at 1 again, never giving 0.
    head[i] = static_cast<std::byte>(1 + (i - start) % 255);
  }
  if (std::fwrite(head.data(), 1, head.size(), file_.get()) != head.size()) {
    throw std::runtime_error("cannot write " + path_.string());
  }
}

// The placeholder, the data offset and header() all use this size, so they agree. It must be at
// least sizeof(LAS12Header), which header() copies whole.
size_t LasWriter::header_size() const {
  return layout_.version_minor == 4 ? 375 : layout_.version_minor == 3 ? 235 : LAS_HEADER_SIZE;
}

size_t LasWriter::vlr_size() const {
  return layout_.extra_bytes > 0 ? kVlrHeader + kExtraBytesDescriptor : 0;
}

// Formats 1 and 3 are leading parts of the LAS12fm3 layout, so a copy is enough; format 1 just
// stops before the colours. The others need their fields moved. count_ must still be the index of
// this record, because the extra bytes are derived from it.
void LasWriter::encode(const LAS12fm3& point, std::byte* record) const {
  const size_t base = base_length(layout_.format);
  if (layout_.format == 1 || layout_.format == 3) {
    std::memcpy(record, &point, base);
  } else {
    std::memset(record, 0, base);
    std::memcpy(record, &point, 14);  // X, Y, Z, intensity
    const auto bits = static_cast<uint8_t>(point.bitfield);
    const unsigned return_number = bits & 7u;
    const unsigned returns = (bits >> 3) & 7u;
    // The older layout packs both numbers in three bits each, the newer one in four. Return 2 of 3
    // arrives as 0x1A and leaves as 0x32.
    record[14] = static_cast<std::byte>(return_number | (returns << 4));
    record[15] = static_cast<std::byte>(bits & 0xC0u);  // scan direction, edge of flight line
    record[16] = std::byte{point.Classification};
    record[17] = std::byte{point.UserData};
    // Scan angle in steps of 0.006 degrees.
    const double degrees = static_cast<int8_t>(point.ScanAngleRank);
    // The int8_t cast above keeps the sign: -20 degrees becomes -3333. Even -128 gives -21333,
    // which fits 16 bits.
    put<int16_t>(record + 18, static_cast<int16_t>(std::lround(degrees / 0.006)));
    put<uint16_t>(record + 20, point.PointSourceID);
    put<double>(record + 22, point.GPSTime);
    if (layout_.format == 7) {
      put<uint16_t>(record + 30, point.Red);
      put<uint16_t>(record + 32, point.Green);
      put<uint16_t>(record + 34, point.Blue);
    }
  }
  // Extra bytes: a pattern that depends on the record, so that a misplaced byte shows.
  for (size_t j = 0; j < layout_.extra_bytes; ++j) {
    record[base + j] = static_cast<std::byte>((count_ * 31 + j * 7 + 1) & 0xFFu);
  }
}

void LasWriter::add(const LAS12fm3& point) {
  // One more point would wrap count_ to 0. Checked before anything changes, so the points already
  // added stay intact.
  if (count_ == std::numeric_limits<uint32_t>::max()) {
    throw std::runtime_error("too many points for one LAS file");
  }
  if (used_ + record_length_ > buffer_.size()) flush();
  encode(point, buffer_.data() + used_);
  used_ += record_length_;
  ++count_;
  const std::array<int32_t, 3> raw = {point.X, point.Y, point.Z};
  for (size_t axis = 0; axis < 3; ++axis) {
    min_raw_[axis] = std::min(min_raw_[axis], raw[axis]);
    max_raw_[axis] = std::max(max_raw_[axis], raw[axis]);
  }
  const unsigned return_number = static_cast<uint8_t>(point.bitfield) & 7u;
  // A return number of 0 counts in the total but in no tally.
  if (return_number >= 1) ++by_return_[return_number - 1];
}

// An empty buffer is fine and writes nothing, so finish() can call this without checking.
void LasWriter::flush() {
  if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_.get()) != used_) {
    throw std::runtime_error("cannot write " + path_.string());
  }
  used_ = 0;
}

// Describes the points added so far, so it is of use only once the last one is in.
std::vector<std::byte> LasWriter::header() const {
  LAS12Header h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.LASF, "LASF", 4);
  // LAS 1.0 keeps bytes 4 to 7 reserved; 1.1 and 1.2 carry the file source there.
  h.FileSourceID = layout_.version_minor == 0 ? 0 : file_source_id_;
  h.GlobalEncoding = layout_.version_minor >= 2 ? layout_.global_encoding : 0;
  h.VersionMajor = 1;
  h.VersionMinor = layout_.version_minor;
  std::strncpy(h.SystemIdentifier, "SIMULATION", sizeof h.SystemIdentifier);
  std::strncpy(h.GeneratingSoftware, "simulate_survey", sizeof h.GeneratingSoftware);
  h.FileCreationDay = 152;
  h.FileCreationYear = 2024;
  h.HeaderSize = static_cast<uint16_t>(header_size());
  h.OffsetToData = static_cast<uint32_t>(header_size() + vlr_size() + layout_.gap);
  h.NumberOfVariableLengthRecords = layout_.extra_bytes > 0 ? 1 : 0;
  h.PointDataFormatID = layout_.format;
  h.PointDataRecordLength = static_cast<uint16_t>(record_length_);
  // Formats 6 and up count in the 64-bit fields of LAS 1.4 alone.
  if (layout_.format < 6) {
    // Only five tallies fit here; returns 6 and 7 still count in the total.
    h.NumberOfPointReturns = count_;
    for (size_t k = 0; k < 5; ++k)
      h.NumberOfPointsByReturn[k] = static_cast<uint32_t>(by_return_[k]);
  }
  h.XScaleFactor = LasCoordinates::kScale;
  h.YScaleFactor = LasCoordinates::kScale;
  h.ZScaleFactor = LasCoordinates::kScale;
  h.XOffset = LasCoordinates::kOffsetX;
  h.YOffset = LasCoordinates::kOffsetY;
  h.ZOffset = LasCoordinates::kOffsetZ;
  // Without points the bounds stay 0 instead of showing the reversed start values.
  if (count_ > 0) {
    // Exactly the world coordinates of the extreme stored points.
    h.MaxX = h.XOffset + h.XScaleFactor * max_raw_[0];
    h.MinX = h.XOffset + h.XScaleFactor * min_raw_[0];
    h.MaxY = h.YOffset + h.YScaleFactor * max_raw_[1];
    h.MinY = h.YOffset + h.YScaleFactor * min_raw_[1];
    h.MaxZ = h.ZOffset + h.ZScaleFactor * max_raw_[2];
    h.MinZ = h.ZOffset + h.ZScaleFactor * min_raw_[2];
  }
  std::vector<std::byte> bytes(header_size());
  std::memcpy(bytes.data(), &h, sizeof h);
  // LAS 1.3 adds the start of the waveform packets (none here); 1.4 the extended VLRs and
  // the 64-bit counts.
  if (layout_.version_minor == 4) {
    // Widened to 64 bits because a large count times the record length passes 32 bits. With data
    // at 375, 1000 records of 30 bytes end at 30375, where finish() puts the extended record.
    const uint64_t points_end = h.OffsetToData + uint64_t{count_} * record_length_;
    put<uint64_t>(bytes.data() + 235, layout_.evlr_bytes > 0 ? points_end : 0);
    put<uint32_t>(bytes.data() + 243, layout_.evlr_bytes > 0 ? 1 : 0);
    put<uint64_t>(bytes.data() + 247, count_);
    // The header ends at 375, which leaves room for at most fifteen tallies of 8 bytes.
    for (size_t k = 0; k < by_return_.size(); ++k) {
      put<uint64_t>(bytes.data() + 255 + 8 * k, by_return_[k]);
    }
  }
  return bytes;
}

void LasWriter::finish() {
  // Must come first: the extended record belongs right behind the last point.
  flush();
  if (layout_.version_minor == 4 && layout_.evlr_bytes > 0) {
    std::vector<std::byte> evlr(kEvlrHeader + layout_.evlr_bytes);
    put_text(evlr.data() + 2, "KELDARO_SIM");
    put<uint16_t>(evlr.data() + 18, 1);
    // The length takes 8 bytes here, not 2 as in a plain VLR, which moves the description to 28.
    put<uint64_t>(evlr.data() + 20, layout_.evlr_bytes);
    put_text(evlr.data() + 28, "simulated survey record");
    for (size_t k = kEvlrHeader; k < evlr.size(); ++k) {
      evlr[k] = static_cast<std::byte>((k * 11 + 3) & 0xFFu);
    }
    if (std::fwrite(evlr.data(), 1, evlr.size(), file_.get()) != evlr.size()) {
      throw std::runtime_error("cannot write " + path_.string());
    }
  }
  const std::vector<std::byte> h = header();
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
      std::fwrite(h.data(), 1, h.size(), file_.get()) != h.size()) {
    throw std::runtime_error("cannot write " + path_.string());
  }
  // Released first so that the pointer does not close the file again. The result is checked
  // because buffered bytes may reach the disk only now.
  if (std::fclose(file_.release()) != 0) throw std::runtime_error("cannot write " + path_.string());
}
