// Layered chunks (point formats 6-10). Against the reference writer's files:
// every chunk decodes to the records of the file's decoded LAS, and those
// records encode to the chunk's bytes. On records made here: what the
// fixtures leave out (channel 3, wave packet offsets, jumps between GPS time
// sequences, NaN times, odd return numbers) comes back as it went in, and
// damaged chunks are refused with a reason instead of being read past.
#include <gtest/gtest.h>

#include "../../../real_data_skip.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "laz/chunk_codec.h"
#include "laz/laz_file.h"
#include "laz/laz_items.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::filesystem::path kLazFixtures = std::filesystem::path(KELDARO_REALDATA_DIR) / "laz";

// A file that cannot be opened comes back empty rather than as an error, so callers check the size
// before they index.
Bytes readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

uint32_t u32At(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The index of the first record where a and b differ, or -1.
long firstRecordDiffering(const uint8_t* a, const uint8_t* b, size_t records, size_t length) {
  for (size_t i = 0; i < records; ++i) {
    if (std::memcmp(a + i * length, b + i * length, length) != 0) return static_cast<long>(i);
  }
  return -1;
}

// One file stands for the whole set. With CI set to "true" its absence is recorded as a failure.
// ADD_FAILURE does not leave the function, so false is still returned, but the test counts as
// failed.
bool fixturesPresent() {
  if (std::filesystem::exists(kLazFixtures / "pdal_test1_4.laz")) return true;
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") {
    ADD_FAILURE() << "LAZ fixtures not found in " << kLazFixtures;
  }
  return false;
}

struct LayeredFixture {
  const char* name;
  size_t pointsAt;  // where the decoded LAS's records start; 0: its header says
};

TEST(LayeredChunks, ReferenceChunksDecodeAndEncodeByteForByte) {
  if (!fixturesPresent()) KELDARO_SKIP_WITHOUT_REAL_DATA(kLazFixtures);
  const LayeredFixture fixtures[] = {
      {"pdal_test1_4", 0},
      {"pdal_test1_4_chunk300", 0},
      {"pdal_test1_4_varchunk", 0},
      {"pdal_test1_4_evlr", 0},
      {"pdal_test1_4_extrabytes", 0},
      {"pdal_test1_4_format9", 0},
      {"pdal_autzen_trim_7", 0},
      // Its decoded LAS lost the COPC VLRs; the records are in chunk order.
      {"pdal_autzen_trim_7_copc", 1679},
      {"autzen_trim_format8", 0},
      {"autzen_trim_format8_3channels", 0},
      {"autzen_trim_format8_3channels_v4", 0},
      {"autzen_trim_format10", 0},
  };
  for (const LayeredFixture& fx : fixtures) {
    SCOPED_TRACE(fx.name);
    const Bytes laz = readAll(kLazFixtures / (std::string(fx.name) + ".laz"));
    const Bytes las = readAll(kLazFixtures / (std::string(fx.name) + ".decoded.las"));
    ASSERT_FALSE(laz.empty());
    ASSERT_GT(las.size(), 100u);
    std::FILE* f = std::fopen((kLazFixtures / (std::string(fx.name) + ".laz")).c_str(), "rb");
    ASSERT_NE(f, nullptr);
    laz::LazLayout layout;
    std::string why;
    const bool read = laz::readLazLayout(f, laz.size(), layout, why);
    // Closed before the assertion on the result, which leaves the test on failure and would keep
    // the file open.
    std::fclose(f);
    ASSERT_TRUE(read) << why;
    ASSERT_EQ(layout.vlr.compressor, 3);
    const size_t length = layout.recordLength;
    // The LAS header holds the offset of the points in the four bytes at 96, which the size check
    // above guarantees are there. A nonzero pointsAt takes its place.
    const size_t pointsAt = fx.pointsAt ? fx.pointsAt : u32At(las, 96);
    ASSERT_GE(las.size(), pointsAt + layout.pointCount * length);

    // One decoder and one encoder serve all chunks of the file, so state carried over from one
    // chunk would show as a mismatch in a later one.
    laz::ChunkDecoder decoder(layout.vlr, layout.recordLength);
    laz::ChunkEncoder encoder(layout.vlr, layout.recordLength);
    Bytes records;
    Bytes encoded;
    for (size_t c = 0; c < layout.chunks.size(); ++c) {
      SCOPED_TRACE("chunk " + std::to_string(c));
      const laz::ChunkEntry& chunk = layout.chunks[c];
      ASSERT_LE(chunk.offset + chunk.bytes, laz.size());
      // The chunk's own firstPoint places its records, since chunks of one file may hold different
      // numbers of points.
      const uint8_t* expected = las.data() + pointsAt + chunk.firstPoint * length;
      records.assign(chunk.points * length, 0);
      ASSERT_TRUE(
          decoder.decode(laz.data() + chunk.offset, chunk.bytes, chunk.points, records.data(), why))
          << why;
      EXPECT_EQ(firstRecordDiffering(records.data(), expected, chunk.points, length), -1);

      encoded.clear();
      // The input is the decoded LAS, not the decoder's output, so a decoding error cannot distort
      // this half of the check or hide a matching encoder error.
      encoder.encode(expected, chunk.points, encoded);
      const Bytes original(laz.begin() + static_cast<long>(chunk.offset),
                           laz.begin() + static_cast<long>(chunk.offset + chunk.bytes));
      EXPECT_TRUE(encoded == original)
          << "encoded " << encoded.size() << " bytes, the reference " << original.size();
    }
  }
}

