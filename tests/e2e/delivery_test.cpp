// End to end: a simulated survey delivered as blocks, flight strips or tiles, and LAS_Vordix
// pairing across the files of one survey (-across).
#include <gtest/gtest.h>

#include "../real_data_skip.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "json_schema.h"

namespace {

using e2e::quote;
using e2e::read_bytes;
using e2e::run_in;
using e2e::RunResult;
using e2e::simulate;
using e2e::value_after;
using Survey = e2e::SimulatedSurvey;
namespace fs = std::filesystem;

// Checks that the way a survey is cut into files changes neither its returns nor, with -across,
// the model the tool fits to them. The first test compares the simulator's blocks, strips and
// tiles record by record. The others run the tool on a reference delivery and on a cut one, pick
// the figures out of both reports (in one test also the JSON record and the HTML page) and compare
// them. The cut deliveries come from the simulator or, for a real tile, from cut_las. Each survey
// lives in a temporary folder of its own, so the tests share no files and can run in any order.
const std::string kTool = KELDARO_LAS_VORDIX;

// The point records of a simulated LAS 1.2 format-1 file, each its 28 bytes.
struct Records {
  // Whole records are kept as raw bytes, so comparing two of them covers every stored field, not
  // just those with an accessor below.
  std::vector<std::array<uint8_t, 28>> records;
  int32_t x(size_t k) const { return field<int32_t>(k, 0); }
  int32_t y(size_t k) const { return field<int32_t>(k, 4); }
  uint16_t source(size_t k) const { return field<uint16_t>(k, 18); }
  template <typename T>
  T field(size_t k, size_t at) const {
    // Copied out with memcpy because a field may start at an offset that does not suit the
    // alignment of its type. The caller keeps at + sizeof(T) within the 28 bytes; nothing here
    // checks it.
    T value;
    std::memcpy(&value, records[k].data() + at, sizeof value);
    return value;
  }
};

// Takes the place of the first record, the record length and the record count from the LAS header
// (bytes 96, 105 and 107) and copies the records in file order.
Records read_records(const fs::path& file) {
  const std::vector<uint8_t> bytes = read_bytes(file);
  const auto offset = e2e::get<uint32_t>(bytes, 96);
  const auto count = e2e::get<uint32_t>(bytes, 107);
  EXPECT_EQ(e2e::get<uint16_t>(bytes, 105), 28u) << file;
  EXPECT_EQ(bytes.size(), offset + size_t{count} * 28) << file;
  Records r;
  r.records.resize(count);
  // The two checks above are EXPECTs and do not stop the function, so the loop tests the end of
  // the buffer itself. Records that a short file lacks stay zero.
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
  // The order is that of the raw bytes, not of the coordinates. It only has to be the same however
  // the records were spread over files; duplicates are kept, so two equal lists hold the same
  // records equally often.
  std::sort(all.begin(), all.end());
  return all;
}

// Shared by the simulated surveys below; the fixed seed lets their layouts be compared. Two files
// of 60000 points make the 120000 records that the first test expects.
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
    // A block mixes flight lines, so the source of every record is collected, not just that of the
    // first.
    for (size_t k = 0; k < r.records.size(); ++k) block_lines.insert(r.source(k));
  }
  std::vector<uint16_t> strip_lines;
  for (const std::string& name : strips.las_names) {
    const Records r = read_records(strips.dir / name);
    // Has to come before the loop and the push_back, as source(0) needs a first record.
    ASSERT_FALSE(r.records.empty()) << name;
    for (size_t k = 0; k < r.records.size(); ++k) ASSERT_EQ(r.source(k), r.source(0)) << name;
    strip_lines.push_back(r.source(0));
  }
  EXPECT_TRUE(std::is_sorted(strip_lines.begin(), strip_lines.end()));
  EXPECT_EQ(std::set<uint16_t>(strip_lines.begin(), strip_lines.end()), block_lines);
  // The sets above would also be equal if two strips held the same line; equal sizes rule that
  // out.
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
    // North comes first because pairs compare by their first member: sorted corners then run south
    // to north, and west to east within a row.
    corners.emplace_back(north, east);
    const Records r = read_records(tiles.dir / name);
    std::set<uint16_t> lines;
    for (size_t k = 0; k < r.records.size(); ++k) {
      // Centimetres from the stored offsets (500000 m, 4000000 m).
      const long x = r.x(k) + 50000000L, y = r.y(k) + 400000000L;
      // Both sides are whole centimetres, so no rounding enters. A tile with east = 500040 takes x
      // from 50004000 up to but not including 50008000, a stored value of 4000 to 7999. The upper
      // edge is excluded, so a return on a shared edge belongs to the tile that starts there.
      ASSERT_TRUE(x >= east * 100 && x < (east + 40) * 100) << name << " " << x;
      ASSERT_TRUE(y >= north * 100 && y < (north + 40) * 100) << name << " " << y;
      lines.insert(r.source(k));
    }
    // The set holds a line once however many returns it has, so this counts tiles and not returns.
    for (const uint16_t line : lines) ++tiles_of_line[line];
    tiles_of_several_lines += lines.size() > 1;
  }
  EXPECT_TRUE(std::is_sorted(corners.begin(), corners.end()));
  // More than a quarter of the tiles must mix lines, and below each line must reach at least five
  // tiles. Without that the layout would hardly differ from strips.
  EXPECT_GT(tiles_of_several_lines, tiles.las_names.size() / 4);
  for (const auto& [line, count] : tiles_of_line) EXPECT_GE(count, 5) << "line " << line;
}

