/*
 * Routes the returns of each block to LAS files in one of three layouts. For blocks, begin_block
 * hands out the file's writer directly; for strips and tiles it hands out this object, whose add
 * finds or opens the writer by line or by position. The calls must run begin_block, the returns,
 * end_block for each block, then finish once. writers_ owns the open files, while strips_ and
 * tiles_ only point into it.
 */
#include "survey_delivery.h"

#include <cstdio>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockChunk = size_t{1} << 20;
constexpr size_t kStripChunk = size_t{1} << 18;
constexpr size_t kTileChunk = size_t{1} << 16;  // many tiles are open at once
constexpr size_t kMaxTiles = 9999;

std::string numbered_name(const std::string& prefix, const char* tag, uint32_t number,
                          uint32_t count) {
  // The width follows the total, so names sort in numeric order: file 7 of 150 is written 007.
  const int width = count > 999 ? 4 : count > 99 ? 3 : 2;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*u", width, number);
  return prefix + tag + digits + ".las";
}

// Floor division of stored centimetres plus the offset's centimetres by the tile size.
int64_t tile_index(int32_t raw, double offset, uint32_t tile_metres) {
  const auto centimetres = static_cast<int64_t>(offset / LasCoordinates::kScale) + int64_t{raw};
  const auto size = int64_t{tile_metres} * 100;
  // Plain integer division would round towards zero and merge the tiles on both sides of it. With
  // a size of 10000, -1 and -10000 both give -1.
  return centimetres >= 0 ? centimetres / size : -((-centimetres + size - 1) / size);
}

}  // namespace

std::string tile_file_name(const std::string& prefix, int64_t east, int64_t north) {
  return prefix + "_" + std::to_string(east) + "_" + std::to_string(north) + ".las";
}

SurveyDelivery::SurveyDelivery(const SurveyOptions& options, const FlightPlan& plan, fs::path dir,
                               LasFileLayout layout)
    : options_(options), plan_(plan), dir_(std::move(dir)), layout_(layout) {}

LasWriter& SurveyDelivery::open(const std::string& name, uint16_t file_source_id,
                                size_t chunk_bytes) {
  // Each writer is allocated on its own, so references and pointers to it survive the growth of
  // writers_, until finish_open clears it.
  writers_.push_back(
      std::make_unique<LasWriter>(dir_ / name, layout_, file_source_id, chunk_bytes));
  return *writers_.back();
}

ReturnSink& SurveyDelivery::begin_block(uint32_t block) {
  block_ = block;
  block_count_ = 0;
  if (options_.layout != SurveyLayout::blocks) return *this;
  names_.push_back(numbered_name(options_.prefix, "_", block + 1, options_.files));
  return open(names_.back(), static_cast<uint16_t>(block + 1), kBlockChunk);
}

void SurveyDelivery::end_block() {
  // Lines and blocks end with their block; tiles may hold several blocks.
  if (options_.layout != SurveyLayout::tiles) finish_open();
  // These pointers refer to writers that finish_open has just destroyed, so they must not reach
  // the next block.
  strips_.clear();
}

void SurveyDelivery::finish_open() {
  // finish() writes the remaining points and the final header, so it has to run before the writers
  // are destroyed.
  for (const std::unique_ptr<LasWriter>& writer : writers_) writer->finish();
  writers_.clear();
}

std::vector<std::string> SurveyDelivery::finish() {
  finish_open();
  if (options_.layout == SurveyLayout::tiles) {
    // South to north, west to east within a row.
    for (const auto& [key, name] : tile_names_) names_.push_back(name);
  }
  return names_;
}

LasWriter& SurveyDelivery::strip_of(uint16_t source_id) {
  if (const auto found = strips_.find(source_id); found != strips_.end()) return *found->second;
  const SurveyBlock& b = plan_.blocks()[block_];
  // The search runs only for a line's first return in the block; later ones are found in strips_.
  // The file number is the line's place in the whole plan.
  for (uint32_t i = b.first_line; i < b.first_line + b.line_count; ++i) {
    if (plan_.lines()[i].source_id != source_id) continue;
    const auto lines = static_cast<uint32_t>(plan_.lines().size());
    names_.push_back(numbered_name(options_.prefix, "_line_", i + 1, lines));
    LasWriter& writer = open(names_.back(), source_id, kStripChunk);
    strips_.emplace(source_id, &writer);
    return writer;
  }
  throw std::logic_error("a return of no line of its block");
}

LasWriter& SurveyDelivery::tile_of(int32_t x, int32_t y) {
  const uint32_t size = options_.tile;
  // The row comes first in the key, so that sorting by key goes south to north.
  const std::pair key{tile_index(y, LasCoordinates::kOffsetY, size),
                      tile_index(x, LasCoordinates::kOffsetX, size)};
  if (const auto found = tiles_.find(key); found != tiles_.end()) return *found->second;
  // Tested only when a new tile is needed, so returns for tiles already open still pass at the
  // limit.
  if (tiles_.size() == kMaxTiles) {
    throw std::runtime_error("more than " + std::to_string(kMaxTiles) +
                             " tiles: choose a larger --tile");
  }
  const std::string name = tile_file_name(options_.prefix, key.second * size, key.first * size);
  LasWriter& writer = open(name, 0, kTileChunk);
  tiles_.emplace(key, &writer);
  tile_names_.emplace(key, name);
  return writer;
}

void SurveyDelivery::add(const LAS12fm3& point) {
  // Counted per block, not per file, because a tile can collect returns from several blocks.
  ++block_count_;
  if (options_.layout == SurveyLayout::strips) {
    strip_of(point.PointSourceID).add(point);
  } else {
    tile_of(point.X, point.Y).add(point);
  }
}