// Records of POINT14 + RGBNIR14 + WAVEPACKET14 + 3 extra bytes (70 bytes),
// drawn to reach every case of the items' coding.
constexpr uint32_t kRecord = 30 + 8 + 29 + 3;

// T is named at each call and alone fixes how many bytes are written. memcpy is needed because
// fields are unaligned, such as the double at byte 22.
template <class T>
void put(Bytes& b, size_t at, T v) {
  std::memcpy(b.data() + at, &v, sizeof v);
}

// Most fields start from the previous record's value and change now and then, which mixes small
// differences with sudden breaks. Adding or moving a single draw shifts the values that follow it,
// even with the same seed.
Bytes drawnRecords(uint32_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  Bytes b(static_cast<size_t>(count) * kRecord);
  int32_t x = 2147480000, y = -5, z = 100;
  uint32_t channel = 0, r = 1, n = 2, source = 7, rgb[4] = {100, 100, 100, 5};
  uint8_t classification = 2, user = 0, flags = 0, extra[3] = {0, 9, 200};
  int16_t angle = -300;
  double gps[3] = {1000.0, 5.0e8, -3.0};
  uint32_t sequence = 0;
  bool ulpJump = false;
  uint64_t offset = 0;
  uint32_t packet = 64;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = static_cast<size_t>(i) * kRecord;
    // The new channel may equal the old one, so a real change comes with 1/9 of 3/4, about one
    // record in 12.
    if (pick(9) == 0) channel = pick(4);
    x += static_cast<int32_t>(pick(2001)) - 1000;  // wraps past INT32_MAX now and then
    if (pick(50) == 0) x = static_cast<int32_t>(rng());
    y += static_cast<int32_t>(pick(21)) - 10;
    z = pick(4) == 0 ? static_cast<int32_t>(rng()) : z + static_cast<int32_t>(pick(7)) - 3;
    // One time in four r ignores n and may exceed it. Otherwise it lies in 1 to n, or is 0 when n
    // is 0, which also keeps pick from dividing by zero. In the remaining records r climbs towards
    // n, like the returns of one pulse.
    if (pick(3) == 0) {
      n = pick(16);
      r = pick(4) == 0 ? pick(16) : (n ? 1 + pick(n) : 0);
    } else if (r < n) {
      ++r;
    }
    if (pick(6) == 0) flags = static_cast<uint8_t>(rng());
    if (pick(5) == 0) classification = static_cast<uint8_t>(pick(4) == 0 ? rng() : pick(8));
    if (pick(40) == 0) user = static_cast<uint8_t>(rng());
    if (pick(4) == 0) angle = static_cast<int16_t>(angle + static_cast<int16_t>(pick(101)) - 50);
    if (pick(200) == 0) source = static_cast<uint16_t>(rng());
    // Times: steady steps, repeats, odd multiples, other sequences, far jumps,
    // and a step of one unit in the last place followed by one of 2^31 - 48
    // (a multiplier beyond the 32-bit range).
    if (ulpJump) {
      // Runs ahead of the switch, so it moves the sequence that took the one-unit step even if the
      // switch then goes to another.
      gps[sequence] = std::bit_cast<double>(std::bit_cast<uint64_t>(gps[sequence]) + 2147483600u);
      ulpJump = false;
    }
    // Values 0 to 5 each pick a special case; the other seven of thirteen take the default step. A
    // sequence not in use keeps its last time, so coming back to it resumes there.
    switch (pick(13)) {
      case 0:
        sequence = pick(3);
        break;
      case 1:
        gps[sequence] += 1.0e6 * pick(1000);
        break;
      case 2:
        gps[sequence] = -gps[sequence] * 3.0;
        break;
      case 3:
        break;
      case 4:
        gps[sequence] += 1.0e-5 * pick(700);
        break;
      case 5:
        gps[sequence] = std::nextafter(gps[sequence], 1.0e300);
        ulpJump = true;
        break;
      default:
        gps[sequence] += 1.0e-5;
    }
    // A copy, so that a NaN reaches this record only. Kept in gps it would persist, since sums and
    // products with a NaN are NaN again.
    double t = gps[sequence];
    if (pick(300) == 0) t = std::nan("");
    // Unsigned arithmetic and the mask make a component wrap within 16 bits: 1 with a draw of 0
    // becomes 1 - 4, stored as 65533.
    for (int c = 0; c < 4; ++c) {
      if (pick(8) == 0)
        rgb[c] = pick(5) == 0 ? static_cast<uint16_t>(rng()) : (rgb[c] + pick(9) - 4) & 0xFFFFu;
    }
    if (pick(3) == 0) rgb[1] = rgb[2] = rgb[0];  // grey
    const uint32_t how = pick(5);
    // packet still holds the previous record's size, as a new one is drawn only further down. The
    // offset thus lands right behind the previous packet: 1000 with a size of 64 gives 1064.
    if (how == 1) offset += packet;
    if (how == 2) offset += pick(100000) - 50000;
    if (how == 3) offset = (static_cast<uint64_t>(rng()) << 32) | rng();
    if (pick(10) == 0) packet = pick(4) == 0 ? static_cast<uint32_t>(rng()) : 64 + pick(3);
    if (pick(4) == 0) extra[pick(3)] = static_cast<uint8_t>(rng());

    put<int32_t>(b, at + 0, x);
    put<int32_t>(b, at + 4, y);
    put<int32_t>(b, at + 8, z);
    put<uint16_t>(b, at + 12, static_cast<uint16_t>(pick(3) == 0 ? rng() : 300 + pick(5)));
    b[at + 14] = static_cast<uint8_t>(r | (n << 4));
    // Bits 4 and 5 carry the channel, so the random flags are cleared there first: flags 0xFF with
    // channel 2 give 0xEF.
    b[at + 15] = static_cast<uint8_t>((flags & 0xCFu) | (channel << 4));
    b[at + 16] = classification;
    b[at + 17] = user;
    put<int16_t>(b, at + 18, angle);
    put<uint16_t>(b, at + 20, static_cast<uint16_t>(source));
    put<double>(b, at + 22, t);
    for (int c = 0; c < 4; ++c) put<uint16_t>(b, at + 30 + 2 * c, static_cast<uint16_t>(rgb[c]));
    b[at + 38] = static_cast<uint8_t>(pick(6) == 0 ? rng() : 1);
    put<uint64_t>(b, at + 39, offset);
    put<uint32_t>(b, at + 47, packet);
    put<int32_t>(b, at + 51, static_cast<int32_t>(pick(3) == 0 ? rng() : 1000));
    for (int k = 0; k < 3; ++k) put<int32_t>(b, at + 55 + 4 * k, static_cast<int32_t>(pick(1000)));
    std::memcpy(b.data() + at + 67, extra, 3);
  }
  return b;
}

