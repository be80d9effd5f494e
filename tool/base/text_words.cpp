#include "base/text_words.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <system_error>

namespace {
constexpr size_t kBufferSize = 1 << 20;

bool isSpace(char c) { return isWordSeparator(c); }
}  // namespace

WordReader::WordReader(std::FILE* f) : f_(f), buffer_(kBufferSize) {}

bool WordReader::refill() {
  if (failed_) return false;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), f_);
  pos_ = 0;
  if (end_ == 0 && std::ferror(f_)) failed_ = true;
  return end_ > 0;
}

bool WordReader::next(std::string& word) {
  std::string_view view;
  const bool found = next(view);
  word.assign(view);
  return found;
}

bool WordReader::refillAfter() {
  if (failed_) return false;
  const size_t kept = end_ - pos_;
  // A word as long as the buffer: make room for more of it.
  if (kept == buffer_.size()) buffer_.resize(2 * buffer_.size());
  std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(pos_),
            buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
  const size_t got = std::fread(buffer_.data() + kept, 1, buffer_.size() - kept, f_);
  pos_ = 0;
  end_ = kept + got;
  if (got == 0 && std::ferror(f_)) failed_ = true;
  return got > 0;
}

bool WordReader::next(std::string_view& word) {
  // Skip separators.
  for (;;) {
    if (pos_ == end_ && !refill()) return false;
    const char* const data = buffer_.data();
    const char* at = data + pos_;
    const char* const end = data + end_;
    while (at < end && isSpace(*at)) ++at;
    pos_ = static_cast<size_t>(at - data);
    if (at < end) break;
  }
  // The word ends at a separator or at the end of the file; one that runs
  // to the end of the buffer is moved to its front and read on.
  size_t length = 0;
  for (;;) {
    const char* const data = buffer_.data();
    const char* at = data + pos_ + length;
    const char* const end = data + end_;
    while (at < end && !isSpace(*at)) ++at;
    length = static_cast<size_t>(at - data) - pos_;
    if (at < end || !refillAfter()) {
      word = std::string_view(buffer_.data() + pos_, length);
      pos_ += length;
      return true;
    }
  }
}

double wordToDouble(std::string_view word) {
  bool whole = false;
  return wordToDouble(word, whole);
}

double wordToDouble(std::string_view word, bool& whole) {
  // A word that is a decimal number from end to end reads the same through
  // from_chars, which rounds correctly as strtod does and is many times
  // faster; anything else (a sign +, hexadecimal, trailing text, a value out
  // of range) goes to strtod.
  double value = 0;
  const char* const end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  whole = error == std::errc{} && stop == end;
  if (whole) return value;
  const std::string text(word);
  char* last = nullptr;
  value = std::strtod(text.c_str(), &last);
  whole = !text.empty() && last == text.c_str() + text.size();
  return value;
}

uint64_t lineOfWord(std::FILE* f, uint64_t wordIndex) {
  std::rewind(f);
  uint64_t line = 1;
  uint64_t words = 0;
  bool inWord = false;
  for (int c = std::getc(f); c != EOF; c = std::getc(f)) {
    const bool space = isSpace(static_cast<char>(c));
    if (!space && !inWord && words++ == wordIndex) return line;
    inWord = !space;
    if (c == '\n') ++line;
  }
  return 0;
}
