// Whitespace-separated words of a text file, of any length, read through a
// large buffer. Words are separated as by the "%s" conversion of scanf.
#ifndef VORDIX_TEXT_WORDS_H
#define VORDIX_TEXT_WORDS_H

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The separators of words, by byte value: as isspace in the C locale.
inline constexpr std::array<bool, 256> kWordSeparators = [] {
  std::array<bool, 256> table{};
  for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
  return table;
}();
inline bool isWordSeparator(char c) { return kWordSeparators[static_cast<unsigned char>(c)]; }

// True when name ends in end (lower case) in any case: "T.LAZ" ends in ".laz".
inline bool endsWithNoCase(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  for (size_t k = 0; k < end.size(); ++k) {
    const auto c = static_cast<unsigned char>(name[name.size() - end.size() + k]);
    if (std::tolower(c) != end[k]) return false;
  }
  return true;
}

class WordReader {
 public:
  explicit WordReader(std::FILE* f);
  // Reads the next word into word; false at the end of the file.
  bool next(std::string& word);
  // The same, as a view of the reader's buffer that stays valid until the
  // next call.
  bool next(std::string_view& word);
  // True when a read error (not the end of the file) stopped the reading.
  bool failed() const { return failed_; }

 private:
  bool refill();
  // Moves the bytes from pos_ on to the front and fills the rest.
  bool refillAfter();
  std::FILE* f_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool failed_ = false;
};

// Text to number as atof does: the longest leading part that reads as a
// number, 0 when there is none. Uses the C locale's decimal point.
double wordToDouble(std::string_view word);
// The same; whole tells whether the number took the word from end to end
// ("1.5" does, "1.5," and "X" do not).
double wordToDouble(std::string_view word, bool& whole);

// The line (from 1) on which the word of the given index (from 0) of the file
// stands, read from the file's start; 0 when the file holds fewer words.
uint64_t lineOfWord(std::FILE* f, uint64_t wordIndex);

#endif
