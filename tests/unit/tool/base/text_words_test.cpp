/*
 * Holds wordToDouble to the bits strtod gives, and WordReader to a generated text whose words are
 * known beforehand. The number test takes a hand-picked list, then random words from a fixed seed,
 * so that a failing word comes up again on the next run. The reader test reads its text once into
 * views and once into strings, each time through a fresh temporary file.
 */
#include "base/text_words.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Comparing by bits tells -0 from 0, which == takes as equal; memcpy gets at them within the
// aliasing rules.
uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Every word reads as strtod reads it, to the bit: decimal numbers of every
// form, and the words only strtod takes or takes in part.
TEST(WordToDouble, ReadsAsStrtodDoes) {
  // Among these are exact ties: 9007199254740993 is 2^53 + 1, halfway between two doubles, and
  // rounds to the even 9007199254740992. 1.8e308 overflows to infinity, and 2e-324, under half the
  // smallest subnormal, becomes 0.
  const char* const words[] = {"0",
                               "-0",
                               "1",
                               "+1",
                               "-1.5",
                               "0.1",
                               "333929.020000",
                               "501516.607",
                               "4000942.429",
                               "1e308",
                               "1.8e308",
                               "-1e400",
                               "4.9e-324",
                               "2e-324",
                               "1e-400",
                               "2.2250738585072011e-308",
                               "9007199254740993",
                               "0.30000000000000004441",
                               "123456789012345678901234567890",
                               "1.00000000000000011102230246251565404236316680908203125",
                               ".5",
                               "5.",
                               "1e",
                               "1e+",
                               "--1",
                               "1.2.3",
                               "12abc",
                               "abc",
                               "",
                               ".",
                               "0x1p-3",
                               "0X1A",
                               "inf",
                               "-Infinity",
                               "nan",
                               "1,5",
                               "1d3",
                               "+.5e-2"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    const double expected = std::strtod(word, nullptr);
    const double got = wordToDouble(word);
    // Only a NaN differs from itself; its bits stay uncompared, since a NaN has many patterns.
    if (expected != expected) {
      EXPECT_NE(got, got);
    } else {
      EXPECT_EQ(bitsOf(got), bitsOf(expected));
    }
  }
  // Random decimal words of up to 25 digits around the point, with and
  // without exponents.
  std::mt19937_64 rng(11);
  for (int n = 0; n < 200000; ++n) {
    std::string word = rng() % 2 ? "-" : "";
    const int digits = 1 + static_cast<int>(rng() % 25);
    // A point equal to digits is never met by the loop, so the word has none; at 0 the word begins
    // with it.
    const int point = static_cast<int>(rng() % (digits + 1));
    for (int d = 0; d < digits; ++d) {
      if (d == point) word += '.';
      word += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 3 == 0) {
      word += 'e';
      // Exponents run from -330 to 309, past both ends of a double's range.
      word += std::to_string(static_cast<int>(rng() % 640) - 330);
    }
    ASSERT_EQ(bitsOf(wordToDouble(word)), bitsOf(std::strtod(word.c_str(), nullptr))) << word;
  }
}

}  // namespace

namespace {

// Words that cross the reader's 1 MiB buffer, one longer than the buffer,
// separators of every kind: counted, and read as views and as strings, alike.
TEST(WordReader, ViewsCountsAndStringsAgreeAcrossBufferEnds) {
  std::string text;
  std::vector<std::string> expected;
  std::mt19937_64 rng(5);
  const char separators[] = {' ', '\t', '\n', '\v', '\f', '\r'};
  while (text.size() < (size_t{5} << 20)) {
    // The 3 MiB word follows 100000 short ones, which take at most 2.6 MB with their separators,
    // so the loop is sure to reach it before 5 MiB.
    const size_t length = expected.size() == 100000 ? (size_t{3} << 20) : 1 + rng() % 23;
    std::string word(length, 'a');
    // The characters run from '!' to 'z', with no separator among them, so no word is split.
    for (char& c : word) c = static_cast<char>('!' + rng() % 90);
    expected.push_back(word);
    text += word;
    for (uint64_t k = 1 + rng() % 3; k > 0; --k) text += separators[rng() % 6];
  }
  auto open = [&] {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    // A stream just written must be repositioned before it is read.
    std::rewind(f);
    return f;
  };
  std::FILE* f = open();
  WordReader views(f);
  std::string_view view;
  size_t n = 0;
  while (views.next(view)) {
    ASSERT_LT(n, expected.size());
    ASSERT_EQ(view, expected[n]) << "word " << n;
    ++n;
  }
  EXPECT_EQ(n, expected.size());
  std::fclose(f);
  f = open();
  WordReader strings(f);
  std::string word;
  n = 0;
  while (strings.next(word)) ASSERT_EQ(word, expected[n++]);
  EXPECT_EQ(n, expected.size());
  std::fclose(f);
}

}  // namespace
