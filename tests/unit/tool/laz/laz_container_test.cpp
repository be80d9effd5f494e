// The container: the laszip VLR's checks, the chunk table, and a LAZ file
// assembled in memory from synthetic records, read back whole and refused
// once damaged. And the point-wise items on records the fixtures lack:
// GPS times that jump between sequences, coordinates that wrap, extra bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "laz/chunk_codec.h"
#include "laz/laz_file.h"
#include "laz/laz_items.h"

namespace laz {
namespace {

TEST(LazVlr, ValidationNamesWhatIsWrong) {
  // The valid starting point of every case: format 3 takes 20 + 8 + 6 bytes, and 4 extra bytes
  // make 38. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
  const auto pointWise = [] {
    LazVlr v;
    std::string why;
    EXPECT_TRUE(lazVlrForFormat(3, 38, 2, 50000, v, why)) << why;
    return v;
  };
  struct Case {
    const char* what;
    void (*edit)(LazVlr&);
    uint32_t recordLength;
    const char* says;
  };
  // Messages count items from 1, so items[1] is item 2. The size case lowers the record length to
  // 37 along with the item, so the sum still agrees and only the item's own size is wrong.
  const Case cases[] = {
      {"valid", [](LazVlr&) {}, 38, ""},
      {"coder", [](LazVlr& v) { v.coder = 1; }, 38, "coder 1"},
      {"compressor", [](LazVlr& v) { v.compressor = 1; }, 38, "compressor 1"},
      {"unknown item", [](LazVlr& v) { v.items[3].type = static_cast<ItemType>(5); }, 38,
       "unknown type 5"},
      {"version", [](LazVlr& v) { v.items[1].version = 1; }, 38,
       "item 2 (GPSTIME11) has version 1"},
      {"size", [](LazVlr& v) { v.items[0].size = 19; }, 37, "item 1 (POINT10) has size 19"},
      {"order", [](LazVlr& v) { std::swap(v.items[1], v.items[2]); }, 38, "out of place"},
      {"layered item",
       [](LazVlr& v) {
         // Takes 6 bytes like the item it replaces, so the total stays 38 and only the kind of
         // item is wrong.
         v.items[2] = {ItemType::Rgb14, 6, 2};
       },
       38, "does not belong"},
      {"record length", [](LazVlr&) {}, 40, "records of 38 bytes, the header says 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LazVlr v = pointWise();
    c.edit(v);
    std::string why;
    const bool ok = validateLazVlr(v, c.recordLength, why);
    EXPECT_EQ(ok, *c.says == '\0') << why;
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST(LazVlr, ItemsAndVersionsFollowTheFormatAndTheLasVersion) {
  struct Case {
    uint8_t format;
    uint32_t length;
    uint8_t minor;
    std::vector<LazItem> items;
  };
  const Case cases[] = {
      {0, 20, 2, {{ItemType::Point10, 20, 2}}},
      {2, 26, 2, {{ItemType::Point10, 20, 2}, {ItemType::Rgb12, 6, 2}}},
      {1, 33, 2, {{ItemType::Point10, 20, 2}, {ItemType::GpsTime11, 8, 2}, {ItemType::Byte, 5, 2}}},
      {6, 42, 4, {{ItemType::Point14, 30, 3}, {ItemType::Byte14, 12, 3}}},
      {10,
       67,
       4,
       {{ItemType::Point14, 30, 3}, {ItemType::RgbNir14, 8, 3}, {ItemType::Wavepacket14, 29, 3}}},
      {8, 38, 5, {{ItemType::Point14, 30, 4}, {ItemType::RgbNir14, 8, 4}}},
  };
  for (const Case& c : cases) {
    // Widened to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(int{c.format});
    LazVlr v;
    std::string why;
    ASSERT_TRUE(lazVlrForFormat(c.format, c.length, c.minor, 50000, v, why)) << why;
    EXPECT_EQ(v.items, c.items);
    EXPECT_EQ(v.compressor, c.format >= 6 ? 3 : 2);
    EXPECT_TRUE(validateLazVlr(v, c.length, why)) << why;
    LazVlr parsed;
    const std::vector<uint8_t> bytes = serializeLazVlr(v);
    // A fixed part of 34 bytes and 6 for each item: three items make 52.
    ASSERT_EQ(bytes.size(), 34 + 6 * c.items.size());
    ASSERT_TRUE(parseLazVlr(bytes.data(), bytes.size(), parsed, why)) << why;
    EXPECT_EQ(parsed, v);
    EXPECT_FALSE(parseLazVlr(bytes.data(), bytes.size() - 1, parsed, why));
  }
  LazVlr v;
  std::string why;
  // 57 bytes is the regular length of format 4, so it is the format that is refused here. The next
  // call fails on length: format 3 needs 34 bytes and gets 30.
  EXPECT_FALSE(lazVlrForFormat(4, 57, 3, 50000, v, why));
  EXPECT_FALSE(lazVlrForFormat(3, 30, 2, 50000, v, why));
  EXPECT_NE(why.find("too short"), std::string::npos) << why;
}

TEST(ChunkTable, RoundTripsFixedAndVariableTables) {
  std::vector<ChunkEntry> chunks;
  for (uint32_t i = 0; i < 50; ++i) {
    ChunkEntry c;
    // The single point at 7 and the size near the 32-bit limit at 9 force large differences
    // between neighbouring entries, down and up again.
    c.points = i == 7 ? 1u : 1000u + i * 13;
    c.bytes = i == 9 ? 0xFFFFFFF0u : 20000u + (i * 7919u) % 5000;
    chunks.push_back(c);
  }
  for (bool variable : {false, true}) {
    SCOPED_TRACE(variable);
    const std::vector<uint8_t> table = encodeChunkTable(chunks, variable);
    std::vector<ChunkEntry> back;
    std::string why;
    // 1234 is the chunk size that applies to a fixed table, and 1000 the largest number of chunks
    // accepted; the limit of 49 below is one too few for these 50.
    ASSERT_TRUE(decodeChunkTable(table.data(), table.size(), variable, 1234, 1000, back, why))
        << why;
    ASSERT_EQ(back.size(), chunks.size());
    for (size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(back[i].bytes, chunks[i].bytes);
      // A fixed table does not bring back the counts set above: each entry gets 1234 points, even
      // the one made with a single point.
      EXPECT_EQ(back[i].points, variable ? chunks[i].points : 1234u);
    }
    EXPECT_FALSE(decodeChunkTable(table.data(), table.size(), variable, 1234, 49, back, why));
    EXPECT_FALSE(decodeChunkTable(table.data(), 12, variable, 1234, 1000, back, why));
  }
}

// Synthetic records of format 3 with 3 extra bytes: GPS times that step
// regularly, stall, jump by more than 32 bits and come back, coordinates
// near the ends of their range.
std::vector<uint8_t> syntheticRecords(uint32_t points, uint32_t length) {
  // The named fields fill the first 34 bytes of every record regardless of length, so length must
  // be at least 34.
  std::mt19937 random(7);
  std::vector<uint8_t> records(size_t{points} * length);
  double t = 1000.0;
  for (uint32_t i = 0; i < points; ++i) {
    uint8_t* r = records.data() + size_t{i} * length;
    // Sums in unsigned arithmetic, which wraps; the results are taken modulo 2^32.
    const int32_t x =
        static_cast<int32_t>(uint32_t{INT32_MAX - 50} + static_cast<uint32_t>(random() % 100));
    const int32_t y = static_cast<int32_t>(static_cast<uint32_t>(random()) -
                                           (i % 3 == 0 ? uint32_t{INT32_MAX} : 0u));
    const int32_t z = static_cast<int32_t>(i * 3) - 500;
    // x straddles the end of the signed range: a draw of 50 gives INT32_MAX, and 51 wraps to
    // INT32_MIN.
    std::memcpy(r, &x, 4);
    std::memcpy(r + 4, &y, 4);
    std::memcpy(r + 8, &z, 4);
    const uint16_t intensity = static_cast<uint16_t>(random() % 4 ? 300 + i % 7 : random());
    std::memcpy(r + 12, &intensity, 2);
    const uint8_t n = static_cast<uint8_t>(1 + random() % 7);
    // The return number takes bits 0 to 2, n bits 3 to 5, and bit 6 turns over every 50 records:
    // return 2 of 3 at record 50 gives 2 + 24 + 64 = 90.
    r[14] = static_cast<uint8_t>((1 + random() % n) | (n << 3) | ((i / 50) % 2) << 6);
    r[15] = static_cast<uint8_t>(random() % 8 ? 2 : random());
    r[16] = static_cast<uint8_t>(i / 17);
    r[17] = static_cast<uint8_t>(random() % 3);
    const uint16_t source = static_cast<uint16_t>(i < 300 ? 11 : 65535 - i % 2);
    std::memcpy(r + 18, &source, 2);
    if (i % 97 == 0)
      t += 1e12;  // a new sequence, far away
    else if (i % 101 == 0)
      t -= 1e12;  // and back to an old one
    else if (i % 5 != 0)
      t += 0.00001 * (1 + i % 3);
    // Negative zero compares equal to zero but has another bit pattern, so only coding that keeps
    // the bits restores it. t itself is untouched, and the next record goes on from it.
    const double stored = i % 211 == 0 ? -0.0 : t;
    std::memcpy(r + 20, &stored, 8);
    for (int c = 0; c < 3; ++c) {
      const uint16_t colour = static_cast<uint16_t>(i % 4 == 0 ? random() : 4096 * c + i % 2);
      std::memcpy(r + 28 + 2 * c, &colour, 2);
    }
    // The product is cut to its low byte: byte 35 of record 10 is 350 - 256 = 94.
    for (uint32_t b = 34; b < length; ++b) r[b] = static_cast<uint8_t>(b * i);
  }
  return records;
}

using FileHandle = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A LAS 1.2 file of format 3: a 227-byte header, one VLR, two bytes before
// the points.
std::vector<uint8_t> lasFile(const std::vector<uint8_t>& records, uint32_t length) {
  // Header, VLR header, 10 bytes of VLR data and the 2 bytes of gap put the points at 293.
  std::vector<uint8_t> las(227 + 54 + 10 + 2, 0);
  std::memcpy(las.data(), "LASF", 4);
  las[24] = 1;
  las[25] = 2;
  const uint16_t headerSize = 227;
  // Taken before the records are appended, while the size is still the start of the points.
  const uint32_t offset = static_cast<uint32_t>(las.size());
  const uint32_t vlrs = 1;
  const uint16_t recordLength = static_cast<uint16_t>(length);
  const uint32_t count = static_cast<uint32_t>(records.size() / length);
  std::memcpy(las.data() + 94, &headerSize, 2);
  std::memcpy(las.data() + 96, &offset, 4);
  std::memcpy(las.data() + 100, &vlrs, 4);
  las[104] = 3;
  std::memcpy(las.data() + 105, &recordLength, 2);
  std::memcpy(las.data() + 107, &count, 4);
  // Within the 54-byte VLR header the user ID starts at byte 2 and the data length at byte 20.
  // Fields not set stay zero.
  std::memcpy(las.data() + 227 + 2, "someone", 7);
  const uint16_t vlrLength = 10;
  std::memcpy(las.data() + 227 + 20, &vlrLength, 2);
  las.resize(offset + records.size());
  std::memcpy(las.data() + offset, records.data(), records.size());
  return las;
}

// Backed by a temporary file that disappears when the handle closes it. The position is left
// behind the last byte written, so a reader has to seek first.
FileHandle memoryFile(const std::vector<uint8_t>& bytes) {
  FileHandle f(std::tmpfile(), &std::fclose);
  if (f && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f.get());
  std::fflush(f.get());
  return f;
}

// Flushing and seeking are required between writing and reading the same stream. The size comes
// from the end position; a short read returns an empty vector, which the size check in the round
// trip then catches.
std::vector<uint8_t> contents(std::FILE* f) {
  std::fflush(f);
  std::fseek(f, 0, SEEK_END);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  return bytes;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& las, uint32_t chunk) {
  FileHandle in = memoryFile(las);
  FileHandle out = memoryFile({});
  std::string why;
  EXPECT_TRUE(compressFile(in.get(), las.size(), out.get(), chunk, 1, why)) << why;
  return contents(out.get());
}

TEST(LazFile, SyntheticRecordsRoundTripThroughEveryChunking) {
  const uint32_t length = 37;
  const std::vector<uint8_t> las = lasFile(syntheticRecords(3001, length), length);
  // With 3001 records, 2 and 1000 leave a last chunk of a single point, 3001 fills one chunk
  // exactly, and 50000 leaves the only chunk partly filled.
  for (uint32_t chunk : {0u, 1u, 2u, 1000u, 3001u, 50000u}) {
    SCOPED_TRACE(chunk);
    const std::vector<uint8_t> laz = compressed(las, chunk);
    FileHandle in = memoryFile(laz);
    FileHandle out = memoryFile({});
    std::string why;
    ASSERT_TRUE(decompressFile(in.get(), laz.size(), out.get(), 1, why)) << why;
    const std::vector<uint8_t> back = contents(out.get());
    // Must hold before the loop below, which indexes back up to the size of las. The loop covers
    // header, VLR and gap as well as the records.
    ASSERT_EQ(back.size(), las.size());
    size_t i = 0;
    while (i < las.size() && back[i] == las[i]) ++i;
    // 293 is where lasFile puts the points, so the quotient is the index of the record holding the
    // first differing byte.
    EXPECT_EQ(i, las.size()) << "record " << (i - 293) / length << " differs";
  }
}

TEST(LazFile, DamagedContainersAreRefusedWithAReason) {
  const uint32_t length = 37;
  const std::vector<uint8_t> laz =
      compressed(lasFile(syntheticRecords(2500, length), length), 1000);
  const uint32_t offset = [&] {
    uint32_t v;
    std::memcpy(&v, laz.data() + 96, 4);
    return v;
  }();
  // The first 8 bytes at the points offset hold the position of the chunk table, which two of the
  // cases below damage.
  int64_t table;
  std::memcpy(&table, laz.data() + offset, 8);
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
    const char* says;
  };
  // Gives the low n bytes of v, lowest first on a little-endian machine: 60000 in 2 bytes is 0x60,
  // 0xEA. n must not exceed 8.
  const auto le = [](uint64_t v, int n) {
    std::vector<uint8_t> b(n);
    std::memcpy(b.data(), &v, n);
    return b;
  };
  // Setting the VLR count to 1 hides the laszip VLR, which follows the one from lasFile. That
  // second VLR starts at 227 + 54 + 10 = 291, and its length field is 20 bytes further on. In the
  // chunk table the version comes first and the number of chunks 4 bytes later. The last two cases
  // contradict the 2500 points and 37-byte records actually stored.
  const Case cases[] = {
      {"signature", 0, {'X'}, "LASF"},
      {"uncompressed", 104, {3}, "not compressed"},
      {"no laszip VLR", 100, le(1, 4), "no laszip VLR"},
      {"VLR past the points", 227 + 54 + 10 + 20, le(60000, 2), "runs past"},
      {"pointer beyond the file", offset, le(laz.size(), 8), "outside the file"},
      {"pointer before the chunks", offset, le(12, 8), "outside the file"},
      {"table of many chunks", static_cast<size_t>(table) + 4, le(4000000000u, 4),
       "more than the file can hold"},
      {"table version", static_cast<size_t>(table), le(1, 4), "version 1"},
      {"point count", 107, le(3001, 4), "header says 3001"},
      {"record length", 105, le(38, 2), "the header says 38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = laz;
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + static_cast<long>(c.at));
    FileHandle in = memoryFile(bad);
    LazLayout layout;
    std::string why;
    EXPECT_FALSE(readLazLayout(in.get(), bad.size(), layout, why));
    EXPECT_NE(why.find(c.says), std::string::npos) << why;
  }
}

TEST(ChunkDecoder, ATruncatedChunkIsReportedNotGuessed) {
  const uint32_t length = 37;
  const std::vector<uint8_t> records = syntheticRecords(500, length);
  LazVlr vlr;
  std::string why;
  ASSERT_TRUE(lazVlrForFormat(3, length, 2, 50000, vlr, why));
  std::vector<uint8_t> chunk;
  ChunkEncoder(vlr, length).encode(records.data(), 500, chunk);
  ChunkDecoder decoder(vlr, length);
  std::vector<uint8_t> out(records.size());
  // The whole chunk must decode first, so that the refusals below can only come from cutting it.
  ASSERT_TRUE(decoder.decode(chunk.data(), chunk.size(), 500, out.data(), why)) << why;
  EXPECT_EQ(out, records);
  // The same decoder, reused, on a chunk cut short (exactly that long).
  const std::vector<uint8_t> cut(chunk.begin(),
                                 chunk.begin() + static_cast<long>(chunk.size() / 2));
  EXPECT_FALSE(decoder.decode(cut.data(), cut.size(), 500, out.data(), why));
  EXPECT_NE(why.find("ends before"), std::string::npos) << why;
  // Ten bytes do not even hold one record of 37, so this fails earlier than the chunk cut in half.
  const std::vector<uint8_t> tiny(chunk.begin(), chunk.begin() + 10);
  EXPECT_FALSE(decoder.decode(tiny.data(), tiny.size(), 500, out.data(), why));
}

}  // namespace
}  // namespace laz
