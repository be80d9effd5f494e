#include "las_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>

static_assert(std::endian::native == std::endian::little, "LAS is little-endian");

namespace {

constexpr size_t kChunkBytes = size_t{1} << 20;

}  // namespace

LasWriter::LasWriter(const std::filesystem::path& file, LasFileLayout layout,
                     uint16_t file_source_id)
    : path_(file),
      layout_(layout),
      file_source_id_(file_source_id),
      record_length_(layout.format == 3 ? sizeof(LAS12fm3) : sizeof(LAS12fm1)),
      file_(std::fopen(file.c_str(), "wb"), &std::fclose),
      buffer_(kChunkBytes -
              kChunkBytes % (layout.format == 3 ? sizeof(LAS12fm3) : sizeof(LAS12fm1))) {
  if (!file_) throw std::runtime_error("cannot create " + path_.string());
  min_raw_.fill(std::numeric_limits<int32_t>::max());
  max_raw_.fill(std::numeric_limits<int32_t>::min());
  // Room for the header, then the gap: a recognisable non-zero pattern that a reader must skip.
  std::vector<std::byte> head(LAS_HEADER_SIZE + size_t{layout_.gap});
  for (size_t i = LAS_HEADER_SIZE; i < head.size(); ++i) {
    head[i] = static_cast<std::byte>(1 + (i - LAS_HEADER_SIZE) % 255);
  }
  if (std::fwrite(head.data(), 1, head.size(), file_.get()) != head.size()) {
    throw std::runtime_error("cannot write " + path_.string());
  }
}

void LasWriter::add(const LAS12fm3& point) {
  if (count_ == std::numeric_limits<uint32_t>::max()) {
    throw std::runtime_error("too many points for one LAS file");
  }
  if (used_ + record_length_ > buffer_.size()) flush();
  std::memcpy(buffer_.data() + used_, &point, record_length_);
  used_ += record_length_;
  ++count_;
  const std::array<int32_t, 3> raw = {point.X, point.Y, point.Z};
  for (size_t axis = 0; axis < 3; ++axis) {
    min_raw_[axis] = std::min(min_raw_[axis], raw[axis]);
    max_raw_[axis] = std::max(max_raw_[axis], raw[axis]);
  }
  const unsigned return_number = static_cast<uint8_t>(point.bitfield) & 7u;
  if (return_number >= 1 && return_number <= 5) ++by_return_[return_number - 1];
}

void LasWriter::flush() {
  if (used_ != 0 && std::fwrite(buffer_.data(), 1, used_, file_.get()) != used_) {
    throw std::runtime_error("cannot write " + path_.string());
  }
  used_ = 0;
}

void LasWriter::finish() {
  flush();
  LAS12Header h;
  std::memset(&h, 0, sizeof h);
  std::memcpy(h.LASF, "LASF", 4);
  // LAS 1.0 keeps bytes 4 to 7 reserved; 1.1 and 1.2 carry the file source there.
  h.FileSourceID = layout_.version_minor == 0 ? 0 : file_source_id_;
  h.VersionMajor = 1;
  h.VersionMinor = layout_.version_minor;
  std::strncpy(h.SystemIdentifier, "SIMULATION", sizeof h.SystemIdentifier);
  std::strncpy(h.GeneratingSoftware, "simulate_survey", sizeof h.GeneratingSoftware);
  h.FileCreationDay = 152;
  h.FileCreationYear = 2024;
  h.HeaderSize = LAS_HEADER_SIZE;
  h.OffsetToData = LAS_HEADER_SIZE + layout_.gap;
  h.NumberOfVariableLengthRecords = 0;
  h.PointDataFormatID = layout_.format;
  h.PointDataRecordLength = static_cast<uint16_t>(record_length_);
  h.NumberOfPointReturns = count_;
  for (size_t k = 0; k < 5; ++k) h.NumberOfPointsByReturn[k] = by_return_[k];
  h.XScaleFactor = LasCoordinates::kScale;
  h.YScaleFactor = LasCoordinates::kScale;
  h.ZScaleFactor = LasCoordinates::kScale;
  h.XOffset = LasCoordinates::kOffsetX;
  h.YOffset = LasCoordinates::kOffsetY;
  h.ZOffset = LasCoordinates::kOffsetZ;
  if (count_ > 0) {
    // Exactly the world coordinates of the extreme stored points.
    h.MaxX = h.XOffset + h.XScaleFactor * max_raw_[0];
    h.MinX = h.XOffset + h.XScaleFactor * min_raw_[0];
    h.MaxY = h.YOffset + h.YScaleFactor * max_raw_[1];
    h.MinY = h.YOffset + h.YScaleFactor * min_raw_[1];
    h.MaxZ = h.ZOffset + h.ZScaleFactor * max_raw_[2];
    h.MinZ = h.ZOffset + h.ZScaleFactor * min_raw_[2];
  }
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
      std::fwrite(&h, 1, sizeof h, file_.get()) != sizeof h) {
    throw std::runtime_error("cannot write " + path_.string());
  }
  if (std::fclose(file_.release()) != 0) throw std::runtime_error("cannot write " + path_.string());
}