// Order and sizes of the items must match the offsets drawnRecords writes to, and add up to
// kRecord: 30 + 8 + 29 + 3 = 70.
laz::LazVlr drawnVlr(uint16_t version) {
  laz::LazVlr vlr;
  vlr.compressor = 3;
  vlr.items = {{laz::ItemType::Point14, 30, version},
               {laz::ItemType::RgbNir14, 8, version},
               {laz::ItemType::Wavepacket14, 29, version},
               {laz::ItemType::Byte14, 3, version}};
  return vlr;
}

TEST(LayeredChunks, DrawnRecordsComeBackInBothVersions) {
  const Bytes records = drawnRecords(6000, 17);
  // A chunk of one point, short ones, and long ones with every channel.
  const uint32_t chunks[] = {1, 2, 300, 4000, 1697};
  for (uint16_t version : {3, 4}) {
    SCOPED_TRACE("version " + std::to_string(version));
    const laz::LazVlr vlr = drawnVlr(version);
    std::string why;
    ASSERT_TRUE(laz::validateLazVlr(vlr, kRecord, why)) << why;
    laz::ChunkEncoder encoder(vlr, kRecord);
    laz::ChunkDecoder decoder(vlr, kRecord);
    // The chunk sizes add up to the 6000 records drawn, so first stops exactly at their end; a
    // larger sum would read past the buffer.
    size_t first = 0;
    for (uint32_t points : chunks) {
      SCOPED_TRACE("chunk of " + std::to_string(points));
      const uint8_t* in = records.data() + first * kRecord;
      Bytes chunk;
      encoder.encode(in, points, chunk);
      Bytes out(static_cast<size_t>(points) * kRecord);
      ASSERT_TRUE(decoder.decode(chunk.data(), chunk.size(), points, out.data(), why)) << why;
      EXPECT_EQ(firstRecordDiffering(out.data(), in, points, kRecord), -1);
      first += points;
    }
  }
}

