/*
 * Checks that one table of option rows drives the summary, the synopsis, the manual page text and
 * the parsing of values. The text functions get spans of the rows, so a part of the table can be
 * described on its own. The parser calls the handler of the matching row, which here records
 * option and value joined.
 */
#include "base/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/man_page.h"

namespace {

// A sub-command with one choice of two, a flag-like value and a value shown
// otherwise than it is named.
const std::vector<OptionText> kOptions = {
    {.word = "-crs", .value = "CRS", .help = "a", .oneOfRequired = true},
    {.word = "-like", .value = "FILE", .help = "b", .oneOfRequired = true},
    {.word = "-rate", .value = "HZ", .help = "c\nd"},
    {.word = "-robust", .value = "WEIGHTS", .help = "e", .shown = "tukey|none"},
    {.word = "-n", .help = "f"},
};

TEST(OptionTable, SummarySynopsisAndShownFormsFollowTheRows) {
  EXPECT_EQ(optionSummary(kOptions), "-crs CRS, -like FILE, -rate HZ, -robust WEIGHTS and -n");
  EXPECT_EQ(optionSynopsis(kOptions), "(-crs CRS | -like FILE) [-rate HZ] [-robust WEIGHTS] [-n]");
  // Without the two required rows the parenthesised choice disappears and only bracketed options
  // remain.
  EXPECT_EQ(optionSynopsis(std::span(kOptions).subspan(2)), "[-rate HZ] [-robust WEIGHTS] [-n]");
  EXPECT_EQ(optionSummary(std::span(kOptions).first(1)), "-crs CRS");
  EXPECT_EQ(shownOption(kOptions[3]), "-robust tukey|none");
  EXPECT_EQ(shownOption(kOptions[4]), "-n");
}

struct Settings {
  std::vector<std::string> taken;
};
const ValueOptionRow<Settings> kRows[] = {
    {{.word = "-a", .value = "X"},
     [](Settings& s, const char* o, const char* v) { s.taken.push_back(std::string(o) + v); }},
    {{.word = "-b", .value = "Y"},
     [](Settings& s, const char* o, const char* v) { s.taken.push_back(std::string(o) + v); }},
};

TEST(OptionTable, ValueOptionsAreTakenInOrderAndStrayWordsEndTheRun) {
  // The value after an option is taken as it stands, even if it looks like an option: "-a", "-b"
  // gives "-a-b". The scan starts at 2, past "in" and "out".
  std::vector<std::string> words = {"in", "out", "-b", "1", "-a", "-b", "-b", "3"};
  std::vector<char*> args;
  for (std::string& w : words) args.push_back(w.data());
  Settings s;
  scanValueOptions(std::span<const ValueOptionRow<Settings>>(kRows), "cmd", 2,
                   static_cast<int>(args.size()), args.data(), s);
  EXPECT_EQ(s.taken, (std::vector<std::string>{"-b1", "-a-b", "-b3"}));
  // Starting at 1 meets the stray word "out"; the next call ends right after "-b", which then
  // lacks its value.
  EXPECT_EXIT(scanValueOptions(std::span<const ValueOptionRow<Settings>>(kRows), "cmd", 1, 3,
                               args.data(), s),
              testing::ExitedWithCode(255), "");
  EXPECT_EXIT(scanValueOptions(std::span<const ValueOptionRow<Settings>>(kRows), "cmd", 2, 3,
                               args.data(), s),
              testing::ExitedWithCode(255), "");
}

TEST(ManPage, RoffEscapesDashesBackslashesAndLeadingDots) {
  EXPECT_EQ(roffText("-a\\b\nc"), "\\-a\\eb c");
  // A dot or quote that opens a line would be read as a roff request; \& prints nothing but keeps
  // it from coming first.
  EXPECT_EQ(roffText(".x"), "\\&.x");
  EXPECT_EQ(roffText("'x"), "\\&'x");
  EXPECT_EQ(roffOptions(std::span(kOptions).subspan(3, 2)),
            ".TP\n\\fB\\-robust\\fR \\fItukey|none\\fR\ne\n.TP\n\\fB\\-n\\fR\nf\n");
}

}  // namespace
