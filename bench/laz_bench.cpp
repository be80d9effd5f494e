// LAZ chunk coding speed on one core: laz_bench FILE.las [CHUNK] encodes the
// file's records in chunks (default 50,000 points) and decodes them again,
// in memory, and prints returns per second for each direction (best of three).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "laz/chunk_codec.h"
#include "laz/laz_items.h"

namespace {
// Reads the steady clock, so a change of the system time during a round cannot distort the figure.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: laz_bench FILE.las [CHUNK]\n");
    return 2;
  }
  const uint32_t chunk = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 50000;
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  std::vector<uint8_t> file;
  uint8_t buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) file.insert(file.end(), buffer, buffer + n);
  std::fclose(f);
  uint32_t offset, count;
  uint16_t length;
  // Header fields are copied by byte offset: the start of the records at 96, the record length at
  // 105 and the legacy count at 107. memcpy is needed because 105 and 107 are not aligned, and the
  // host must be little-endian like the format.
  std::memcpy(&offset, file.data() + 96, 4);
  std::memcpy(&length, file.data() + 105, 2);
  std::memcpy(&count, file.data() + 107, 4);
  // LAS 1.4 files of formats 6-10 may leave the legacy count 0: take the 64-bit one.
  if (file[25] >= 4 && file.size() >= 255) {
    uint64_t count64;
    std::memcpy(&count64, file.data() + 247, 8);
    // A count beyond 32 bits leaves the legacy value in place.
    if (count64 <= UINT32_MAX) count = static_cast<uint32_t>(count64);
  }
  laz::LazVlr vlr;
  std::string why;
  if (!laz::lazVlrForFormat(file[104], length, file[25], chunk, vlr, why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const uint8_t* records = file.data() + offset;
  std::vector<std::vector<uint8_t>> chunks;
  // Larger than a real round's time, so the first round replaces both.
  double encodeBest = 1e30, decodeBest = 1e30;
  for (int round = 0; round < 3; ++round) {
    chunks.clear();
    laz::ChunkEncoder encoder(vlr, length);
    auto start = std::chrono::steady_clock::now();
    // With 120,000 points and chunks of 50,000, first takes 0, 50,000 and 100,000, and the last
    // chunk holds 20,000. The 64-bit index keeps the step past the last point from wrapping.
    for (uint64_t first = 0; first < count; first += chunk) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, count - first));
      chunks.emplace_back();
      encoder.encode(records + first * length, n, chunks.back());
    }
    encodeBest = std::min(encodeBest, seconds(start));
    laz::ChunkDecoder decoder(vlr, length);
    // Allocated before the clock restarts and reused; sized for a full chunk, so a shorter last
    // one fits too.
    std::vector<uint8_t> out(size_t{chunk} * length);
    start = std::chrono::steady_clock::now();
    uint64_t first = 0;
    for (const std::vector<uint8_t>& c : chunks) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(chunk, count - first));
      // The byte comparison lies inside the timed span, so the decode rate includes it.
      if (!decoder.decode(c.data(), c.size(), n, out.data(), why) ||
          std::memcmp(out.data(), records + first * length, size_t{n} * length) != 0) {
        std::fprintf(stderr, "chunk at point %llu does not round-trip: %s\n",
                     static_cast<unsigned long long>(first), why.c_str());
        return 1;
      }
      first += n;
    }
    decodeBest = std::min(decodeBest, seconds(start));
  }
  // Sums the last round's chunks alone, since each round clears them; no file header or chunk
  // table is counted.
  size_t bytes = 0;
  for (const auto& c : chunks) bytes += c.size();
  std::printf("%u returns of %u bytes, format %u, chunks of %u: %.1f%% of the records' size\n", count,
              length, file[104], chunk, 100.0 * bytes / (double(count) * length));
  std::printf("encode %.2f M returns/s (%.3f s), decode %.2f M returns/s (%.3f s)\n",
              count / encodeBest / 1e6, encodeBest, count / decodeBest / 1e6, decodeBest);
  return 0;
}
