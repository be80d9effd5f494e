// The records of a LAZ file as its record source decodes them: reads of any
// size, starting anywhere a pass goes, give the decoded LAS's records,
// whether a read ends on a chunk's boundary, inside a chunk or spans many,
// and whether its chunks are decoded or copied from those a pass kept.
#include "las/laz_records.h"

#include <gtest/gtest.h>

#include "../../../real_data_skip.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "las/kept_chunks.h"
#include "las/las_input.h"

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

}  // namespace
