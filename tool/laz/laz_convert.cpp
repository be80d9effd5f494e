/*
 * Converts whole files in both directions by reading a batch of chunks, coding them in parallel
 * and writing the results in file order. Reads and writes stay outside parallelFor, and inside it
 * each index uses its own ChunkWork and its own coder, so the tasks change nothing they share.
 * Decompression gets its plan from readLazLayout, whereas compression checks the LAS header here
 * and leaves the head, chunk table and tail to LazFileWriter. A failure stops the conversion with
 * why set and can leave a partly written output.
 */
#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/parallel.h"
#include "laz/chunk_codec.h"
#include "laz/las_header_fields.h"
#include "laz/laz_file.h"

namespace laz {

namespace {

bool fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

// Chunks go through in batches of this many per thread, so memory stays a
// few chunks per thread whatever the file's size.
constexpr size_t kChunksPerThread = 2;

// One slot of a batch, used again by later batches. When decoding, ok and why carry a failure out
// of the parallel step so that it can be reported in chunk order.
struct ChunkWork {
  std::vector<uint8_t> in;
  std::vector<uint8_t> out;
  std::string why;
  bool ok = true;
};

}  // namespace

bool decompressFile(std::FILE* in, uint64_t inSize, std::FILE* out, unsigned threads,
                    std::string& why) {
  LazLayout layout;
  if (!readLazLayout(in, inSize, layout, why)) return false;
  if (!writeAll(out, layout.lasHead.data(), layout.lasHead.size()))
    return fail(why, "the LAS header cannot be written");
  const size_t batch = std::max<size_t>(threads, 1) * kChunksPerThread;
  // There are never more slots than chunks: 4 threads make a batch of 8, but a file of 3 chunks
  // gets 3 slots and 3 decoders.
  std::vector<ChunkWork> work(std::min(batch, layout.chunks.size()));
  std::vector<ChunkDecoder> decoders;
  for (size_t i = 0; i < work.size(); ++i) decoders.emplace_back(layout.vlr, layout.recordLength);
  for (size_t start = 0; start < layout.chunks.size(); start += batch) {
    const size_t n = std::min(batch, layout.chunks.size() - start);
    for (size_t i = 0; i < n; ++i) {
      const ChunkEntry& c = layout.chunks[start + i];
      work[i].in.resize(c.bytes);
      if (!readAt(in, c.offset, work[i].in.data(), c.bytes))
        return fail(why, "chunk " + std::to_string(start + i + 1) + " cannot be read");
    }
    parallelFor(n, threads > 1, [&](size_t i) {
      const ChunkEntry& c = layout.chunks[start + i];
      ChunkWork& w = work[i];
      // Widening the point count first keeps the product from being computed in 32 bits where
      // size_t is larger.
      w.out.resize(size_t{c.points} * layout.recordLength);
      w.ok = decoders[i].decode(w.in.data(), w.in.size(), c.points, w.out.data(), w.why);
    });
    // Walking the slots in order keeps the points in file order and makes the message name the
    // first failing chunk, after the chunks before it were written.
    for (size_t i = 0; i < n; ++i) {
      if (!work[i].ok) return fail(why, "chunk " + std::to_string(start + i + 1) + ": " + work[i].why);
      if (!writeAll(out, work[i].out.data(), work[i].out.size()))
        return fail(why, "the points cannot be written");
    }
  }
  if (!writeAll(out, layout.lasEvlrs.data(), layout.lasEvlrs.size()))
    return fail(why, "the EVLRs cannot be written");
  return true;
}

bool compressFile(std::FILE* in, uint64_t inSize, std::FILE* out, uint32_t chunkSize,
                  unsigned threads, std::string& why) {
  std::vector<uint8_t> head(std::min<uint64_t>(inSize, kEvlrHeaderSize));
  if (!readAt(in, 0, head.data(), head.size())) return fail(why, "its header cannot be read");
  LasHeaderInfo h;
  if (!readHeaderInfo(head, h, why)) return false;
  if (isCompressedFormatByte(h.formatByte))
    return fail(why, "its points are already compressed (point format byte " +
                         std::to_string(h.formatByte) + ")");
  // This has to come before the resize, which would otherwise allocate whatever offset the header
  // claims.
  if (h.pointDataOffset > inSize) return fail(why, "its point data offset lies beyond the end of the file");
  head.resize(h.pointDataOffset);
  if (!readAt(in, 0, head.data(), head.size())) return fail(why, "its header and VLRs cannot be read");
  std::vector<VlrSpan> vlrs;
  if (!walkVlrs(head, h.headerSize, h.vlrCount, vlrs, why)) return false;
  if (std::any_of(vlrs.begin(), vlrs.end(), [](const VlrSpan& v) { return v.isLaszip; }))
    return fail(why, "it already has a laszip VLR");
  LazVlr vlr;
  if (!lazVlrForFormat(h.formatByte, h.recordLength, h.versionMinor, chunkSize, vlr, why))
    return false;
  const uint64_t length = h.recordLength;
  // Dividing avoids the overflow that multiplying a huge pointCount could cause. The length is not
  // zero here, because lazVlrForFormat refuses records shorter than the format's own items. With
  // 1000 bytes of point data and 30-byte records, at most 33 points pass.
  if (h.pointCount > (inSize - h.pointDataOffset) / length)
    return fail(why, "it is shorter than its " + std::to_string(h.pointCount) + " points");
  std::vector<uint8_t> evlrs;
  if (h.hasEvlrFields && h.evlrCount > 0) {
    if (h.firstEvlr < h.pointDataOffset + h.pointCount * length)
      return fail(why, "its EVLRs overlap its points");
    if (!readEvlrs(in, inSize, h.firstEvlr, h.evlrCount, evlrs, why)) return false;
  }

  LazFileWriter writer(head.data(), head.size(), vlr, kLazDescription);
  if (!writeAll(out, writer.head().data(), writer.head().size()))
    return fail(why, "the LAZ header cannot be written");
  // A chunk's point count is held in 32 bits, so a single chunk cannot take more points than that.
  if (chunkSize == 0 && h.pointCount > UINT32_MAX)
    return fail(why, "its " + std::to_string(h.pointCount) +
                         " points are too many for one variable chunk: give a chunk size");
  // The minimum of 1 keeps the next line from dividing by zero when there are no points; chunks is
  // then 0. Otherwise the division rounds up: 120000 points at 50000 per chunk make 3 chunks, the
  // last of 20000.
  const uint64_t perChunk = chunkSize == 0 ? std::max<uint64_t>(h.pointCount, 1) : chunkSize;
  const uint64_t chunks = (h.pointCount + perChunk - 1) / perChunk;
  const size_t batch = std::max<size_t>(threads, 1) * kChunksPerThread;
  std::vector<ChunkWork> work(static_cast<size_t>(std::min<uint64_t>(batch, chunks)));
  std::vector<ChunkEncoder> encoders;
  for (size_t i = 0; i < work.size(); ++i) encoders.emplace_back(vlr, h.recordLength);
  for (uint64_t start = 0; start < chunks; start += batch) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(batch, chunks - start));
    std::vector<uint32_t> points(n);
    for (size_t i = 0; i < n; ++i) {
      const uint64_t first = (start + i) * perChunk;
      points[i] = static_cast<uint32_t>(std::min(perChunk, h.pointCount - first));
      work[i].in.resize(points[i] * length);
      if (!readAt(in, h.pointDataOffset + first * length, work[i].in.data(), work[i].in.size()))
        return fail(why, "its points cannot be read");
    }
    parallelFor(n, threads > 1, [&](size_t i) {
      // The encoder appends to its output, so the previous batch's bytes must go first.
      work[i].out.clear();
      encoders[i].encode(work[i].in.data(), points[i], work[i].out);
    });
    for (size_t i = 0; i < n; ++i) {
      if (!writeAll(out, work[i].out.data(), work[i].out.size()))
        return fail(why, "the chunks cannot be written");
      // Chunks are reported in the order they are written, because the writer derives each offset
      // from the sizes reported before it.
      writer.addChunk(points[i], work[i].out.size());
    }
  }
  // tail() also fills in positions inside head(), so it must run before the head is written again.
  // The head keeps its length and overwrites itself exactly, which needs an output that can seek.
  const std::vector<uint8_t> tail = writer.tail(evlrs.data(), evlrs.size());
  if (!writeAll(out, tail.data(), tail.size()) || std::fflush(out) != 0 ||
      fseeko(out, 0, SEEK_SET) != 0 || !writeAll(out, writer.head().data(), writer.head().size()))
    return fail(why, "the LAZ file cannot be written");
  return true;
}

}  // namespace laz