// ---- Pairs across files (-across) ----

// The report's figures: total pairs, the two variances, the exponent.
struct Figures {
  double pairs = 0, pre = 0, post = 0, exponent = 0;
};

Figures figures_of(const std::string& report) {
  // value_after reads the last line that holds the label, so earlier output with the same words
  // does not count. A label that is absent, or has no number after it, gives -1.
  return {value_after(report, "Total:").value_or(-1),
          value_after(report, "Pre-normalization within-pair intensity variance:").value_or(-1),
          value_after(report, "Post-normalization within-pair intensity variance:").value_or(-1),
          value_after(report, "Optimal Range Normalization Exponent:").value_or(-1)};
}

RunResult run_tool(const fs::path& dir, const std::string& arguments) {
  return run_in(dir, quote(kTool) + " " + arguments + " 2>/dev/null");
}

// Writes the records of a LAS 1.2 file into one file per key (its header with the counts and
// bounds of its records), listed in key order in list.txt.
template <typename Key>
void cut_las(const fs::path& source, const fs::path& dir, Key key_of) {
  const std::vector<uint8_t> bytes = read_bytes(source);
  const auto offset = e2e::get<uint32_t>(bytes, 96);
  const auto length = e2e::get<uint16_t>(bytes, 105);
  const auto count = e2e::get<uint32_t>(bytes, 107);
  // The map's key type is whatever key_of returns, so the same function cuts by line number or by
  // a pair of tile indices. The values point into bytes, which must therefore stay unchanged until
  // the last part is written.
  std::map<decltype(key_of(bytes.data())), std::vector<const uint8_t*>> parts;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* record = bytes.data() + offset + k * length;
    // Appending keeps the records of a part in the order of the source file.
    parts[key_of(record)].push_back(record);
  }
  const double scale[3] = {e2e::get<double>(bytes, 131), e2e::get<double>(bytes, 139),
                           e2e::get<double>(bytes, 147)};
  const double shift[3] = {e2e::get<double>(bytes, 155), e2e::get<double>(bytes, 163),
                           e2e::get<double>(bytes, 171)};
  std::string list;
  int number = 0;
  for (const auto& [key, records] : parts) {
    // Everything before the first record is copied, variable length records included, so the
    // offset to the points in the copied header stays right for each part.
    std::vector<uint8_t> out(bytes.begin(), bytes.begin() + offset);
    // These start values never reach a file: a part exists only because a record had its key, so
    // each bound is replaced at least once.
    int32_t low[3] = {INT32_MAX, INT32_MAX, INT32_MAX}, high[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    uint32_t by_return[5] = {};
    for (const uint8_t* record : records) {
      out.insert(out.end(), record, record + length);
      for (int axis = 0; axis < 3; ++axis) {
        int32_t raw;
        std::memcpy(&raw, record + 4 * axis, 4);
        low[axis] = std::min(low[axis], raw);
        high[axis] = std::max(high[axis], raw);
      }
      // The return number is the low three bits of byte 14, as in point formats 0 to 5. The LAS
      // 1.2 header counts returns 1 to 5 only, so a 0, 6 or 7 is copied but not counted by return.
      const unsigned r = record[14] & 7u;
      if (r >= 1 && r <= 5) ++by_return[r - 1];
    }
    e2e::put<uint32_t>(out, 107, static_cast<uint32_t>(records.size()));
    for (int r = 0; r < 5; ++r) e2e::put<uint32_t>(out, 111 + 4 * r, by_return[r]);
    for (int axis = 0; axis < 3; ++axis) {
      // The header stores the maximum before the minimum for each axis, 16 bytes per axis: x at
      // 179 and 187, y at 195 and 203, z at 211 and 219. Stored integers become coordinates by
      // scale and offset.
      e2e::put<double>(out, 179 + 16 * axis, high[axis] * scale[axis] + shift[axis]);
      e2e::put<double>(out, 187 + 16 * axis, low[axis] * scale[axis] + shift[axis]);
    }
    // Numbered from 1 in key order. The list keeps that order, which differs from sorting by name
    // once there is a part_10.
    const std::string name = "part_" + std::to_string(++number) + ".las";
    e2e::write_bytes(dir / name, out);
    list += name + "\n";
  }
  e2e::write_text(dir / "list.txt", list);
}

