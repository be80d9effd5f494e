#include "output/laz_output.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "base/thread_pool.h"
#include "laz/chunk_codec.h"

namespace {

// Records per chunk of a LAZ output made from a LAS input.
constexpr uint32_t kLasInputChunkSize = 50000;

}  // namespace

std::optional<LazPlan> lazPlanFor(const LasInput& in, std::string& why) {
  LazPlan plan;
  if (in.laz) {
    // The input's items and chunks; the rest as this codec writes it.
    const laz::LazVlr& given = in.laz->vlr;
    plan.vlr.compressor = given.compressor;
    plan.vlr.options = given.options;
    plan.vlr.chunkSize = given.chunkSize;
    plan.vlr.items = given.items;
    for (const laz::ChunkEntry& e : in.laz->chunks) {
      if (e.points > 0) plan.chunkPoints.push_back(e.points);  // an empty chunk holds nothing
    }
    return plan;
  }
  const LAS12Header& h = in.header;
  if (!laz::lazVlrForFormat(h.PointDataFormatID, in.length, h.VersionMinor, kLasInputChunkSize,
                            plan.vlr, why)) {
    return std::nullopt;
  }
  for (uint64_t first = 0; first < in.count; first += kLasInputChunkSize) {
    plan.chunkPoints.push_back(
        static_cast<uint32_t>(std::min<uint64_t>(kLasInputChunkSize, in.count - first)));
  }
  return plan;
}

LazOutput::LazOutput(LazPlan plan, uint64_t headBytes, uint32_t recordLength, Write write)
    : plan_(std::move(plan)), headBytes_(headBytes), length_(recordLength),
      write_(std::move(write)) {
  for (uint32_t points : plan_.chunkPoints) allRecords_ += uint64_t{points} * length_;
}

bool LazOutput::takeHead(const uint8_t*& data, size_t& bytes) {
  const auto n = static_cast<size_t>(std::min<uint64_t>(bytes, headBytes_ - taken_));
  head_.insert(head_.end(), data, data + n);
  data += n;
  bytes -= n;
  taken_ += n;
  if (taken_ < headBytes_) return true;
  file_ = std::make_unique<laz::LazFileWriter>(head_.data(), head_.size(), plan_.vlr,
                                               laz::kLazDescription);
  std::vector<uint8_t>().swap(head_);
  return write_(file_->head().data(), file_->head().size());
}

bool LazOutput::append(const void* data, size_t bytes) {
  auto from = static_cast<const uint8_t*>(data);
  if (taken_ < headBytes_ && !takeHead(from, bytes)) return false;
  // The chunks in flight: as many as the run has threads, twice over, so
  // that every thread finds one more while the slowest finishes.
  const size_t inFlight = 2 * runThreads().threads();
  while (bytes > 0 && taken_ < headBytes_ + allRecords_) {
    if (records_.empty()) {
      // The records of the next chunks in flight, all at once.
      const size_t last = std::min(plan_.chunkPoints.size(), nextChunk_ + inFlight);
      uint64_t batch = 0;
      for (size_t c = nextChunk_; c < last; ++c) batch += uint64_t{plan_.chunkPoints[c]} * length_;
      records_.reserve(static_cast<size_t>(batch));
      recordsTaken_ = batch;
    }
    const auto n = static_cast<size_t>(
        std::min<uint64_t>(bytes, recordsTaken_ - records_.size()));
    records_.insert(records_.end(), from, from + n);
    from += n;
    bytes -= n;
    taken_ += n;
    if (records_.size() == recordsTaken_ && !flushChunks()) return false;
  }
  after_.insert(after_.end(), from, from + bytes);
  taken_ += bytes;
  return true;
}

bool LazOutput::flushChunks() {
  // The chunks whose records records_ holds, each encoded on its own.
  std::vector<size_t> starts;
  size_t at = 0;
  size_t c = nextChunk_;
  for (; c < plan_.chunkPoints.size() && at < records_.size(); ++c) {
    starts.push_back(at);
    at += size_t{plan_.chunkPoints[c]} * length_;
  }
  if (at != records_.size()) return false;
  // This thread (the writer's) and the side thread take the chunks in turn:
  // the run's pool is busy normalising the next records meanwhile.
  std::vector<std::vector<uint8_t>> encoded(starts.size());
  try {
    side_.start(starts.size(), [&](size_t j) {
      laz::ChunkEncoder encoder(plan_.vlr, length_);
      encoder.encode(records_.data() + starts[j], plan_.chunkPoints[nextChunk_ + j], encoded[j]);
    });
    side_.finish();
  } catch (const std::bad_alloc&) {
    return false;  // a write that cannot be made
  }
  for (size_t j = 0; j < encoded.size(); ++j) {
    if (!write_(encoded[j].data(), encoded[j].size())) return false;
    file_->addChunk(plan_.chunkPoints[nextChunk_ + j], encoded[j].size());
  }
  nextChunk_ = c;
  records_.clear();
  return true;
}

bool LazOutput::finish() {
  if (file_ == nullptr || taken_ < headBytes_ + allRecords_) return false;
  const std::vector<uint8_t> tail = file_->tail(after_.data(), after_.size());
  return write_(tail.data(), tail.size());
}

const std::vector<uint8_t>& LazOutput::head() const { return file_->head(); }
