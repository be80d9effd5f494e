/*
 * Serves uncompressed records by seeking to their byte position and reading them whole; the source
 * borrows the open file and does not close it.
 */
#include "las/record_source.h"

#include <sys/types.h>

namespace {

class StoredRecords final : public RecordSource {
 public:
  StoredRecords(std::FILE* file, uint64_t offset, uint32_t length)
      : file_(file), offset_(offset), length_(length) {}

  bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) override {
    const size_t bytes = static_cast<size_t>(n) * length_;
    buffer.resize(bytes);
    // Seeking on every call makes each read independent of the last: with offset 375 and length
    // 28, record 10 starts at byte 655.
    return fseeko(file_, static_cast<off_t>(offset_ + first * length_), SEEK_SET) == 0 &&
           std::fread(buffer.data(), 1, bytes, file_) == bytes;
  }

 private:
  std::FILE* file_;
  uint64_t offset_;
  uint32_t length_;
};

}  // namespace

std::unique_ptr<RecordSource> storedRecords(std::FILE* file, uint64_t offset, uint32_t length) {
  return std::make_unique<StoredRecords>(file, offset, length);
}
