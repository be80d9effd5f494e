#include "las/laz_records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/console.h"
#include "las/kept_chunks.h"
#include "base/parallel.h"
#include "base/thread_pool.h"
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
// (jobs, taken one at a time by whichever thread comes next) and what
// decoding them gave.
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
  std::atomic<size_t> next{0};  // the first job not yet taken
  size_t done = 0;              // jobs finished (under the source's lock)
  std::string failure;          // planned to fail: the chunks miss records
  std::exception_ptr error;     // the first exception of a job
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
    if (worker_.joinable()) {
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        stop_ = true;
      }
      changed_.notify_all();
      worker_.join();
    }
    if (identified_) putKeptChunks(identity_, std::move(kept_));
  }

  // The records asked for: those decoded ahead when they are the ones (this
  // thread takes the chunks still left), else decoded now on the run's
  // threads; then the records right after them are handed to the thread of
  // the source's own, which decodes them while the caller works on these.
  bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) override {
    Batch& batch = ahead_.batch;
    if (ahead_.ready && batch.first == first && batch.n == n) {
      takeJobs(batch);
    } else {
      waitForWorker();
      plan(batch, first, n);
      parallelFor(batch.jobs.size(), batch.jobs.size() > 1, [&](size_t) { takeJob(batch); });
    }
    ahead_.ready = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&batch] { return batch.done == batch.jobs.size(); });
    }
    waitForWorker();
    if (batch.error) std::rethrow_exception(std::exchange(batch.error, nullptr));
    const bool ok = finish(batch);
    buffer.swap(batch.buffer);
    const uint64_t next = first + n;
    if (ok && next < layout_->pointCount && startWorker()) {
      plan(batch, next, static_cast<uint32_t>(std::min<uint64_t>(n, layout_->pointCount - next)));
      {
        const std::lock_guard<std::mutex> hold(mutex_);
        ahead_.ready = true;
        ahead_.handed = true;
      }
      changed_.notify_all();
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
    b.next = 0;
    b.done = 0;
    b.failure.clear();
    b.error = nullptr;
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

  // Decodes the next job of b not yet taken, if any; false when none was left.
  bool takeJob(Batch& b) {
    const size_t j = b.next.fetch_add(1);
    if (j >= b.jobs.size()) return false;
    Batch::Job& job = b.jobs[j];
    std::exception_ptr error;
    try {
      const laz::ChunkEntry& e = layout_->chunks[job.chunk];
      uint8_t* to = nullptr;
      if (job.whole) {
        to = b.buffer.data() + (e.firstPoint - b.first) * length_;
      } else {
        job.aside.resize(static_cast<size_t>(e.points) * length_);
        to = job.aside.data();
      }
      decodeChunk(e, to, job.why);
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (error && !b.error) b.error = error;
      ++b.done;
    }
    changed_.notify_all();
    return true;
  }

  void takeJobs(Batch& b) {
    while (takeJob(b)) {
    }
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

  // The thread that decodes ahead, started at the first read; none when the
  // run keeps to one thread or a thread cannot be started.
  bool startWorker() {
    if (worker_.joinable()) return true;
    if (triedWorker_ || runThreads().threads() < 2) return false;
    triedWorker_ = true;
    try {
      worker_ = std::thread([this] { decodeAhead(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void decodeAhead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return ahead_.handed || stop_; });
      if (stop_) return;
      busy_ = true;
      lock.unlock();
      takeJobs(ahead_.batch);
      lock.lock();
      ahead_.handed = false;
      busy_ = false;
      changed_.notify_all();
    }
  }

  // Until the worker has let go of the batch it was handed.
  void waitForWorker() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !ahead_.handed && !busy_; });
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
  std::mutex mutex_;
  std::condition_variable changed_;
  struct {
    Batch batch;
    bool ready = false;   // batch holds the plan of the next read
    bool handed = false;  // the worker is to take batch's jobs
  } ahead_;
  bool busy_ = false;  // the worker is taking jobs
  bool stop_ = false;
  bool triedWorker_ = false;
  std::thread worker_;
};

}  // namespace

std::unique_ptr<RecordSource> lazRecords(std::FILE* file,
                                         std::shared_ptr<const laz::LazLayout> layout) {
  return std::make_unique<LazRecords>(file, std::move(layout));
}
