// Numeric argument check and the suite's banner.
#include <gtest/gtest.h>

#include <string>

#include "KELDARO_LiDAR.h"
#include "las_fixture.h"

namespace {

using keldaro_test::stdoutOf;

// Runs check_numeric_argument and credits from the library and compares what they print, character
// for character. Accepted arguments are tried in this process, where printing nothing is the sign
// of success; a rejected one ends the process, so it goes through EXPECT_EXITS_PRINTING. The
// banner is fixed only at its two ends, and the text between them is held to a line count.
TEST(CheckNumericArgument, AcceptsDigitsWithAtMostOneDotAndOneDash) {
  for (const char* arg : {"12", "0.5", ".5", "5.", "5-", "-5", "", "-.5", "0123456789"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(stdoutOf([&] { check_numeric_argument(arg); }), "");
  }
}

TEST(CheckNumericArgumentDeathTest, RejectsMalformedNumbers) {
  // A lone dot or dash is rejected although the empty string passes.
  for (const char* arg : {"1,5", "1e3", "+5", " 5", "5 ", "1.2.3", "--5", ".", "-", "5\n",
                          "\xC3\xA9", "-5-", "..5"}) {
    SCOPED_TRACE(arg);
    EXPECT_EXITS_PRINTING(check_numeric_argument(arg),
                          "\nInvalid argument value (" + std::string(arg) + ")\n");
  }
}

TEST(Credits, PrintsTheBannerInItsFixedFrame) {
  const std::string banner = stdoutOf([] { credits(); });
  const std::string head = "\nKELDARO LiDAR Utilities\n\n";
  const std::string tail =
      "\n\n** No warranty regarding script behavior is given or implied **"
      "\n** Acknowledging the author's efforts ensures script updates and availability **\n";
  // The subtraction below is unsigned, so a banner shorter than its two ends would wrap round to a
  // huge length.
  ASSERT_GT(banner.size(), head.size() + tail.size());
  EXPECT_EQ(banner.substr(0, head.size()), head);
  EXPECT_EQ(banner.substr(banner.size() - tail.size()), tail);
  // Between them: the developer, the organisation and its address, one line each.
  const std::string middle = banner.substr(head.size(), banner.size() - head.size() - tail.size());
  // Counting starts at one because two line breaks separate three lines; the break after the third
  // belongs to the tail.
  size_t lines = 1;
  for (size_t at = middle.find('\n'); at != std::string::npos; at = middle.find('\n', at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << middle;
  EXPECT_EQ(middle.find("\n\n"), std::string::npos) << middle;
}

}  // namespace
