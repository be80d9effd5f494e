// Streaming LAS writer: points go to disk in chunks as they are made, the header (counts
// and bounds) is written last. Memory stays bounded whatever the number of points.
#ifndef SIM_LAS_WRITER_H
#define SIM_LAS_WRITER_H

#include <KELDARO_LiDAR.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "return_sink.h"

// Every simulated file stores centimetres around a projected origin.
struct LasCoordinates {
  static constexpr double kScale = 0.01;
  static constexpr double kOffsetX = 500000.0;
  static constexpr double kOffsetY = 4000000.0;
  static constexpr double kOffsetZ = 0.0;
};

struct LasFileLayout {
  uint8_t format = 1;            // 1, 3 (LAS 1.2 on), 6 or 7 (LAS 1.4)
  uint8_t version_minor = 2;     // 0 to 4
  uint32_t gap = 0;              // bytes between the header (and its VLR) and the first point
  uint8_t extra_bytes = 0;       // per record after the format's fields, with their VLR (1.3, 1.4)
  uint32_t evlr_bytes = 0;       // payload of one extended VLR after the points (1.4); 0: none
  uint16_t global_encoding = 0;  // LAS 1.2 on; bit 0: adjusted standard GPS time
};

class LasWriter final : public ReturnSink {
 public:
  // chunk_bytes: the points held before they go to disk (smaller for many files at once).
  LasWriter(const std::filesystem::path& file, LasFileLayout layout, uint16_t file_source_id,
            size_t chunk_bytes = size_t{1} << 20);

  // Appends one point; the leading bytes of the format-3 record form the format-1 record,
  // formats 6 and 7 take its fields into their own places.
  void add(const LAS12fm3& point) override;
  // Writes the remaining points and the final header, then closes the file.
  void finish();
  uint32_t count() const override { return count_; }

 private:
  void flush();
  void encode(const LAS12fm3& point, std::byte* record) const;
  std::vector<std::byte> header() const;
  size_t header_size() const;
  size_t vlr_size() const;

  std::filesystem::path path_;
  LasFileLayout layout_;
  uint16_t file_source_id_;
  size_t record_length_;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
  std::vector<std::byte> buffer_;
  size_t used_ = 0;
  uint32_t count_ = 0;
  std::array<uint64_t, 15> by_return_{};
  std::array<int32_t, 3> min_raw_{};
  std::array<int32_t, 3> max_raw_{};
};

#endif
