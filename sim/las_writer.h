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

// Every simulated file stores centimetres around a projected origin.
struct LasCoordinates {
  static constexpr double kScale = 0.01;
  static constexpr double kOffsetX = 500000.0;
  static constexpr double kOffsetY = 4000000.0;
  static constexpr double kOffsetZ = 0.0;
};

struct LasFileLayout {
  uint8_t format = 1;         // 1 or 3
  uint8_t version_minor = 2;  // 0, 1 or 2
  uint32_t gap = 0;           // bytes between the 227-byte header and the first point
};

class LasWriter {
 public:
  LasWriter(const std::filesystem::path& file, LasFileLayout layout, uint16_t file_source_id);

  // Appends one point; the leading bytes of the format-3 record form the format-1 record.
  void add(const LAS12fm3& point);
  // Writes the remaining points and the final header, then closes the file.
  void finish();
  uint32_t count() const { return count_; }

 private:
  void flush();

  std::filesystem::path path_;
  LasFileLayout layout_;
  uint16_t file_source_id_;
  size_t record_length_;
  std::unique_ptr<std::FILE, decltype(&std::fclose)> file_;
  std::vector<std::byte> buffer_;
  size_t used_ = 0;
  uint32_t count_ = 0;
  std::array<uint32_t, 5> by_return_{};
  std::array<int32_t, 3> min_raw_{};
  std::array<int32_t, 3> max_raw_{};
};

#endif
