/*
 * Turns the start of a compressed file and its chunk table into the layout a decoder works from:
 * absolute chunk offsets, the number of each chunk's first point, and the header of the decoded
 * LAS. Control runs one way, from header to VLRs, laszip VLR, table pointer, table and chunks,
 * each step using positions the earlier ones have checked. Counts and offsets are held against the
 * file size before they size a buffer or place a read. Most of out is filled only after the chunk
 * checks pass.
 */
#include <algorithm>

#include "laz/las_header_fields.h"
#include "laz/laz_file.h"

namespace laz {

// Either of the top two bits marks compression, and the low six keep the format: 0x83 is
// compressed format 3.
bool isCompressedFormatByte(uint8_t formatByte) { return (formatByte & 0xC0u) != 0; }

namespace {

// The most points a chunk of bytes can code: each point after the raw first
// one costs the coder at least a few thousandths of a bit.
uint64_t maxPointsIn(uint64_t bytes) { return 1 + bytes * 4096; }

bool fail(std::string& why, std::string text) {
  why = std::move(text);
  return false;
}

}  // namespace

bool readLazLayout(std::FILE* f, uint64_t fileSize, LazLayout& out, std::string& why) {
  // Capped at the file size, so a short file gives a short buffer instead of a failed read.
  std::vector<uint8_t> head(std::min<uint64_t>(fileSize, kEvlrHeaderSize));
  if (!readAt(f, 0, head.data(), head.size())) return fail(why, "its header cannot be read");
  LasHeaderInfo h;
  if (!readHeaderInfo(head, h, why)) return false;
  if (!isCompressedFormatByte(h.formatByte))
    return fail(why, "its points are not compressed (point format byte " +
                         std::to_string(h.formatByte) + ")");
  // Leaves room for the 8-byte chunk table pointer that is read at this offset below.
  if (h.pointDataOffset > fileSize - 8)
    return fail(why, "its point data offset " + std::to_string(h.pointDataOffset) +
                         " lies beyond the end of the file");
  head.resize(h.pointDataOffset);
  if (!readAt(f, 0, head.data(), head.size()))
    return fail(why, "its header and VLRs cannot be read");

  std::vector<VlrSpan> vlrs;
  if (!walkVlrs(head, h.headerSize, h.vlrCount, vlrs, why)) return false;
  const auto laszip = std::find_if(vlrs.begin(), vlrs.end(), [](const VlrSpan& v) { return v.isLaszip; });
  if (laszip == vlrs.end()) return fail(why, "it has no laszip VLR");
  LazVlr vlr;
  // The items must add up to the header's record length, so validation needs both the parsed VLR
  // and the header.
  if (!parseLazVlr(head.data() + laszip->at + kVlrHeaderBytes, laszip->payload, vlr, why) ||
      !validateLazVlr(vlr, h.recordLength, why))
    return false;

  // The chunk table: its position at the start of the points, or (written
  // by a writer that could not seek back) in the file's last 8 bytes.
  const uint64_t chunksStart = uint64_t{h.pointDataOffset} + 8;
  // Signed, so that the marker -1 can be told from a real position.
  int64_t tableAt;
  if (!readAt(f, h.pointDataOffset, &tableAt, 8)) return fail(why, "the chunk table pointer cannot be read");
  if (tableAt == -1 && !readAt(f, fileSize - 8, &tableAt, 8))
    return fail(why, "the chunk table pointer cannot be read");
  // The signed test comes first: it turns away negative values, a second -1 included, before the
  // cast to unsigned would make them huge.
  if (tableAt < static_cast<int64_t>(chunksStart) || static_cast<uint64_t>(tableAt) > fileSize - 8)
    return fail(why, "its chunk table pointer " + std::to_string(tableAt) +
                         " lies outside the file (no chunk table)");
  const uint64_t table = static_cast<uint64_t>(tableAt);
  uint32_t tableHead[2];
  if (!readAt(f, table, tableHead, 8)) return fail(why, "the chunk table cannot be read");
  // At least 1, because it divides the next line.
  const uint64_t recordLength = std::max<uint64_t>(h.recordLength, 1);
  // Each chunk begins with a raw record, so 3400 bytes of 34-byte records hold at most 100 chunks.
  // This also bounds the table buffer.
  const uint64_t maxChunks = (table - chunksStart) / recordLength;
  if (tableHead[1] > maxChunks)
    return fail(why, "the chunk table claims " + std::to_string(tableHead[1]) +
                         " chunks, more than the file can hold");
  // An entry codes in at most 12 bytes; the coder's closing bytes follow.
  const uint64_t tableBytes = std::min<uint64_t>(fileSize - table, 8 + 12 * uint64_t{tableHead[1]} + 16);
  std::vector<uint8_t> tableData(tableBytes);
  if (!readAt(f, table, tableData.data(), tableData.size()))
    return fail(why, "the chunk table cannot be read");
  std::vector<ChunkEntry> chunks;
  if (!decodeChunkTable(tableData.data(), tableData.size(), vlr.variableChunks(), vlr.chunkSize,
                        maxChunks, chunks, why))
    return false;

  uint64_t offset = chunksStart;
  uint64_t first = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    ChunkEntry& c = chunks[i];
    // With a fixed chunk size the last chunk may be partly filled: 120000 points in chunks of
    // 50000 leave 20000 for the third. If no points remain, the count stays as it is for the total
    // check below.
    if (!vlr.variableChunks() && i + 1 == chunks.size() && h.pointCount > first)
      c.points = static_cast<uint32_t>(std::min<uint64_t>(c.points, h.pointCount - first));
    c.offset = offset;
    c.firstPoint = first;
    // The subtraction cannot wrap, since offset starts at or below table and moves on only after
    // this test.
    if (c.bytes > table - offset)
      return fail(why, "chunk " + std::to_string(i + 1) + " runs past the chunk table");
    // Keeps a few bytes from claiming a huge output: 10 bytes allow at most 40961 points.
    if (c.points > maxPointsIn(c.bytes))
      return fail(why, "chunk " + std::to_string(i + 1) + " claims " + std::to_string(c.points) +
                           " points in " + std::to_string(c.bytes) + " bytes");
    offset += c.bytes;
    first += c.points;
  }
  if (first != h.pointCount)
    return fail(why, "its chunks hold " + std::to_string(first) + " points, the header says " +
                         std::to_string(h.pointCount));

