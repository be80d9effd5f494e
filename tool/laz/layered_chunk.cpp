// The layered chunk: the first record raw, the number of points in the chunk
// (the raw one included), one byte count per layer in item order, then the
// layers. POINT14 comes first; the items after it follow its channel.
#include "laz/layered_chunk.h"

#include <cstring>
#include <optional>
#include <string>

#include "laz/byte14_layers.h"
#include "laz/layer_streams.h"
#include "laz/point14_layers.h"
#include "laz/rgb14_layers.h"
#include "laz/wavepacket14_layers.h"

namespace laz {

namespace {

enum class Follower : uint8_t { Rgb, Wavepacket, Bytes };

struct FollowerItem {
  Follower kind;
  uint32_t offset;  // in the record
};

// What the items of a layered record are: POINT14 first, then at most one
// colour item, one wave packet item and one extra-bytes item.
struct LayeredLayout {
  std::string error;  // empty when the items can be coded
  LayeredVersion pointVersion = LayeredVersion::V3;
  std::vector<FollowerItem> followers;
  std::optional<LazItem> rgb;
  std::optional<LazItem> wavepacket;
  std::optional<LazItem> bytes;
  // Layers of the whole chunk, which sets the length of the table of byte counts: POINT14's own,
  // then one for RGB14 or two for RGBNIR14, one for a wave packet and one per extra byte. With
  // RGBNIR14 and 3 extra bytes it is kPoint14Layers + 5.
  uint32_t layers = kPoint14Layers;
};

bool layeredVersion(const LazItem& item, LayeredVersion& out) {
  if (item.version != 3 && item.version != 4) return false;
  out = item.version == 4 ? LayeredVersion::V4 : LayeredVersion::V3;
  return true;
}

// Walks the items once and adds up their sizes, so that each follower gets its offset in the
// record. POINT14, RGB14 and 2 extra bytes give offsets 30 and 36 and a total of 38, which must
// equal recordLength. A failure comes back as a layout with error set, whose other fields may
// cover only part of the items.
LayeredLayout layoutOf(const LazVlr& vlr, uint32_t recordLength) {
  LayeredLayout l;
  const auto fail = [&](const std::string& why) {
    l.error = why;
    return l;
  };
  const auto& items = vlr.items;
  if (items.empty() || items[0].type != ItemType::Point14 || items[0].size != kPoint14Bytes) {
    return fail("a layered record must start with POINT14 of 30 bytes");
  }
  if (!layeredVersion(items[0], l.pointVersion)) {
    return fail("POINT14 has version " + std::to_string(items[0].version) + " (3 or 4 expected)");
  }
  uint32_t offset = kPoint14Bytes;
  for (size_t i = 1; i < items.size(); ++i) {
    const LazItem& it = items[i];
    LayeredVersion v;
    if (!layeredVersion(it, v)) {
      return fail(std::string(itemName(it.type)) + " has version " + std::to_string(it.version) +
                  " (3 or 4 expected)");
    }
    std::optional<LazItem>* slot = nullptr;
    Follower kind = Follower::Bytes;
    uint32_t layers = 0;
    if ((it.type == ItemType::Rgb14 && it.size == 6) ||
        (it.type == ItemType::RgbNir14 && it.size == 8)) {
      slot = &l.rgb;
      kind = Follower::Rgb;
      layers = it.type == ItemType::RgbNir14 ? 2 : 1;
    } else if (it.type == ItemType::Wavepacket14 && it.size == kWavepacket14Bytes) {
      slot = &l.wavepacket;
      kind = Follower::Wavepacket;
      layers = 1;
    } else if (it.type == ItemType::Byte14 && it.size > 0) {
      // Each extra byte is a layer of its own, so the count grows with the item's size. The kind
      // is still Bytes from its initial value.
      slot = &l.bytes;
      layers = it.size;
    } else {
      return fail(std::string(itemName(it.type)) + " of " + std::to_string(it.size) +
                  " bytes cannot follow POINT14");
    }
    // A second item in the same slot would replace the first while followers listed both, and two
    // offsets would reach one coder. RGB14 and RGBNIR14 share a slot, so they also exclude each
    // other.
    if (*slot) return fail(std::string(itemName(it.type)) + " appears twice");
    *slot = it;
    l.followers.push_back({kind, offset});
    l.layers += layers;
    offset += it.size;
  }
  if (offset != recordLength) {
    return fail("the items make records of " + std::to_string(offset) + " bytes, not " +
                std::to_string(recordLength));
  }
  return l;
}

LayeredVersion versionOf(const std::optional<LazItem>& item) {
  return item && item->version == 4 ? LayeredVersion::V4 : LayeredVersion::V3;
}

// Goes through memcpy because the counts follow a record of arbitrary length, so p need not be
// aligned for a uint32_t.
uint32_t readU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The item coders of one direction, made for the VLR's items.
template <class Point, class Rgb, class Wavepacket, class Bytes>
struct LayeredItems {
  // The optional coders are made only when the layout has no error, which is why decode and encode
  // test layout.error before they touch a follower.
  LayeredItems(const LazVlr& vlr, uint32_t recordLength)
      : length(recordLength), layout(layoutOf(vlr, recordLength)) {
    if (!layout.error.empty()) return;
    if (layout.rgb) rgb.emplace(layout.rgb->type == ItemType::RgbNir14, versionOf(layout.rgb));
    if (layout.wavepacket) wavepacket.emplace(versionOf(layout.wavepacket));
    if (layout.bytes) bytes.emplace(layout.bytes->size, versionOf(layout.bytes));
  }
  // Calls f(item, offset) for each item after POINT14, in record order.
  template <class F>
  void eachFollower(F&& f) {
    // The followers and the optionals are filled from the same items, so a listed kind has its
    // coder and the dereference holds. The coders differ in type, so f must be generic.
    for (const FollowerItem& item : layout.followers) {
      switch (item.kind) {
        case Follower::Rgb:
          f(*rgb, item.offset);
          break;
        case Follower::Wavepacket:
          f(*wavepacket, item.offset);
          break;
        case Follower::Bytes:
          f(*bytes, item.offset);
          break;
      }
    }
  }

