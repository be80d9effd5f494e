// Point-wise chunks (compressor 2, formats 0-5): the chunk's first record
// raw, then one arithmetic-coded stream of the others, each record coded
// item by item in the order the laszip VLR lists them.
#ifndef VORDIX_LAZ_POINTWISE_CHUNK_H
#define VORDIX_LAZ_POINTWISE_CHUNK_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "laz/laz_items.h"
#include "laz/pointwise_items.h"

namespace laz {

// The item coders of one record layout, with the offset of each in a record.
class PointWiseItems {
 public:
  explicit PointWiseItems(const LazVlr& vlr);
  void init(const uint8_t* first);
  void decode(ArithmeticDecoder& dec, uint8_t* record);
  void encode(ArithmeticEncoder& enc, const uint8_t* record);

 private:
  struct Slot {
    ItemType type;
    uint32_t offset;
    uint32_t index;  // into the vector of its type
  };
  std::vector<Slot> slots_;
  std::vector<Point10Item> point10_;
  std::vector<GpsTime11Item> gpsTime_;
  std::vector<Rgb12Item> rgb_;
  std::vector<ByteItem> bytes_;
};

class PointWiseChunkDecoder {
 public:
  PointWiseChunkDecoder(const LazVlr& vlr, uint32_t recordLength);
  bool decode(const uint8_t* bytes, size_t size, uint32_t points, uint8_t* records,
              std::string& why);

 private:
  uint32_t recordLength_;
  PointWiseItems items_;
  ArithmeticDecoder dec_;
};

class PointWiseChunkEncoder {
 public:
  PointWiseChunkEncoder(const LazVlr& vlr, uint32_t recordLength);
  void encode(const uint8_t* records, uint32_t points, std::vector<uint8_t>& out);

 private:
  uint32_t recordLength_;
  PointWiseItems items_;
};

}  // namespace laz

#endif
