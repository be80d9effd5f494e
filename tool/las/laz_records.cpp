#include "las/laz_records.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/parallel.h"
#include "laz/chunk_codec.h"

namespace {

using ull = unsigned long long;

// Reads bytes [offset, offset + n) of the file behind fd; safe on several
// threads at once.
bool readAt(int fd, uint64_t offset, uint8_t* to, size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, static_cast<off_t>(offset));
    if (got <= 0) return false;
    to += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

class LazRecords final : public RecordSource {
 public:
  LazRecords(std::FILE* file, std::shared_ptr<const laz::LazLayout> layout)
      : fd_(fileno(file)), layout_(std::move(layout)), length_(layout_->recordLength) {}

  bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) override {
    failure_.clear();
    buffer.resize(static_cast<size_t>(n) * length_);
    const uint64_t end = first + n;
    const std::vector<laz::ChunkEntry>& chunks = layout_->chunks;
    // The chunk that holds record first, then every chunk up to end.
    auto c = static_cast<size_t>(
        std::upper_bound(chunks.begin(), chunks.end(), first,
                         [](uint64_t p, const laz::ChunkEntry& e) { return p < e.firstPoint; }) -
        chunks.begin());
    std::vector<Job> jobs;
    for (c = c == 0 ? 0 : c - 1; c < chunks.size() && chunks[c].firstPoint < end; ++c) {
      const laz::ChunkEntry& e = chunks[c];
      if (e.firstPoint + e.points <= first) continue;
      const bool whole = e.firstPoint >= first && e.firstPoint + e.points <= end;
      if (!whole && c == cachedChunk_) {
        copyPart(e, cache_, first, end, buffer);
        continue;
      }
      jobs.push_back({c, whole});
    }
    const uint64_t covered = chunks.empty() ? 0 : chunks.back().firstPoint + chunks.back().points;
    if (covered < end) {
      failure_ = formatted("the chunks hold %llu points, fewer than the %llu announced",
                           static_cast<ull>(covered), static_cast<ull>(end));
      return false;
    }
    // Chunks that lie partly outside [first, end) are decoded aside; each
    // of the others straight into its place in buffer.
    std::vector<std::vector<uint8_t>> aside(jobs.size());
    std::vector<std::string> why(jobs.size());
    parallelFor(jobs.size(), jobs.size() > 1, [&](size_t j) {
      const laz::ChunkEntry& e = chunks[jobs[j].chunk];
      uint8_t* to = nullptr;
      if (jobs[j].whole) {
        to = buffer.data() + (e.firstPoint - first) * length_;
      } else {
        aside[j].resize(static_cast<size_t>(e.points) * length_);
        to = aside[j].data();
      }
      decodeChunk(e, to, why[j]);
    });
    for (size_t j = 0; j < jobs.size(); ++j) {
      if (!why[j].empty()) {
        const laz::ChunkEntry& e = chunks[jobs[j].chunk];
        failure_ = formatted("chunk %zu of %zu (records %llu to %llu, %llu bytes at byte %llu): %s",
                             jobs[j].chunk + 1, chunks.size(), static_cast<ull>(e.firstPoint),
                             static_cast<ull>(e.firstPoint + e.points - 1),
                             static_cast<ull>(e.bytes), static_cast<ull>(e.offset),
                             why[j].c_str());
        cachedChunk_ = kNone;
        return false;
      }
      if (jobs[j].whole) continue;
      copyPart(chunks[jobs[j].chunk], aside[j], first, end, buffer);
      // The chunk that reaches past end is where the next call begins.
      if (chunks[jobs[j].chunk].firstPoint + chunks[jobs[j].chunk].points > end) {
        cache_.swap(aside[j]);
        cachedChunk_ = jobs[j].chunk;
      }
    }
    return true;
  }

  std::string failure() const override { return failure_; }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);
  struct Job {
    size_t chunk;
    bool whole;  // every record of the chunk is asked for
  };

  // Copies the records of chunk e that lie in [first, end) from its decoded
  // records into buffer (which starts at record first).
  void copyPart(const laz::ChunkEntry& e, const std::vector<uint8_t>& decoded, uint64_t first,
                uint64_t end, std::vector<unsigned char>& buffer) const {
    const uint64_t from = std::max(first, e.firstPoint);
    const uint64_t to = std::min(end, e.firstPoint + e.points);
    std::memcpy(buffer.data() + (from - first) * length_,
                decoded.data() + (from - e.firstPoint) * length_, (to - from) * length_);
  }

  void decodeChunk(const laz::ChunkEntry& e, uint8_t* records, std::string& why) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(e.bytes));
    if (!readAt(fd_, e.offset, bytes.data(), bytes.size())) {
      why = "the file ends inside the chunk, or it cannot be read";
      return;
    }
    laz::ChunkDecoder decoder(layout_->vlr, length_);
    if (!decoder.decode(bytes.data(), bytes.size(), e.points, records, why) && why.empty()) {
      why = "its bytes do not hold its records";
    }
  }

  int fd_;
  std::shared_ptr<const laz::LazLayout> layout_;
  uint32_t length_;
  std::vector<uint8_t> cache_;  // the decoded records of chunk cachedChunk_
  size_t cachedChunk_ = kNone;
  std::string failure_;
};

}  // namespace

std::unique_ptr<RecordSource> lazRecords(std::FILE* file,
                                         std::shared_ptr<const laz::LazLayout> layout) {
  return std::make_unique<LazRecords>(file, std::move(layout));
}
