// Numeric command-line argument check and the suite's banner.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KELDARO_LiDAR.h"

// Tallies dots and dashes in one pass over the characters; a plus sign, a space or an exponent
// such as "1e5" clears the flag.
KELDARO_API void check_numeric_argument(const char* str) {
  const size_t n = std::strlen(str);
  size_t dots = 0;
  size_t dashes = 0;
  bool valid = true;
  for (size_t k = 0; k < n; ++k) {
    const char c = str[k];
    if (c == '.') {
      ++dots;
    } else if (c == '-') {
      ++dashes;
    } else if (c < '0' || c > '9') {
      valid = false;
    }
  }
  if (valid && n > 0) {
    // "-1.5" passes with one dot and one dash, "1.2.3" fails on its second dot, and a lone "." or
    // "-" fails for want of a digit.
    valid = dots <= 1 && dashes <= 1 && !(n == 1 && (dots == 1 || dashes == 1));
  }
  if (!valid) {
    std::printf("\nInvalid argument value (%s)\n", str);
    // The shell sees this status as 255.
    std::exit(-1);
  }
}

KELDARO_API void credits(void) {
  std::printf("\nKELDARO LiDAR Utilities");
  std::printf("\n\nDeveloped and maintained by the KELDARO LiDAR engineering team");
  std::printf("\nKELDARO Geospatial Laboratory");
  std::printf("\n100 Survey Street, Suite 4, Northfield");
  std::printf("\n\n** No warranty regarding script behavior is given or implied **");
  std::printf(
      "\n** Acknowledging the author's efforts ensures script updates and availability **\n");
}
