// LAS file validation: type codes by version and point format, and the exact
// messages of every rejection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KELDARO_LiDAR.h"
#include "las_fixture.h"

namespace {

using keldaro_test::Bytes;
using keldaro_test::lasFile;
using keldaro_test::lasHeader;
using keldaro_test::LasSpec;
using keldaro_test::stdoutOf;
using keldaro_test::writeFile;

// Checks the validation of LAS files and the helpers for file extensions, messages and file access
// by return code and exact output. check_las reports through its result without ending the
// process: 1 to 8 for a known pair of version and format, 0 for a format its version does not
// define, -1 for a rejection. The tests therefore run in-process, mostly by writing f.las and
// calling check, which leaves the output in printed.
class CheckLas : public keldaro_test::TempDirTest {
 protected:
  // check_las on name, returning its code and recording what it printed.
  int16_t check(const std::string& name) {
    int16_t code = 99;
    printed = stdoutOf([&] { code = check_las(name.c_str()); });
    return code;
  }
  // Replaced by each call of check, so it has to be compared before the next one.
  std::string printed;
};

TEST_F(CheckLas, ClassifiesEveryVersionAndFormatSilently) {
  struct Case {
    uint8_t minor, format;
    uint16_t length;
    int16_t code;
  };
  // Codes count through the versions in order, two formats each for 1.0 and 1.1, then four for
  // 1.2. Version 1.2 with format 3 is thus 2 + 2 + 4 = 8.
  const Case cases[] = {
      {0, 0, 20, 1},
      {0, 1, 28, 2},
      {1, 0, 20, 3},
      {1, 1, 28, 4},
      {2, 0, 20, 5},
      {2, 1, 28, 6},
      {2, 2, 26, 7},
      {2, 3, 34, 8},
      // Formats 2 and 3 do not exist before 1.2; their record length is not examined.
      {0, 2, 26, 0},
      {0, 3, 34, 0},
      {1, 2, 0, 0},
      {1, 3, 999, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "1." << int{c.minor} << " format " << int{c.format});
    LasSpec s;
    s.versionMinor = c.minor;
    s.format = c.format;
    s.recordLength = c.length;
    writeFile("f.las", lasFile(s, {{1, 2, 3}}));
    EXPECT_EQ(check("f.las"), c.code);
    EXPECT_EQ(printed, "");
  }
}

TEST_F(CheckLas, RejectsWithTheReasonPrinted) {
  // Starts from a valid version 1.2, format 1, length 28 header, so each edit breaks just the rule
  // its row names. The files hold no points, as the header alone decides.
  auto withSpec = [](auto edit) {
    LasSpec s;
    edit(s);
    return lasFile(s, {});
  };
  Bytes badSignature = lasHeader(LasSpec{});
  badSignature[3] = 'f';
  Bytes shortOldVersion = lasHeader(LasSpec{});
  // Byte 24 is the major version. Cut to 30 bytes, the file still has its version but not its
  // point format, so the version message shows that the check stops before it needs the later
  // fields.
  shortOldVersion[24] = 2;
  shortOldVersion.resize(30);
  Bytes shortHeader = lasHeader(LasSpec{});
  // The record length occupies bytes 105 and 106, so a file of 106 bytes lacks its second half.
  shortHeader.resize(106);

  struct Case {
    const char* what;
    Bytes bytes;
    const char* output;
  };
  // The minor version is printed only when the major is 1; otherwise an x stands in its place. The
  // major appears as a single character, so 10 comes out as the colon, which follows 9 in ASCII.
  const Case cases[] = {
      {"signature", badSignature, "\nf.las is not a valid .las file\n\n"},
      {"version 1.3", withSpec([](LasSpec& s) { s.versionMinor = 3; }),
       "\nCannot handle las files of version 1.3\n"},
      {"version 2.0", withSpec([](LasSpec& s) {
         s.versionMajor = 2;
         s.versionMinor = 0;
       }),
       "\nCannot handle las files of version 2.x\n"},
      {"major byte 10", withSpec([](LasSpec& s) { s.versionMajor = 10; }),
       "\nCannot handle las files of version :.x\n"},
      {"format 4", withSpec([](LasSpec& s) { s.format = 4; }),
       "\nPointDataFormatID in f.las is 4. Only 0, 1, 2, or 3 is accepted\n"},
      {"length 30 for format 1", withSpec([](LasSpec& s) { s.recordLength = 30; }),
       "\nData format of f.las (1) is incompatible with Length of Data Record (30)\n"},
      {"length 28 for format 3", withSpec([](LasSpec& s) { s.format = 3; }),
       "\nData format of f.las (3) is incompatible with Length of Data Record (28)\n"},
      // Each check reads only the bytes it needs, in the documented order.
      {"short file of a wrong version", shortOldVersion,
       "\nCannot handle las files of version 2.x\n"},
      {"ends before the record length", shortHeader,
       "\nFile f.las ends before its LAS header is complete\n"},
      {"ends inside the signature", Bytes{'L', 'A'},
       "\nFile f.las ends before its LAS header is complete\n"},
      {"empty", Bytes{}, "\nFile f.las ends before its LAS header is complete\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("f.las", c.bytes);
    EXPECT_EQ(check("f.las"), -1);
    EXPECT_EQ(printed, c.output);
  }
}

TEST_F(CheckLas, ChecksTheNameBeforeTheContents) {
  // The contents would pass, so a rejection below can only come from the name.
  const Bytes valid = lasFile(LasSpec{}, {{1, 2, 3}});
  struct Case {
    const char* name;
    const char* output;
  };
  // Length is tested first, then the dot, then the extension. f_las has five characters and fails
  // on the dot, which must be fourth from the end; in f.lasx that place holds the l.
  const Case cases[] = {
      {".las", "\nFile name (.las) is too short\n"},
      {"f.LAS", "\nFile extension of f.LAS is not .las\n"},
      // "preceeded" as the library has always spelt it: scripts match it.
      {"f_las", "\nExtension of file f_las should be preceeded by a dot (.)\n"},
      {"f.lasx", "\nExtension of file f.lasx should be preceeded by a dot (.)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(c.name, valid);
    EXPECT_EQ(check(c.name), -1);
    EXPECT_EQ(printed, c.output);
  }
  writeFile("a.las", valid);
  // 6 is the code of version 1.2 with format 1, the defaults of LasSpec.
  EXPECT_EQ(check("a.las"), 6) << "five characters are long enough";
  EXPECT_EQ(printed, "");
}

TEST_F(CheckLas, MissingFilePrintsBothMessagesInOrder) {
  // The first line comes from file_access, and the second has the wording of error_msg for code 1.
  EXPECT_EQ(check("none.las"), -1);
  EXPECT_EQ(printed,
            "Unable to open file none.las in file_access()\n\nFile none.las does NOT exist\n");
}

TEST_F(CheckLas, RejectsADirectory) {
  // The name is well formed and the path exists, so only the kind of the file can give it away.
  std::filesystem::create_directory("d.las");
  EXPECT_EQ(check("d.las"), -1);
  EXPECT_EQ(printed, "\nd.las is a directory, not a LAS file\n");
}

TEST(CheckFileExtension, ComparesTheLastThreeCharactersExactly) {
  struct Case {
    const char* name;
    const char* extension;
    int16_t result;
    const char* output;
  };
  // The extension is given without its dot and must equal the last three characters as a whole, so
  // both as and ascii fail against a.asc. A dot in a directory name does no harm. None of these
  // files is created, since only the name is examined.
  const Case cases[] = {
      {"a.asc", "asc", 0, ""},
      {"dir.x/b.flt", "flt", 0, ""},
      {"a.asc", "as", -1, "\nFile extension of a.asc is not .as\n"},
      {"a.asc", "ascii", -1, "\nFile extension of a.asc is not .ascii\n"},
      {"a.Asc", "asc", -1, "\nFile extension of a.Asc is not .asc\n"},
      {"", "las", -1, "\nFile name () is too short\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int16_t result = 99;
    EXPECT_EQ(stdoutOf([&] { result = check_file_extension(c.name, c.extension); }), c.output);
    EXPECT_EQ(result, c.result);
  }
}

TEST(ErrorMsg, PrintsTheMessageOfItsCode) {
  EXPECT_EQ(stdoutOf([] { error_msg(1, "x.las"); }), "\nFile x.las does NOT exist\n");
  EXPECT_EQ(stdoutOf([] { error_msg(2, "x.las"); }), "\nFile x.las already exists\n");
  EXPECT_EQ(stdoutOf([] { error_msg(3, "x.las"); }),
            "\nSame file name (x.las) has been specified twice\n");
  // Codes outside 1 to 3 print nothing at all instead of a general message.
  for (const int code : {0, 4, -1}) EXPECT_EQ(stdoutOf([&] { error_msg(code, "x.las"); }), "");
}

class FileAccess : public keldaro_test::TempDirTest {};

TEST_F(FileAccess, TellsWhetherAFileCanBeOpenedForReading) {
  writeFile("here.txt", Bytes{'x'});
  int16_t result = 99;
  EXPECT_EQ(stdoutOf([&] { result = file_access("here.txt"); }), "");
  EXPECT_EQ(result, 0);
  // result still holds 0 from the first call, so the -1 expected below has to come from this one.
  EXPECT_EQ(stdoutOf([&] { result = file_access("absent.txt"); }),
            "Unable to open file absent.txt in file_access()\n");
  EXPECT_EQ(result, -1);
}

}  // namespace
