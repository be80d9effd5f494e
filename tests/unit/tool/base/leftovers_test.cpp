/*
 * Pins which files beside an output count as abandoned partial copies and may be deleted. One test
 * checks the name rule alone, on plain strings. The other fills a real folder, holds one matching
 * file, runs the removal and compares both the returned paths and what is left on disk. The hold
 * must be taken before the removal runs, and its descriptor stays open until the checks are done.
 */
#include "base/leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(Leftovers, OnlyTheNamesOfPartialCopiesAreRecognised) {
  struct Case {
    const char* entry;
    bool partial;
  };
  const Case cases[] = {
      {"a_NormI.las.partial.Ab3xY9", true},
      {"a_NormI.las.partial.Ab3xY", false},    // five letters
      {"a_NormI.las.partial.Ab3xY9z", false},  // seven
      {"a_NormI.las.partial.Ab-xY9", false},   // not a letter or digit
      {"b_NormI.las.partial.Ab3xY9", false},   // another output's
      {"xa_NormI.las.partial.Ab3xY9", false},  // a longer name
      {"a_NormI.las.Ab3xY9", false},           // no .partial
      {"a_NormI.las", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPartialOf(c.entry, "a_NormI.las"), c.partial) << c.entry;
  }
}

// Only partial copies that no process holds go: one being written (held
// here through another open file) and anything else stay.
TEST(Leftovers, RemovesThePartialCopiesNobodyHolds) {
  std::string pattern = (fs::temp_directory_path() / "vordix_leftovers_XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const std::string output = (dir / "a_NormI.las").string();
  // Only dead01 should go: alive1 is held, "mine" has four letters instead of six, and dead02
  // belongs to another output.
  for (const char* name :
       {"a_NormI.las.partial.dead01", "a_NormI.las.partial.alive1", "a_NormI.las.partial.mine",
        "b_NormI.las.partial.dead02", "a_NormI.las"}) {
    std::ofstream(dir / name) << "LASF";
  }
  // Its name passes the rule, six letters included, so only being a folder keeps it.
  fs::create_directory(dir / "a_NormI.las.partial.folder");
  const int held = ::open((dir / "a_NormI.las.partial.alive1").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(holdWhileWriting(held));

  const std::vector<std::string> removed = removeLeftoversOf(output);
  EXPECT_EQ(removed, std::vector<std::string>{(dir / "a_NormI.las.partial.dead01").string()});
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  // A folder is listed in no particular order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "a_NormI.las", "a_NormI.las.partial.alive1", "a_NormI.las.partial.folder",
                      "a_NormI.las.partial.mine", "b_NormI.las.partial.dead02"}));
  ::close(held);
  fs::remove_all(dir);
}

}  // namespace