TEST(LayeredChunks, DamagedChunksAreRefusedWithAReason) {
  const Bytes records = drawnRecords(500, 5);
  const laz::LazVlr vlr = drawnVlr(3);
  laz::ChunkEncoder encoder(vlr, kRecord);
  Bytes chunk;
  encoder.encode(records.data(), 500, chunk);
  // The first record stands uncompressed at the start, followed by a four-byte point count, so the
  // sizes begin at byte 74.
  const size_t sizes = kRecord + 4;  // where the layer sizes start
  struct Damage {
    const char* what;
    size_t keep;      // bytes of the chunk kept
    uint32_t points;  // the points the caller expects
    size_t sizeAt;    // a layer size overwritten (0: none)
    uint32_t sizeValue;
  };
  // Keeping sizes + 10 bytes leaves two whole four-byte sizes and half of a third. Dropping the
  // last 3 bytes leaves the sizes intact but promises more data than there is. The 499 case alters
  // only what the caller expects; the chunk still holds 500 points.
  const Damage cases[] = {
      {"cut in the first record", kRecord - 1, 500, 0, 0},
      {"cut in the layer sizes", sizes + 10, 500, 0, 0},
      {"cut in the last layer", chunk.size() - 3, 500, 0, 0},
      {"a point count other than the table's", chunk.size(), 499, 0, 0},
      {"a layer longer than the chunk", chunk.size(), 500, sizes + 4, 0x7FFFFFFF},
      {"an XY layer too short for its points", chunk.size(), 500, sizes, 5},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Bytes damaged(chunk.begin(), chunk.begin() + static_cast<long>(d.keep));
    // Offset 0 can mean none because it lies in the first record, not among the sizes. The cases
    // that overwrite a size keep the whole chunk, so the four bytes fit.
    if (d.sizeAt) std::memcpy(damaged.data() + d.sizeAt, &d.sizeValue, 4);
    // Decoder and reason are new for each case, so nothing left by an earlier refusal can satisfy
    // the checks.
    laz::ChunkDecoder decoder(vlr, kRecord);
    Bytes out(static_cast<size_t>(d.points) * kRecord);
    std::string why;
    EXPECT_FALSE(decoder.decode(damaged.data(), damaged.size(), d.points, out.data(), why));
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
