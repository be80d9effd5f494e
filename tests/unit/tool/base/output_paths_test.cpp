/*
 * Tests the checks made on output paths before a run and the replacement of a file at its end, on
 * real files in a temporary working folder. Paths are first reduced to one resolved form; the
 * clash search builds on the idea that different spellings can mean one file, and the refusal
 * turns a clash into an error exit. The fixture makes the folder current, so the relative names in
 * the tests mean its files. The last test needs no folder and covers the one-line form of
 * messages.
 */
#include "base/output_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/console.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder that is the working folder while the object lives.
class InTemporaryFolder : public testing::Test {
 protected:
  void SetUp() override {
    // A writable string, because mkdtemp replaces the X letters in place with the name it created.
    std::string pattern = (fs::temp_directory_path() / "vordix_paths_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory("sub");
    std::ofstream("a.las") << "points";
    fs::create_symlink("a.las", "link.las");
  }
  void TearDown() override {
    // Leave the folder before deleting it, so that the next test does not start in a working
    // folder that is gone.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path previous_;
};

using ResolvedPath = InTemporaryFolder;

TEST_F(ResolvedPath, OneFileUnderEverySpelling) {
  const std::string a = resolvedPath("a.las");
  for (const std::string spelling : {"./a.las", "sub/../a.las", "link.las", "./sub/../link.las"}) {
    EXPECT_EQ(resolvedPath(spelling), a) << spelling;
  }
  EXPECT_EQ(resolvedPath((dir_ / "a.las").string()), a);
  // A file still to be written resolves through its folder.
  EXPECT_EQ(resolvedPath("sub/../new.json"), resolvedPath("new.json"));
  // The same name in another folder is another file.
  EXPECT_NE(resolvedPath("sub/new.json"), resolvedPath("new.json"));
}

using OutputPath = InTemporaryFolder;

TEST_F(OutputPath, AClashEndsTheRunNamingTheOptionAndTheFile) {
  const std::vector<RunFile> files = {{"list.txt", "the list file"},
                                      {"a.las", "the listed input a.las"}};
  // An exit test runs the call in a child process, so the exit with 255 does not end the test
  // program.
  EXPECT_EXIT(refuseClashingOutputPath("link.las", "-qc", files), testing::ExitedWithCode(255),
              "error: The file of -qc \\(link.las\\) is the listed input a.las of this run");
  EXPECT_EXIT(refuseClashingOutputPath("", "-html", files), testing::ExitedWithCode(255),
              "error: Option -html needs a file name");
  refuseClashingOutputPath("qc.json", "-qc", files);  // returns
}

TEST_F(OutputPath, AFileOfTheRunIsFoundUnderEverySpellingAndThroughLinks) {
  // A hard link has a path of its own that resolves to no other name, so only the identity of the
  // file on disk can reveal this clash.
  fs::create_hard_link("a.las", "hard.las");
  const std::vector<RunFile> files = {{"list.txt", "the list file"},
                                      {"a.las", "the listed input a.las"},
                                      {"a_NormI.las", "the output a_NormI.las"}};
  const struct {
    std::string path;
    std::string role;  // empty: no clash
  } cases[] = {
      {"a.las", "the listed input a.las"},
      {"./sub/../a.las", "the listed input a.las"},
      {(dir_ / "a.las").string(), "the listed input a.las"},
      {"link.las", "the listed input a.las"},
      {"hard.las", "the listed input a.las"},
      {"list.txt", "the list file"},  // not yet on disk: by its resolved path
      {"sub/../a_NormI.las", "the output a_NormI.las"},
      {"sub/a.las", ""},
      {"qc.html", ""},
  };
  for (const auto& c : cases) {
    const RunFile* clash = clashingRunFile(c.path, files);
    // No clash gives a null pointer, which is compared as the empty role.
    EXPECT_EQ(clash != nullptr ? clash->role : "", c.role) << c.path;
  }
}

TEST_F(OutputPath, WritabilityIsToldBeforeTheWork) {
  EXPECT_EQ(whyNotWritable("qc.json"), "");
  EXPECT_EQ(whyNotWritable("sub"), "sub is a folder");
  EXPECT_NE(whyNotWritable("missing/qc.json").find("its folder missing cannot be reached"),
            std::string::npos);
  // Here the parent exists but is a regular file, which is reported differently from a missing
  // one.
  EXPECT_EQ(whyNotWritable("a.las/qc.json"), "a.las is not a folder");
  // Folders that the writer creates are no obstacle.
  EXPECT_EQ(whyNotWritable("missing/deeper/tmp.dat", true), "");
}

TEST_F(OutputPath, AReplacedFileIsWholeAndNothingElseIsLeft) {
  std::ofstream("qc.json") << "old";
  // The result is 0 on success and otherwise an errno value, such as ENOENT for the missing folder
  // below.
  EXPECT_EQ(writeFileReplacing("qc.json", "new content"), 0);
  std::ifstream in("qc.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new content");
  EXPECT_EQ(writeFileReplacing("missing/qc.json", "x"), ENOENT);
  // A folder in the way: the rename fails, the temporary file goes.
  EXPECT_EQ(writeFileReplacing("sub", "x"), EISDIR);
  // Neither the successful write nor the failed ones may leave a file named after the target plus
  // a dot and a suffix.
  for (const auto& e : fs::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name.rfind("qc.json.", 0) != 0 && name.rfind("sub.", 0) != 0) << name;
  }
}

TEST(OneLine, KeepsTheWordsOnOneLineInPlainCharacters) {
  EXPECT_EQ(oneLine("\nInvalid argument value (x)\n"), "Invalid argument value (x)");
  // A run of line ends becomes one space, and those at the start or end vanish. A byte outside
  // plain ASCII is spelled out, so 0xB1 turns into the four characters \xB1.
  EXPECT_EQ(oneLine("Unable to open a\n\nFile a does NOT exist\n"),
            "Unable to open a File a does NOT exist");
  EXPECT_EQ(oneLine("format \xB1.\r"), "format \\xB1.");
}

}  // namespace
