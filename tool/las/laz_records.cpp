#include "las/laz_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/console.h"
#include "las/kept_chunks.h"
#include "base/parallel.h"
#include "base/side_jobs.h"
#include "laz/chunk_codec.h"

namespace {

using ull = unsigned long long;
constexpr size_t kNone = static_cast<size_t>(-1);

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

// The records [first, first + n) of one read: the chunks to decode for them
// (one job each) and what decoding them gave.
struct Batch {
  struct Job {
    size_t chunk;
    bool whole;  // every record of the chunk is asked for: decoded in place
    std::vector<uint8_t> aside;  // the decoded records of a chunk that is not
    std::string why;             // why the chunk cannot be decoded
  };
  uint64_t first = 0;
  uint32_t n = 0;
  std::vector<unsigned char> buffer;
  std::vector<Job> jobs;
  std::string failure;  // planned to fail: the chunks miss records
};

class LazRecords final : public RecordSource {
 public:
  LazRecords(std::FILE* file, std::shared_ptr<const laz::LazLayout> layout)
      : fd_(fileno(file)), layout_(std::move(layout)), length_(layout_->recordLength) {
    struct stat st {};
    if (::fstat(fd_, &st) == 0) {
      identity_ = identityOf(st);
      identified_ = true;
      kept_ = takeKeptChunks(identity_);
      // Chunks kept of a file with other chunks are not its own.
      const std::vector<laz::ChunkEntry>& chunks = layout_->chunks;
      for (size_t c = 0; c < kept_.size(); ++c) {
        if (c >= chunks.size() || kept_[c].size() != uint64_t{chunks[c].points} * length_) {
          kept_.resize(c);
          break;
        }
      }
    }
  }

  ~LazRecords() override {
    if (identified_) putKeptChunks(identity_, std::move(kept_));
  }

  // The records asked for: those handed ahead to the side thread when they
  // are the ones (this thread takes the chunks it has not taken yet), else
  // decoded now on the run's threads; then the records right after them are
  // handed ahead, and decoded while the caller works on these.
  bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) override {
    Batch& batch = ahead_;
    const bool foreseen = ready_ && batch.first == first && batch.n == n;
    if (ready_) side_.finish();
    ready_ = false;
    if (!foreseen) {
      plan(batch, first, n);
      parallelFor(batch.jobs.size(), batch.jobs.size() > 1, [&](size_t j) { runJob(batch, j); });
    }
    const bool ok = finish(batch);
    buffer.swap(batch.buffer);
    const uint64_t next = first + n;
    if (ok && next < layout_->pointCount) {
      plan(batch, next, static_cast<uint32_t>(std::min<uint64_t>(n, layout_->pointCount - next)));
      side_.start(batch.jobs.size(), [this](size_t j) { runJob(ahead_, j); });
      ready_ = true;
    }
    return ok;
  }

  std::string failure() const override { return failure_; }

 private:
  // Sizes the batch's buffer for records [first, first + n), copies in those
  // of the chunk kept from the last read and lists the chunks to decode.
  void plan(Batch& b, uint64_t first, uint32_t n) {
    b.first = first;
    b.n = n;
    b.jobs.clear();
    b.failure.clear();
    b.buffer.resize(static_cast<size_t>(n) * length_);
    const uint64_t end = first + n;
    const std::vector<laz::ChunkEntry>& chunks = layout_->chunks;
    const uint64_t covered = chunks.empty() ? 0 : chunks.back().firstPoint + chunks.back().points;
    if (covered < end) {
      b.failure = formatted("the chunks hold %llu points, fewer than the %llu announced",
                            static_cast<ull>(covered), static_cast<ull>(end));
      return;
    }
    // The chunk that holds record first, then every chunk up to end.
    auto c = static_cast<size_t>(
        std::upper_bound(chunks.begin(), chunks.end(), first,
                         [](uint64_t p, const laz::ChunkEntry& e) { return p < e.firstPoint; }) -
        chunks.begin());
    for (c = c == 0 ? 0 : c - 1; c < chunks.size() && chunks[c].firstPoint < end; ++c) {
      const laz::ChunkEntry& e = chunks[c];
      if (e.firstPoint + e.points <= first) continue;
      if (c < kept_.size()) {
        copyPart(e, kept_[c], b);
        continue;
      }
      const bool whole = e.firstPoint >= first && e.firstPoint + e.points <= end;
      if (!whole && c == cachedChunk_) {
        copyPart(e, cache_, b);
        continue;
      }
      b.jobs.push_back({c, whole, {}, {}});
    }
  }

