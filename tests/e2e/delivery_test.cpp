// End to end: a simulated survey delivered as blocks, flight strips or tiles, and LAS_Vordix
// pairing across the files of one survey (-across).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using e2e::quote;
using e2e::read_bytes;
using e2e::run_in;
using e2e::RunResult;
using e2e::simulate;
using e2e::value_after;
using Survey = e2e::SimulatedSurvey;
namespace fs = std::filesystem;

const std::string kTool = KELDARO_LAS_VORDIX;

// The point records of a simulated LAS 1.2 format-1 file, each its 28 bytes.
struct Records {
  std::vector<std::array<uint8_t, 28>> records;
  int32_t x(size_t k) const { return field<int32_t>(k, 0); }
  int32_t y(size_t k) const { return field<int32_t>(k, 4); }
  uint16_t source(size_t k) const { return field<uint16_t>(k, 18); }
  template <typename T>
  T field(size_t k, size_t at) const {
    T value;
    std::memcpy(&value, records[k].data() + at, sizeof value);
    return value;
  }
};

Records read_records(const fs::path& file) {
  const std::vector<uint8_t> bytes = read_bytes(file);
  const auto offset = e2e::get<uint32_t>(bytes, 96);
  const auto count = e2e::get<uint32_t>(bytes, 107);
  EXPECT_EQ(e2e::get<uint16_t>(bytes, 105), 28u) << file;
  EXPECT_EQ(bytes.size(), offset + size_t{count} * 28) << file;
  Records r;
  r.records.resize(count);
  for (size_t k = 0; k < count && offset + (k + 1) * 28 <= bytes.size(); ++k) {
    std::memcpy(r.records[k].data(), bytes.data() + offset + k * 28, 28);
  }
  return r;
}

// Every record of the survey, sorted.
std::vector<std::array<uint8_t, 28>> all_records(const Survey& survey) {
  std::vector<std::array<uint8_t, 28>> all;
  for (const std::string& name : survey.las_names) {
    const Records r = read_records(survey.dir / name);
    all.insert(all.end(), r.records.begin(), r.records.end());
  }
  std::sort(all.begin(), all.end());
  return all;
}

constexpr const char* kSurvey = "--files 2 --passes 4 --points 60000 --seed 5";

TEST(SurveyDelivery, StripsAndTilesHoldTheSameReturnsAsTheBlocks) {
  Survey blocks, strips, tiles;
  ASSERT_NO_FATAL_FAILURE(simulate(blocks, kSurvey));
  ASSERT_NO_FATAL_FAILURE(simulate(strips, std::string(kSurvey) + " --layout strips"));
  ASSERT_NO_FATAL_FAILURE(simulate(tiles, std::string(kSurvey) + " --layout tiles --tile 40"));
  ASSERT_EQ(blocks.las_names.size(), 2u);
  const auto expected = all_records(blocks);
  ASSERT_EQ(expected.size(), 120000u);
  EXPECT_TRUE(all_records(strips) == expected) << "strips";
  EXPECT_TRUE(all_records(tiles) == expected) << "tiles";
  for (const Survey* s : {&blocks, &strips, &tiles}) {
    EXPECT_TRUE(read_bytes(s->dir / "traj.txt") == read_bytes(blocks.dir / "traj.txt"));
  }

  // One flight line a strip, in flight order; every line of the blocks has its strip.
  std::set<uint16_t> block_lines;
  for (const std::string& name : blocks.las_names) {
    const Records r = read_records(blocks.dir / name);
    for (size_t k = 0; k < r.records.size(); ++k) block_lines.insert(r.source(k));
  }
  std::vector<uint16_t> strip_lines;
  for (const std::string& name : strips.las_names) {
    const Records r = read_records(strips.dir / name);
    ASSERT_FALSE(r.records.empty()) << name;
    for (size_t k = 0; k < r.records.size(); ++k) ASSERT_EQ(r.source(k), r.source(0)) << name;
    strip_lines.push_back(r.source(0));
  }
  EXPECT_TRUE(std::is_sorted(strip_lines.begin(), strip_lines.end()));
  EXPECT_EQ(std::set<uint16_t>(strip_lines.begin(), strip_lines.end()), block_lines);
  EXPECT_EQ(strip_lines.size(), block_lines.size());

  // A tile holds the returns of its 40 m square (its name gives the south-west corner in
  // metres), listed south to north, west to east; lines run through many tiles and a tile
  // holds parts of several lines.
  std::vector<std::pair<long, long>> corners;
  std::map<uint16_t, int> tiles_of_line;
  size_t tiles_of_several_lines = 0;
  for (const std::string& name : tiles.las_names) {
    long east = 0, north = 0;
    ASSERT_EQ(std::sscanf(name.c_str(), "survey_%ld_%ld.las", &east, &north), 2) << name;
    corners.emplace_back(north, east);
    const Records r = read_records(tiles.dir / name);
    std::set<uint16_t> lines;
    for (size_t k = 0; k < r.records.size(); ++k) {
      // Centimetres from the stored offsets (500000 m, 4000000 m).
      const long x = r.x(k) + 50000000L, y = r.y(k) + 400000000L;
      ASSERT_TRUE(x >= east * 100 && x < (east + 40) * 100) << name << " " << x;
      ASSERT_TRUE(y >= north * 100 && y < (north + 40) * 100) << name << " " << y;
      lines.insert(r.source(k));
    }
    for (const uint16_t line : lines) ++tiles_of_line[line];
    tiles_of_several_lines += lines.size() > 1;
  }
  EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end()));
  EXPECT_GT(tiles_of_several_lines, tiles.las_names.size() / 4);
  for (const auto& [line, count] : tiles_of_line) EXPECT_GE(count, 5) << "line " << line;
}

}  // namespace