  uint32_t length;
  LayeredLayout layout;
  Point point;
  std::optional<Rgb> rgb;
  std::optional<Wavepacket> wavepacket;
  std::optional<Bytes> bytes;
};

}  // namespace

struct LayeredChunkDecoder::State
    : LayeredItems<Point14Decoder, Rgb14Decoder, Wavepacket14Decoder, Byte14Decoder> {
  // The base is built before spans, so layout.layers already has its final value here.
  State(const LazVlr& vlr, uint32_t recordLength)
      : LayeredItems(vlr, recordLength), spans(layout.layers) {}
  bool overrun() {
    bool any = point.overrun();
    eachFollower([&](auto& item, uint32_t) { any = any || item.overrun(); });
    return any;
  }

  std::vector<LayerSpan> spans;
};

LayeredChunkDecoder::LayeredChunkDecoder(const LazVlr& vlr, uint32_t recordLength)
    : state_(std::make_unique<State>(vlr, recordLength)) {}
LayeredChunkDecoder::~LayeredChunkDecoder() = default;

// Checks the sizes before it opens a layer, then rebuilds the points in order. The caller provides
// room for points whole records. They may be written to even when the result is false: the first
// record is copied before the counts are compared, and an overrun is only looked for after the
// last point.
bool LayeredChunkDecoder::decode(const uint8_t* data, size_t size, uint32_t points,
                                 uint8_t* records, std::string& why) {
  State& s = *state_;
  if (!s.layout.error.empty()) {
    why = s.layout.error;
    return false;
  }
  if (points == 0) {
    why = "a chunk of no points";
    return false;
  }
  // The part of the chunk before the layers. With 38-byte records and 12 layers it is 38 + 4 + 48
  // = 90 bytes, so the first layer begins at offset 90.
  const size_t head = s.length + 4 + 4 * static_cast<size_t>(s.layout.layers);
  if (size < head) {
    why = "the chunk ends within its first record or its layer sizes";
    return false;
  }
  std::memcpy(records, data, s.length);
  const uint32_t count = readU32(data + s.length);
  if (count != points) {
    why = "the chunk says it holds " + std::to_string(count) + " points, the chunk table " +
          std::to_string(points);
    return false;
  }
  size_t pos = head;
  for (uint32_t i = 0; i < s.layout.layers; ++i) {
    const uint32_t bytes = readU32(data + s.length + 4 + 4 * static_cast<size_t>(i));
    // pos never exceeds size, so this subtraction cannot wrap. With size 100 and pos 90, a layer
    // of 10 bytes fits and one of 11 is refused.
    if (bytes > size - pos) {
      why = "layer " + std::to_string(i) + " of the chunk ends past its end";
      return false;
    }
    s.spans[i] = {data + pos, bytes};
    pos += bytes;
  }

  const LayerSpan* span = s.spans.data();
  const uint32_t context = s.point.start(records, span);
  span += kPoint14Layers;
  s.eachFollower([&](auto& item, uint32_t offset) {
    item.start(records + offset, context, span);
    // The coder's own layer count has to agree with what layoutOf added for the item, or the items
    // after it would be given the wrong streams.
    span += item.layers();
  });
  for (uint32_t p = 1; p < points; ++p) {
    uint8_t* record = records + static_cast<size_t>(p) * s.length;
    // The point is decoded first because the channel it returns is needed to decode the other
    // items of the same record.
    const uint32_t channel = s.point.decode(record, s.layout.pointVersion);
    s.eachFollower([&](auto& item, uint32_t offset) { item.decode(record + offset, channel); });
  }
  if (s.overrun()) {
    why = "a layer of the chunk ends before its points do";
    return false;
  }
  return true;
}

struct LayeredChunkEncoder::State
    : LayeredItems<Point14Encoder, Rgb14Encoder, Wavepacket14Encoder, Byte14Encoder> {
  using LayeredItems::LayeredItems;
};

LayeredChunkEncoder::LayeredChunkEncoder(const LazVlr& vlr, uint32_t recordLength)
    : state_(std::make_unique<State>(vlr, recordLength)) {}
LayeredChunkEncoder::~LayeredChunkEncoder() = default;

// Appends one chunk to out, in the layout decode reads. With no points or an unusable layout it
// returns without a message and leaves out as it was.
void LayeredChunkEncoder::encode(const uint8_t* records, uint32_t points,
                                 std::vector<uint8_t>& out) {
  State& s = *state_;
  if (points == 0 || !s.layout.error.empty()) return;
  out.insert(out.end(), records, records + s.length);
  const uint32_t context = s.point.start(records);
  s.eachFollower([&](auto& item, uint32_t offset) { item.start(records + offset, context); });
  for (uint32_t p = 1; p < points; ++p) {
    const uint8_t* record = records + static_cast<size_t>(p) * s.length;
    const uint32_t channel = s.point.encode(record, s.layout.pointVersion);
    s.eachFollower([&](auto& item, uint32_t offset) { item.encode(record + offset, channel); });
  }
  // Every stream is finished before a size is appended, since an arithmetic encoder flushes its
  // last bytes on finishing and the sizes go out ahead of the layers.
  s.point.finish();
  s.eachFollower([](auto& item, uint32_t) { item.finish(); });
  appendU32(out, points);
  // Sizes and layers are written in two passes over the same item order, because decode pairs the
  // i-th size with the i-th layer.
  s.point.appendSizes(out);
  s.eachFollower([&](auto& item, uint32_t) { item.appendSizes(out); });
  s.point.appendLayers(out);
  s.eachFollower([&](auto& item, uint32_t) { item.appendLayers(out); });
}

}  // namespace laz
