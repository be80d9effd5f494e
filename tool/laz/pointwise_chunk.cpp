/*
 * Turns the fixed-size records of one chunk into bytes and back. The constructor walks the VLR's
 * item list once and builds a table of slots, each tying an item coder to its byte offset in a
 * record; init, decode and encode then walk that table in the same order. The first record is
 * copied raw and seeds the coders, and the others go through one arithmetic stream that all items
 * share. Each item predicts from the record before, so records must be coded in sequence, after an
 * init for their chunk.
 */
#include "laz/pointwise_chunk.h"

#include <cstring>

#include "laz/arithmetic_decoder.h"
#include "laz/arithmetic_encoder.h"

namespace laz {

PointWiseItems::PointWiseItems(const LazVlr& vlr) {
  uint32_t offset = 0;
  for (const LazItem& item : vlr.items) {
    Slot slot{item.type, offset, 0};
    switch (item.type) {
      case ItemType::Point10:
        slot.index = static_cast<uint32_t>(point10_.size());
        point10_.emplace_back();
        break;
      case ItemType::GpsTime11:
        slot.index = static_cast<uint32_t>(gpsTime_.size());
        gpsTime_.emplace_back();
        break;
      case ItemType::Rgb12:
        slot.index = static_cast<uint32_t>(rgb_.size());
        rgb_.emplace_back();
        break;
      default:  // Byte: validateLazVlr admits nothing else here
        slot.type = ItemType::Byte;
        slot.index = static_cast<uint32_t>(bytes_.size());
        bytes_.emplace_back(item.size);
        break;
    }
    slots_.push_back(slot);
    // Offsets are running sums of the item sizes: items of 20, 8 and 6 bytes start at 0, 20 and
    // 28.
    offset += item.size;
  }
}

void PointWiseItems::init(const uint8_t* first) {
  for (const Slot& s : slots_) {
    switch (s.type) {
      case ItemType::Point10: point10_[s.index].init(first + s.offset); break;
      case ItemType::GpsTime11: gpsTime_[s.index].init(first + s.offset); break;
      case ItemType::Rgb12: rgb_[s.index].init(first + s.offset); break;
      default: bytes_[s.index].init(first + s.offset); break;
    }
  }
}

void PointWiseItems::decode(ArithmeticDecoder& dec, uint8_t* record) {
  for (const Slot& s : slots_) {
    switch (s.type) {
      case ItemType::Point10: point10_[s.index].decode(dec, record + s.offset); break;
      case ItemType::GpsTime11: gpsTime_[s.index].decode(dec, record + s.offset); break;
      case ItemType::Rgb12: rgb_[s.index].decode(dec, record + s.offset); break;
      default: bytes_[s.index].decode(dec, record + s.offset); break;
    }
  }
}

void PointWiseItems::encode(ArithmeticEncoder& enc, const uint8_t* record) {
  for (const Slot& s : slots_) {
    switch (s.type) {
      case ItemType::Point10: point10_[s.index].encode(enc, record + s.offset); break;
      case ItemType::GpsTime11: gpsTime_[s.index].encode(enc, record + s.offset); break;
      case ItemType::Rgb12: rgb_[s.index].encode(enc, record + s.offset); break;
      default: bytes_[s.index].encode(enc, record + s.offset); break;
    }
  }
}

PointWiseChunkDecoder::PointWiseChunkDecoder(const LazVlr& vlr, uint32_t recordLength)
    : recordLength_(recordLength), items_(vlr) {}

bool PointWiseChunkDecoder::decode(const uint8_t* bytes, size_t size, uint32_t points,
                                   uint8_t* records, std::string& why) {
  if (points == 0) return true;
  // The first record is copied whole, so a shorter chunk has to be refused before the memcpy reads
  // past its end.
  if (size < recordLength_) {
    why = "the chunk is shorter than one record";
    return false;
  }
  std::memcpy(records, bytes, recordLength_);
  items_.init(records);
  // A single point has no coded symbols, so the decoder is not started and bytes after the raw
  // record are ignored.
  if (points == 1) return true;
  dec_.init(bytes + recordLength_, size - recordLength_);
  uint8_t* record = records + recordLength_;
  for (uint32_t i = 1; i < points; ++i, record += recordLength_) {
    items_.decode(dec_, record);
  }
  // Checked once, after the loop: on failure the records have already been written, and the caller
  // must discard them.
  if (dec_.overrun()) {
    why = "the chunk ends before its last point";
    return false;
  }
  return true;
}

PointWiseChunkEncoder::PointWiseChunkEncoder(const LazVlr& vlr, uint32_t recordLength)
    : recordLength_(recordLength), items_(vlr) {}

void PointWiseChunkEncoder::encode(const uint8_t* records, uint32_t points,
                                   std::vector<uint8_t>& out) {
  if (points == 0) return;
  // Has to precede the encoder's work on out, so that the raw record comes before the stream. The
  // records must not lie inside out, as growing the vector can move them.
  out.insert(out.end(), records, records + recordLength_);
  items_.init(records);
  ArithmeticEncoder enc(out);
  const uint8_t* record = records + recordLength_;
  for (uint32_t i = 1; i < points; ++i, record += recordLength_) items_.encode(enc, record);
  enc.done();
}

}  // namespace laz
