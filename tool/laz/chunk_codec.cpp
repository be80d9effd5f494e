/*
 * Routes each call to one of two chunk coders. The constructor reads the VLR's compressor once and
 * creates exactly one of the two, and from then on the non-null pointer alone decides where decode
 * and encode go.
 */
#include "laz/chunk_codec.h"

#include "laz/layered_chunk.h"
#include "laz/pointwise_chunk.h"

namespace laz {

namespace {
bool isLayered(const LazVlr& vlr) {
  return vlr.compressor == static_cast<uint16_t>(Compressor::LayeredChunked);
}
}  // namespace

ChunkDecoder::ChunkDecoder(const LazVlr& vlr, uint32_t recordLength) {
  // Any compressor value other than LayeredChunked ends up with the point-wise coder, so the VLR
  // has to be validated beforehand.
  if (isLayered(vlr)) layered_ = std::make_unique<LayeredChunkDecoder>(vlr, recordLength);
  else pointWise_ = std::make_unique<PointWiseChunkDecoder>(vlr, recordLength);
}
// Defaulted here because the header only forward-declares the coders, and unique_ptr needs the
// complete type to delete one.
ChunkDecoder::~ChunkDecoder() = default;
ChunkDecoder::ChunkDecoder(ChunkDecoder&&) noexcept = default;
ChunkDecoder& ChunkDecoder::operator=(ChunkDecoder&&) noexcept = default;

bool ChunkDecoder::decode(const uint8_t* bytes, size_t size, uint32_t points, uint8_t* records,
                          std::string& why) {
  if (layered_) return layered_->decode(bytes, size, points, records, why);
  return pointWise_->decode(bytes, size, points, records, why);
}

ChunkEncoder::ChunkEncoder(const LazVlr& vlr, uint32_t recordLength) {
  if (isLayered(vlr)) layered_ = std::make_unique<LayeredChunkEncoder>(vlr, recordLength);
  else pointWise_ = std::make_unique<PointWiseChunkEncoder>(vlr, recordLength);
}
ChunkEncoder::~ChunkEncoder() = default;
ChunkEncoder::ChunkEncoder(ChunkEncoder&&) noexcept = default;
ChunkEncoder& ChunkEncoder::operator=(ChunkEncoder&&) noexcept = default;

void ChunkEncoder::encode(const uint8_t* records, uint32_t points, std::vector<uint8_t>& out) {
  if (layered_) layered_->encode(records, points, out);
  else pointWise_->encode(records, points, out);
}

}  // namespace laz
