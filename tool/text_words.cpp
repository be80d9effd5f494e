/*
 * Splits a stream into words at white space, reading it through a fixed buffer so that file size
 * does not matter. next() walks the buffer and calls refill() whenever it runs out, which
 * overwrites the old bytes; a word is therefore copied out piece by piece.
 */
#include "text_words.h"

#include <cstdlib>

namespace {
constexpr size_t kBufferSize = 1 << 20;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

WordReader::WordReader(std::FILE* f) : f_(f), buffer_(kBufferSize) {}

bool WordReader::refill() {
  if (failed_) return false;
  end_ = std::fread(buffer_.data(), 1, buffer_.size(), f_);
  pos_ = 0;
  // A read error is remembered, so later calls return false without touching the stream again.
  if (end_ == 0 && std::ferror(f_)) failed_ = true;
  return end_ > 0;
}

bool WordReader::next(std::string& word) {
  word.clear();
  // Skip separators.
  for (;;) {
    if (pos_ == end_ && !refill()) return false;
    while (pos_ < end_ && isSpace(buffer_[pos_])) ++pos_;
    if (pos_ < end_) break;
  }
  // Collect the word, which may span buffer refills.
  for (;;) {
    const size_t start = pos_;
    while (pos_ < end_ && !isSpace(buffer_[pos_])) ++pos_;
    word.append(buffer_.data() + start, pos_ - start);
    // A separator or the end of the input ends the word, so a last word without a newline still
    // counts.
    if (pos_ < end_ || !refill()) return true;
  }
}

double wordToDouble(const std::string& word) { return std::strtod(word.c_str(), nullptr); }
