// Yes/no flag check and DEM file name check, with the exact order of the
// messages they and the checks they call print.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KELDARO_LiDAR.h"
#include "las_fixture.h"

namespace {

using keldaro_test::stdoutOf;
using keldaro_test::writeFile;

// Feeds flag letters to check_YN and file names to check_DEM, and holds both to their exact
// output. check_YN reports by return code, 0 or -1, while check_DEM returns normally for a usable
// name and ends the process otherwise, so its rejections run as death tests. The expected texts
// are put together from the strings below in the order the library prints them.
TEST(CheckYN, AcceptsOnlyTheFourWholeLetters) {
  for (const char* text : {"Y", "N", "y", "n"}) {
    SCOPED_TRACE(text);
    // 99 is neither of the two expected codes, so the comparison below passes only on a value the
    // call delivered.
    int16_t result = 99;
    EXPECT_EQ(stdoutOf([&] { result = check_YN(text); }), "");
    EXPECT_EQ(result, 0);
  }
  for (const char* text : {"yes", "YN", "x", "", "y ", " n", "Yes"}) {
    SCOPED_TRACE(text);
    int16_t result = 99;
    EXPECT_EQ(stdoutOf([&] { result = check_YN(text); }),
              "\nASCII Header Flag should be either Y (y) or N (n)\n");
    EXPECT_EQ(result, -1);
  }
}

// Comes last in the output, after both extension checks have printed their complaints.
const std::string kDemMessage =
    "\nDEM file extension should be either '.asc' (ASCII) or '.flt' (floating point binary)\n";
// Follows the line from file_access that names the header it could not open.
const std::string kHeaderMessage =
    "\nFloating point binary DEM files also require a ASCII header file ('.hdr')\n";

// Both extensions are tested whatever the first result, asc before flt, so even an accepted name
// prints one such line: dem.asc matches asc and still gets the complaint about flt.
std::string notExtension(const std::string& name, const char* extension) {
  return "\nFile extension of " + name + " is not ." + extension + "\n";
}

class CheckDEM : public keldaro_test::TempDirTest {};

TEST_F(CheckDEM, AcceptsAsciiGridsAndFloatGridsWithTheirHeader) {
  std::filesystem::create_directory("data");
  const std::string longBase = std::string(150, 'd');
  // Empty header files are enough, because only their presence is required and not their contents.
  for (const char* header : {"dem.hdr", "a.hdr", "data/tile1.hdr"}) writeFile(header, {});
  writeFile(longBase + ".hdr", {});

  struct Case {
    std::string name;
    std::string output;
  };
  const Case cases[] = {
      // Neither the grid itself nor an ASCII grid's existence is examined.
      {"dem.asc", notExtension("dem.asc", "flt")},
      {"missing.asc", notExtension("missing.asc", "flt")},
      {"dem.flt", notExtension("dem.flt", "asc")},
      {"a.flt", notExtension("a.flt", "asc")},
      {"data/tile1.flt", notExtension("data/tile1.flt", "asc")},
      {longBase + ".flt", notExtension(longBase + ".flt", "asc")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stdoutOf([&] { check_DEM(c.name.c_str()); }), c.output);
  }
}

TEST_F(CheckDEM, EndsTheProcessAfterItsOwnMessage) {
  // tile1.hdr beside the working directory does not serve data/tile1.flt.
  writeFile("tile1.hdr", {});
  // No header is written for this name, so the message must show all 150 letters of the base
  // followed by .hdr.
  const std::string longName = std::string(150, 'e') + ".flt";
  struct Case {
    std::string name;
    std::string output;
  };
  // A name that fails both extension checks gets its complaint twice. x.ab has four characters and
  // is too short, while demxasc is long enough but has an x where the dot belongs, fourth from the
  // end.
  const Case cases[] = {
      {"dem.flt", notExtension("dem.flt", "asc") +
                      "Unable to open file dem.hdr in file_access()\n" + kHeaderMessage},
      {"data/tile1.flt", notExtension("data/tile1.flt", "asc") +
                             "Unable to open file data/tile1.hdr in file_access()\n" +
                             kHeaderMessage},
      {longName, notExtension(longName, "asc") + "Unable to open file " + std::string(150, 'e') +
                     ".hdr in file_access()\n" + kHeaderMessage},
      {"dem.tif", notExtension("dem.tif", "asc") + notExtension("dem.tif", "flt") + kDemMessage},
      {"DEM.ASC", notExtension("DEM.ASC", "asc") + notExtension("DEM.ASC", "flt") + kDemMessage},
      {"dem.FLT", notExtension("dem.FLT", "asc") + notExtension("dem.FLT", "flt") + kDemMessage},
      {"x.ab", "\nFile name (x.ab) is too short\n\nFile name (x.ab) is too short\n" + kDemMessage},
      {"demxasc",
       "\nExtension of file demxasc should be preceeded by a dot (.)\n"
       "\nExtension of file demxasc should be preceeded by a dot (.)\n" +
           kDemMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXITS_PRINTING(check_DEM(c.name.c_str()), c.output);
  }
}

}  // namespace
