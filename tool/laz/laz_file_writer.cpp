/*
 * Builds the bytes that surround the chunks of a LAZ file. The constructor inserts the laszip VLR
 * into the LAS head and leaves 8 zero bytes at its end, addChunk keeps a running file position,
 * and tail turns that position into the chunk table's address. Hence tail is called once the last
 * chunk has been added.
 */
#include <algorithm>

#include "laz/las_header_fields.h"
#include "laz/laz_file.h"

namespace laz {

LazFileWriter::LazFileWriter(const uint8_t* lasHead, size_t size, const LazVlr& vlr,
                             const std::string& description)
    : variable_(vlr.variableChunks()) {
  const std::vector<uint8_t> las(lasHead, lasHead + size);
  LasHeaderInfo h;
  std::string why;
  std::vector<VlrSpan> vlrs;
  size_t vlrEnd = las.size();
  // If the header cannot be read, vlrEnd stays at the end of the input and the new VLR goes there.
  // If there are no VLRs, it goes right after the header.
  if (readHeaderInfo(las, h, why)) {
    vlrEnd = h.headerSize;
    if (walkVlrs(las, h.headerSize, h.vlrCount, vlrs, why) && !vlrs.empty())
      vlrEnd = vlrs.back().at + kVlrHeaderBytes + vlrs.back().payload;
  }
  const std::vector<uint8_t> payload = serializeLazVlr(vlr);
  std::vector<uint8_t> record(kVlrHeaderBytes, 0);
  std::memcpy(record.data() + 2, kLazVlrUserId, std::strlen(kLazVlrUserId));
  setField<uint16_t>(record, 18, kLazVlrRecordId);
  setField<uint16_t>(record, 20, static_cast<uint16_t>(payload.size()));
  std::memcpy(record.data() + 22, description.data(), std::min<size_t>(description.size(), 32));
  record.insert(record.end(), payload.begin(), payload.end());

  head_.reserve(las.size() + record.size() + 8);
  head_.insert(head_.end(), las.begin(), las.begin() + static_cast<std::ptrdiff_t>(vlrEnd));
  head_.insert(head_.end(), record.begin(), record.end());
  head_.insert(head_.end(), las.begin() + static_cast<std::ptrdiff_t>(vlrEnd), las.end());
  head_.insert(head_.end(), 8, 0);
  if (head_.size() >= kMinHeaderSize) {
    head_[kPointFormatAt] = static_cast<uint8_t>(head_[kPointFormatAt] | 0x80u);
    setField<uint32_t>(head_, kVlrCountAt, field<uint32_t>(head_, kVlrCountAt) + 1);
    // The offset grows by the VLR record but not by the 8 zero bytes, so it points at them. A
    // 375-byte head with a 100-byte record becomes 483 bytes, with the offset at 475 and the first
    // chunk at 483.
    setField<uint32_t>(head_, kPointDataOffsetAt,
                       static_cast<uint32_t>(field<uint32_t>(head_, kPointDataOffsetAt) + record.size()));
  }
  hasEvlrStart_ = h.hasEvlrFields && h.evlrCount > 0;
  written_ = head_.size();
}

void LazFileWriter::addChunk(uint32_t points, uint64_t bytes) {
  ChunkEntry c;
  c.firstPoint = chunks_.empty() ? 0 : chunks_.back().firstPoint + chunks_.back().points;
  c.points = points;
  c.offset = written_;
  c.bytes = bytes;
  chunks_.push_back(c);
  written_ += bytes;
}

std::vector<uint8_t> LazFileWriter::tail(const uint8_t* evlrs, size_t size) {
  std::vector<uint8_t> out = encodeChunkTable(chunks_, variable_);
  if (head_.size() >= kMinHeaderSize) {
    const uint32_t points = field<uint32_t>(head_, kPointDataOffsetAt);
    if (points + 8 <= head_.size()) setField<int64_t>(head_, points, static_cast<int64_t>(written_));
    // out holds only the chunk table at this moment, so the sum is where the EVLRs will start;
    // appending them earlier would shift it.
    if (hasEvlrStart_) setField<uint64_t>(head_, kFirstEvlrAt, written_ + out.size());
  }
  out.insert(out.end(), evlrs, evlrs + size);
  return out;
}

}  // namespace laz