TEST(AcrossFiles, ARealTileCutIntoItsLinesOrIntoTilesGivesTheModelOfTheWholeTile) {
  const fs::path real = KELDARO_REALDATA_DIR;
  const fs::path las = real / "pdal_sample_c.las";
  const fs::path traj = real / "pdal_sample_c_traj_rebuilt.xyzt.txt";
  if (!fs::exists(las) || !fs::exists(traj)) KELDARO_SKIP_WITHOUT_REAL_DATA(real);
  const std::string arguments = "list.txt " + quote(traj.string()) + " 1 1 10 100000 -n";

  e2e::TempDir whole;
  fs::copy_file(las, whole / "sample_c.las");
  e2e::write_text(whole / "list.txt", "sample_c.las\n");
  const RunResult one = run_tool(whole.path(), arguments + " -gains");
  ASSERT_EQ(one.status, 0) << one.output;
  const Figures expected = figures_of(one.output);
  // Pins the reference itself; without it the comparisons below could agree on two equally wrong
  // runs.
  ASSERT_EQ(expected.pairs, 62362);

  const std::vector<uint8_t> header = read_bytes(las);
  const double scale_x = e2e::get<double>(header, 131), shift_x = e2e::get<double>(header, 155);
  const double scale_y = e2e::get<double>(header, 139), shift_y = e2e::get<double>(header, 163);
  const double max_x = e2e::get<double>(header, 179), min_x = e2e::get<double>(header, 187);
  const double max_y = e2e::get<double>(header, 195), min_y = e2e::get<double>(header, 203);
  const auto tile = [&](const uint8_t* record) {
    int32_t x, y;
    std::memcpy(&x, record, 4);
    std::memcpy(&y, record + 4, 4);
    // Splits a range into thirds numbered 0 to 2. With low 0 and high 90, 45 gives 1.5 and so 1,
    // while 90 itself gives 3, which min brings back to 2; otherwise the returns on the far edge
    // would form a fourth row or column.
    const auto third = [](double v, double low, double high) {
      return std::min(2, static_cast<int>((v - low) / (high - low) * 3));
    };
    // The row comes before the column, so the map in cut_las lists the tiles south to north, then
    // west to east.
    return std::pair{third(y * scale_y + shift_y, min_y, max_y),
                     third(x * scale_x + shift_x, min_x, max_x)};
  };
  const auto line = [](const uint8_t* record) {
    uint16_t source;
    std::memcpy(&source, record + 18, 2);
    return source;
  };
  for (const bool by_line : {true, false}) {
    SCOPED_TRACE(by_line ? "flight lines" : "3 x 3 tiles");
    e2e::TempDir cut;
    if (by_line) {
      cut_las(las, cut.path(), line);
    } else {
      cut_las(las, cut.path(), tile);
    }
    const RunResult r = run_tool(cut.path(), arguments + " -gains -across");
    ASSERT_EQ(r.status, 0) << r.output;
    const Figures got = figures_of(r.output);
    // Compared exactly: the cut must neither lose nor add a pair, and the printed figures must be
    // the same.
    EXPECT_EQ(got.pairs, expected.pairs);
    EXPECT_EQ(got.pre, expected.pre);
    EXPECT_EQ(got.post, expected.post);
    EXPECT_EQ(got.exponent, expected.exponent);
    // The two fallbacks differ on purpose of the check: if both reports lacked the line, -1
    // against 1 would still fail.
    EXPECT_NEAR(value_after(r.output, "  gain model:").value_or(-1),
                value_after(one.output, "  gain model:").value_or(1), 0.001);
    // Without -across each file pairs alone: the lines find nothing and the run stops as it
    // always has; the tiles lose the pairs that straddle their edges.
    const RunResult alone = run_in(cut.path(), quote(kTool) + " " + arguments);
    if (by_line) {
      EXPECT_EQ(alone.status, 255) << alone.output;
      EXPECT_NE(alone.output.find("Failed to open binary file tmp_RAI_part_1.dat for reading"),
                std::string::npos)
          << alone.output;
    } else {
      EXPECT_EQ(alone.status, 0) << alone.output;
      EXPECT_LT(figures_of(alone.output).pairs, expected.pairs);
    }
  }
}