  // Decodes the chunk of job j of b.
  void runJob(Batch& b, size_t j) {
    Batch::Job& job = b.jobs[j];
    const laz::ChunkEntry& e = layout_->chunks[job.chunk];
    uint8_t* to = nullptr;
    if (job.whole) {
      to = b.buffer.data() + (e.firstPoint - b.first) * length_;
    } else {
      job.aside.resize(static_cast<size_t>(e.points) * length_);
      to = job.aside.data();
    }
    decodeChunk(e, to, job.why);
  }

  // The records of the chunks decoded aside into place, the chunk that
  // reaches past the batch kept for the next read; false with failure_ set
  // when a chunk could not be decoded.
  bool finish(Batch& b) {
    failure_ = b.failure;
    if (!failure_.empty()) return false;
    const std::vector<laz::ChunkEntry>& chunks = layout_->chunks;
    for (Batch::Job& job : b.jobs) {
      const laz::ChunkEntry& e = chunks[job.chunk];
      if (!job.why.empty()) {
        failure_ = formatted("chunk %zu of %zu (records %llu to %llu, %llu bytes at byte %llu): %s",
                             job.chunk + 1, chunks.size(), static_cast<ull>(e.firstPoint),
                             static_cast<ull>(e.firstPoint + e.points - 1),
                             static_cast<ull>(e.bytes), static_cast<ull>(e.offset),
                             job.why.c_str());
        cachedChunk_ = kNone;
        return false;
      }
      keep(job, b);
      if (job.whole) continue;
      copyPart(e, job.aside, b);
      if (e.firstPoint + e.points > b.first + b.n) {
        cache_.swap(job.aside);
        cachedChunk_ = job.chunk;
      }
    }
    return true;
  }

  // Keeps the decoded records of the job's chunk for later passes while the
  // chunks kept so far are all those before it and the budget allows.
  void keep(const Batch::Job& job, const Batch& b) {
    const laz::ChunkEntry& e = layout_->chunks[job.chunk];
    const uint64_t bytes = uint64_t{e.points} * length_;
    if (job.chunk != kept_.size() || !reserveKeptBytes(bytes)) return;
    const uint8_t* from =
        job.whole ? b.buffer.data() + (e.firstPoint - b.first) * length_ : job.aside.data();
    kept_.emplace_back(from, from + bytes);
  }

  // Copies the records of chunk e that lie in the batch from its decoded
  // records into the batch's buffer.
  void copyPart(const laz::ChunkEntry& e, const std::vector<uint8_t>& decoded, Batch& b) const {
    const uint64_t from = std::max(b.first, e.firstPoint);
    const uint64_t to = std::min(b.first + b.n, e.firstPoint + e.points);
    std::memcpy(b.buffer.data() + (from - b.first) * length_,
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
  // The decoded records of the file's first chunks, kept for later passes
  // and openings (kept_chunks.h).
  FileIdentity identity_;
  bool identified_ = false;
  KeptChunks kept_;
  std::vector<uint8_t> cache_;  // the decoded records of chunk cachedChunk_
  size_t cachedChunk_ = kNone;
  std::string failure_;  // of the last read
  Batch ahead_;          // the read handed ahead, when ready_
  bool ready_ = false;
  SideJobs side_;  // last: its thread ends before the rest goes
};

}  // namespace

std::unique_ptr<RecordSource> lazRecords(std::FILE* file,
                                         std::shared_ptr<const laz::LazLayout> layout) {
  return std::make_unique<LazRecords>(file, std::move(layout));
}