  out.vlr = std::move(vlr);
  out.pointFormat = static_cast<uint8_t>(h.formatByte & 0x3Fu);
  out.recordLength = h.recordLength;
  out.pointCount = h.pointCount;
  out.chunks = std::move(chunks);

  // The decoded LAS: the laszip VLR cut out, the header told so.
  const size_t cut = kVlrHeaderBytes + laszip->payload;
  std::vector<uint8_t> las;
  las.reserve(head.size() - cut);
  // The bytes before and after the laszip VLR are joined, so whatever lay between the VLRs and the
  // points is kept.
  las.insert(las.end(), head.begin(), head.begin() + static_cast<std::ptrdiff_t>(laszip->at));
  las.insert(las.end(), head.begin() + static_cast<std::ptrdiff_t>(laszip->at + cut), head.end());
  las[kPointFormatAt] = out.pointFormat;
  setField<uint32_t>(las, kVlrCountAt, h.vlrCount - 1);
  setField<uint32_t>(las, kPointDataOffsetAt, static_cast<uint32_t>(h.pointDataOffset - cut));
  out.lasEvlrs.clear();
  if (h.hasEvlrFields && h.evlrCount > 0) {
    if (!readEvlrs(f, fileSize, h.firstEvlr, h.evlrCount, out.lasEvlrs, why)) return false;
    // Uncompressed points follow las directly, so the EVLRs move: a 375-byte head and 1000 records
    // of 34 bytes put them at 34375.
    setField<uint64_t>(las, kFirstEvlrAt, las.size() + h.pointCount * h.recordLength);
  }
  out.lasHead = std::move(las);
  return true;
}

}  // namespace laz