// The simulated survey as blocks (without -across), strips and tiles (with it): the same
// pairs and model, on any number of threads.
TEST(AcrossFiles, StripsAndTilesOfASimulatedSurveyGiveTheModelOfItsBlocks) {
  Survey blocks, strips, tiles;
  ASSERT_NO_FATAL_FAILURE(simulate(blocks, std::string(kSurvey) + " --noise 0.05"));
  ASSERT_NO_FATAL_FAILURE(simulate(strips, std::string(kSurvey) + " --noise 0.05 --layout strips"));
  ASSERT_NO_FATAL_FAILURE(
      simulate(tiles, std::string(kSurvey) + " --noise 0.05 --layout tiles --tile 40"));
  const RunResult base = run_tool(blocks.dir.path(), blocks.arguments + " -n");
  ASSERT_EQ(base.status, 0) << base.output;
  const Figures expected = figures_of(base.output);
  // Makes sure that the comparisons below rest on a good number of pairs.
  ASSERT_GT(expected.pairs, 10000);
  // Blocks 800 m apart do not meet: -across finds nothing more and changes nothing.
  const RunResult blocks_across = run_tool(blocks.dir.path(), blocks.arguments + " -n -across");
  ASSERT_EQ(blocks_across.status, 0) << blocks_across.output;
  // Cuts the report before the elapsed time, which changes from run to run.
  const auto report = [](const std::string& text) { return text.substr(0, text.find("Elapsed")); };
  EXPECT_EQ(report(blocks_across.output), report(base.output));
  for (const Survey* survey : {&strips, &tiles}) {
    SCOPED_TRACE(survey == &strips ? "strips" : "tiles");
    ASSERT_NE(survey->arguments.find(" -across"), std::string::npos) << survey->arguments;
    std::string reports[2];
    for (const int threads : {1, 3}) {
      const RunResult r = run_in(
          survey->dir.path(), "LAS_VORDIX_THREADS=" + std::to_string(threads) + " " + quote(kTool) +
                                  " " + survey->arguments + " -n 2>/dev/null");
      ASSERT_EQ(r.status, 0) << r.output;
      const size_t from = r.output.find("Summary:");
      // Only the part from the summary to the elapsed time is kept, since what comes before may
      // depend on the files of the delivery.
      reports[threads == 1 ? 0 : 1] = r.output.substr(from, r.output.find("Elapsed") - from);
    }
    EXPECT_EQ(reports[0], reports[1]) << "one thread and three";
    const Figures got = figures_of(reports[0]);
    EXPECT_EQ(got.pairs, expected.pairs);
    // The pair count and the exponent must match exactly, while the two variances are allowed a
    // small difference.
    EXPECT_NEAR(got.pre, expected.pre, 0.0015);
    EXPECT_NEAR(got.post, expected.post, 0.0015);
    EXPECT_EQ(got.exponent, expected.exponent);
  }
  // Strips without -across: no strip pairs with itself, the run stops as specified.
  const std::string alone = strips.arguments.substr(0, strips.arguments.find(" -across"));
  const RunResult r = run_in(strips.dir.path(), quote(kTool) + " " + alone + " -n");
  EXPECT_EQ(r.status, 255) << r.output;
  EXPECT_NE(r.output.find("Failed to open binary file tmp_RAI_survey_line_"), std::string::npos)
      << r.output;
}

