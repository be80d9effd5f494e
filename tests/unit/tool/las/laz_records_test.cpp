// The records of a LAZ file as its record source decodes them: reads of any
// size, starting anywhere a pass goes, give the decoded LAS's records,
// whether a read ends on a chunk's boundary, inside a chunk or spans many,
// and whether its chunks are decoded or copied from those a pass kept.
#include "las/laz_records.h"

#include <gtest/gtest.h>

#include "../../../real_data_skip.h"

#include <algorithm>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "las/kept_chunks.h"
#include "las/las_input.h"
#include "las/laz_input.h"
#include "laz/laz_file.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LazRecords, ReadsOfAnySizeGiveTheDecodedRecords) {
  const fs::path dir = fs::path(KELDARO_REALDATA_DIR) / "laz";
  // 14,408 records in 15 chunks of 1,000 (the last of 408).
  const fs::path laz = dir / "pdal_sample_c_chunk1000.laz";
  const fs::path las = dir / "pdal_sample_c_chunk1000.decoded.las";
  if (!fs::exists(laz) || !fs::exists(las)) KELDARO_SKIP_WITHOUT_REAL_DATA(dir);
  const std::vector<unsigned char> decoded = fileBytes(las);
  // Each step twice: decoded on a fresh opening, then copied from the
  // chunks the first pass kept (kept_chunks.h).
  forgetKeptChunks();
  for (const uint32_t step : {1000u, 700u, 1u + 1000u, 2500u, 14408u, 999u}) {
    forgetKeptChunks();
    for (const char* pass : {"decoded", "kept"}) {
      SCOPED_TRACE(std::to_string(step) + " records a read, " + pass);
      LasInput in;
      ASSERT_EQ(tryOpenLasInput(laz.string(), "cannot open %s", in), "");
      ASSERT_TRUE(in.laz != nullptr);
      ASSERT_EQ(in.count, 14408u);
      const size_t offset = in.header.OffsetToData;
      ASSERT_EQ(decoded.size(), offset + size_t{in.count} * in.length);
      // The header the readers see is the decoded LAS's.
      EXPECT_TRUE(std::equal(decoded.begin(), decoded.begin() + static_cast<long>(offset),
                             in.laz->lasHead.begin()));
      std::vector<unsigned char> buffer;
      for (uint64_t first = 0; first < in.count; first += step) {
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(step, in.count - first));
        ASSERT_TRUE(in.records->read(first, n, buffer)) << in.records->failure();
        ASSERT_EQ(buffer.size(), size_t{n} * in.length);
        ASSERT_TRUE(std::equal(buffer.begin(), buffer.end(),
                               decoded.begin() + static_cast<long>(offset + first * in.length)))
            << "records from " << first;
      }
    }
  }
  forgetKeptChunks();
}

// A chunk of 300,000 copies of one record costs its coder a small fraction
// of a bit a record: far more records a byte than a surveyed chunk has, so
// opening the file decodes the chunk to prove its claim, and the claim holds,
// for the point-wise coder (format 1) and the layered one (format 6).
TEST(LazInput, AChunkThatTrulyHoldsFarMoreRecordsThanBytesOpens) {
  const fs::path dir = fs::path(KELDARO_REALDATA_DIR) / "laz";
  for (const char* fixture : {"pdal_sample_c_chunk1000.decoded.las", "pdal_test1_4.decoded.las"}) {
    SCOPED_TRACE(fixture);
    const fs::path las = dir / fixture;
    if (!fs::exists(las)) KELDARO_SKIP_WITHOUT_REAL_DATA(dir);
    std::vector<unsigned char> bytes = fileBytes(las);
    uint32_t offset = 0;
    uint16_t length = 0;
    std::memcpy(&offset, &bytes[96], 4);
    std::memcpy(&length, &bytes[105], 2);
    constexpr uint32_t kCopies = 300000;
    const std::vector<unsigned char> record(bytes.begin() + offset,
                                            bytes.begin() + offset + length);
    bytes.resize(offset);
    for (uint32_t i = 0; i < kCopies; ++i) bytes.insert(bytes.end(), record.begin(), record.end());
    // The count, all of them first returns: the legacy fields, or for LAS
    // 1.4 the 64-bit ones with the legacy ones 0.
    std::fill(bytes.begin() + 107, bytes.begin() + 131, 0);
    if (bytes[25] >= 4) {
      const uint64_t copies = kCopies;
      std::fill(bytes.begin() + 247, bytes.begin() + 375, 0);
      std::memcpy(&bytes[247], &copies, 8);
      std::memcpy(&bytes[255], &copies, 8);
    } else {
      std::memcpy(&bytes[107], &kCopies, 4);
      std::memcpy(&bytes[111], &kCopies, 4);
    }

    const fs::path work = fs::temp_directory_path() / ("laz_claim_" + std::to_string(::getpid()));
    fs::create_directories(work);
    const fs::path plain = work / "copies.las";
    const fs::path packed = work / "copies.laz";
    {
      std::ofstream(plain, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }
    std::string why;
    std::FILE* in = std::fopen(plain.c_str(), "rb");
    std::FILE* out = std::fopen(packed.c_str(), "wb");
    ASSERT_TRUE(in && out);
    const bool packedOk = laz::compressFile(in, bytes.size(), out, 0, 1, why);
    std::fclose(in);
    std::fclose(out);
    ASSERT_TRUE(packedOk) << why;

    forgetKeptChunks();
    {
      LasInput input;
      ASSERT_EQ(tryOpenLasInput(packed.string(), "cannot open %s", input), "");
      ASSERT_EQ(input.laz->chunks.size(), 1u);
      ASSERT_GT(uint64_t{kCopies}, input.laz->chunks[0].bytes * kPlausibleRecordsPerChunkByte)
          << "the chunk does not need its claim proved";
      std::vector<unsigned char> buffer;
      ASSERT_TRUE(input.records->read(0, kCopies, buffer)) << input.records->failure();
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + offset));
    }
    forgetKeptChunks();
    fs::remove_all(work);
  }
}

}  // namespace
