/*
 * Checks that the linear unit is found in variable length records given as raw bytes, and in a LAS
 * file on disk. For the raw bytes, keys or text makes a body, addVlr puts a header before it, and
 * an unrelated record goes first, so the reader must pass one record to reach the one that
 * matters. An empty unit means that none was found.
 */
#include "las/linear_unit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A variable length record: its 54-byte header and body.
void addVlr(std::vector<unsigned char>& bytes, const char* user, uint16_t record,
            const std::vector<unsigned char>& body) {
  // Zeros pad the user name, which starts at byte 2; the record number goes to byte 18 and the
  // body's length to byte 20.
  std::vector<unsigned char> header(54, 0);
  std::memcpy(header.data() + 2, user, std::strlen(user));
  const auto length = static_cast<uint16_t>(body.size());
  std::memcpy(header.data() + 18, &record, 2);
  std::memcpy(header.data() + 20, &length, 2);
  bytes.insert(bytes.end(), header.begin(), header.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
}

std::vector<unsigned char> keys(const std::vector<uint16_t>& entries) {
  // Four words precede the keys, the last being their number. A key takes four words too, so four
  // entries announce one key.
  std::vector<uint16_t> words = {1, 1, 0, static_cast<uint16_t>(entries.size() / 4)};
  words.insert(words.end(), entries.begin(), entries.end());
  std::vector<unsigned char> out(words.size() * 2);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

std::vector<unsigned char> text(const std::string& s) { return {s.begin(), s.end()}; }

TEST(LinearUnit, ReadsTheUnitFromGeoKeysOrWkt) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    uint32_t vlrs;
    const char* unit;
  };
  std::vector<Case> cases;
  auto with = [](const char* user, uint16_t record, const std::vector<unsigned char>& body) {
    std::vector<unsigned char> b;
    addVlr(b, "other", 1, {1, 2, 3});
    addVlr(b, user, record, body);
    return b;
  };
  cases.push_back({"US survey feet", with("LASF_Projection", 34735, keys({3076, 0, 1, 9003})), 2,
                   "US survey ft"});
  // No unit key is present here, so metres must follow from the UTM zone's code.
  cases.push_back({"UTM zone", with("LASF_Projection", 34735, keys({3072, 0, 1, 32611})), 2, "m"});
  // A location other than 0 means that the entry does not hold the value itself, so its last word
  // must not be taken for a unit.
  cases.push_back(
      {"a unit held elsewhere", with("LASF_Projection", 34735, keys({3076, 34736, 1, 0})), 2, ""});
  cases.push_back(
      {"WKT in feet, degrees in its GEOGCS",
       with("LASF_Projection", 2112,
            text("PROJCS[\"x\",GEOGCS[\"y\",UNIT[\"degree\",0.01]],UNIT[\"foot\",0.3048]"
                 ",AXIS[\"E\",EAST]]")),
       2, "ft"});
  cases.push_back(
      {"another user's record", with("someone", 34735, keys({3076, 0, 1, 9001})), 2, ""});
  // Nine records are announced but the bytes hold two; reading has to stop at their end and keep
  // the unit already found.
  cases.push_back(
      {"a count past the bytes", with("LASF_Projection", 34735, keys({3076, 0, 1, 9001})), 9, "m"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(linearUnitOfRecords(c.bytes, c.vlrs), c.unit);
  }
}

TEST(LinearUnit, ReadsTheRealFileInUsSurveyFeet) {
  const std::filesystem::path file =
      std::filesystem::path(KELDARO_REALDATA_DIR) / "pdal_mvk-thin.las";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "not found: " << file;
  LasInput in = openLasInput(file.string(), "cannot open %s\n");
  EXPECT_EQ(linearUnitOf(in, file.string()), "US survey ft");
}

}  // namespace