// A survey of 102 tiles of 18 m, each holding parts of several lines and no line of its own:
// the gain model gives every line one gain, that of the blocks' run; the -qc record and the
// QC page give every tile its pairs (together the survey's) and say that -across was given.
TEST(AcrossFiles, AHundredTilesGetTheGainModelOfTheirBlocksAndARecordOfEveryTile) {
  const std::string survey_options = std::string(kSurvey) + " --line-gains 1,0.6,1.4";
  Survey blocks, tiles;
  ASSERT_NO_FATAL_FAILURE(simulate(blocks, survey_options));
  ASSERT_NO_FATAL_FAILURE(simulate(tiles, survey_options + " --layout tiles --tile 18"));
  // Fixes the number of tiles, which the later checks on the record and the page are measured
  // against.
  ASSERT_EQ(tiles.las_names.size(), 102u);
  const RunResult base = run_tool(blocks.dir.path(), blocks.arguments + " -n -gains -qc qc.json");
  ASSERT_EQ(base.status, 0) << base.output;
  const RunResult r =
      run_tool(tiles.dir.path(), tiles.arguments + " -n -gains -qc qc.json -html page.html");
  ASSERT_EQ(r.status, 0) << r.output;

  const auto json = [](const fs::path& file) {
    return nlohmann::json::parse(e2e::read_text(file));
  };
  const nlohmann::json expected = json(blocks.dir / "qc.json");
  const nlohmann::json qc = json(tiles.dir / "qc.json");
  const fs::path source = KELDARO_SOURCE_DIR;
  EXPECT_EQ(e2e::SchemaValidator(json(source / "docs" / "qc.schema.json")).problems(qc),
            std::vector<std::string>{});
  EXPECT_EQ(qc["options"]["across"], true);
  // A run without -across leaves the key out of its record instead of writing false.
  EXPECT_FALSE(expected["options"].contains("across"));
  EXPECT_EQ(qc["pairs"], expected["pairs"]);
  EXPECT_EQ(qc["line_pairs"], expected["line_pairs"]);
  ASSERT_EQ(qc["line_gains"].size(), expected["line_gains"].size());
  for (const auto& [line, gain] : expected["line_gains"].items()) {
    EXPECT_NEAR(qc["line_gains"][line].get<double>(), gain.get<double>(), 1e-3) << line;
  }
  ASSERT_EQ(qc["files"].size(), tiles.las_names.size());
  double pairs = 0;
  for (size_t f = 0; f < tiles.las_names.size(); ++f) {
    // The record must list the files in the order of list.txt, not merely hold the same names.
    EXPECT_EQ(qc["files"][f]["name"], tiles.las_names[f]);
    pairs += qc["files"][f]["pairs"].get<double>();
  }
  // The sum shows that a pair whose two returns lie in different tiles is counted once: counting
  // it for both tiles would make the sum too large, for neither too small.
  EXPECT_EQ(pairs, qc["pairs"].get<double>());

  const std::string page = e2e::read_text(tiles.dir / "page.html");
  size_t sections = 0;
  // Each search resumes one character after the last match, so every opening tag is counted once.
  for (size_t at = page.find("<section class=\"file\""); at != std::string::npos;
       at = page.find("<section class=\"file\"", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, tiles.las_names.size());
}

}  // namespace
