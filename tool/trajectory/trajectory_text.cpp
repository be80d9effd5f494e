#include "trajectory/trajectory_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string_view>

#include "base/parallel.h"
#include "base/text_words.h"

namespace {

// Below this many bytes a chunk's two parts are read one after the other.
constexpr size_t kMinParallelBytes = size_t{1} << 20;
// Parts of a chunk read apart: about this many bytes, at most kMaxParts.
constexpr size_t kPartBytes = size_t{1} << 18;
constexpr size_t kMaxParts = 16;

constexpr uint8_t kNotWhole = 1;
constexpr uint8_t kComma = 2;
constexpr uint8_t kNotFinite = 4;

// The words of one part of a chunk.
struct PartWords {
  std::vector<double> values;
  std::vector<uint8_t> flags;
  // The first flagged word of each kind: its index in the part and its text.
  size_t firstNotWhole = SIZE_MAX;
  std::string firstNotWholeText;
  size_t firstNotFinite = SIZE_MAX;
  std::string firstNotFiniteText;

  void read(const char* at, const char* end) {
    values.clear();
    flags.clear();
    firstNotWhole = firstNotFinite = SIZE_MAX;
    for (;;) {
      while (at < end && isWordSeparator(*at)) ++at;
      if (at == end) return;
      const char* const start = at;
      while (at < end && !isWordSeparator(*at)) ++at;
      const std::string_view word(start, static_cast<size_t>(at - start));
      bool whole = true;
      const double value = wordToDouble(word, whole);
      uint8_t flag = 0;
      if (!whole) {
        flag |= kNotWhole;
        if (word.find(',') != std::string_view::npos) flag |= kComma;
        if (firstNotWhole == SIZE_MAX) {
          firstNotWhole = values.size();
          firstNotWholeText = word;
        }
      }
      if (!std::isfinite(value)) {
        flag |= kNotFinite;
        if (firstNotFinite == SIZE_MAX) {
          firstNotFinite = values.size();
          firstNotFiniteText = word;
        }
      }
      values.push_back(value);
      flags.push_back(flag);
    }
  }
};

// Joins the parts' words in file order into records.
class RecordJoin {
 public:
  RecordJoin(TrajectoryText& text, uint64_t maxRecords) : text_(text), maxRecords_(maxRecords) {}

  // False once more than maxRecords records are complete.
  bool add(const PartWords& part) {
    for (size_t k = 0; k < part.values.size(); ++k) {
      const uint8_t flag = part.flags[k];
      if ((flag & kNotWhole) != 0) {
        if (notWhole_++ == 0) {
          text_.firstNotNumber = words_;
          text_.firstNotNumberText = part.firstNotWholeText;
        }
        commaWords_ += (flag & kComma) != 0;
      }
      if ((flag & kNotFinite) != 0 && !text_.notFinite) {
        text_.notFinite = true;
        text_.firstNotFinite = words_;
        text_.firstNotFiniteText = part.firstNotFiniteText;
      }
      pendingFlags_[pending_] = flag;
      pendingValues_[pending_++] = part.values[k];
      ++words_;
      if (pending_ == 4) {
        if (text_.records.size() == maxRecords_) {
          text_.tooMany = true;
          return false;
        }
        text_.records.push_back(
            {pendingValues_[0], pendingValues_[1], pendingValues_[2], pendingValues_[3]});
        pending_ = 0;
      }
    }
    return true;
  }

  // The words of the incomplete last record are not counted.
  void finish() {
    const uint64_t counted = words_ - pending_;
    for (size_t k = 0; k < pending_; ++k) {
      if ((pendingFlags_[k] & kNotWhole) != 0) {
        --notWhole_;
        commaWords_ -= (pendingFlags_[k] & kComma) != 0;
      }
    }
    text_.notNumbers = notWhole_;
    text_.commas = commaWords_ > 0;
    if (text_.notNumbers == 0) {
      text_.firstNotNumber = 0;
      text_.firstNotNumberText.clear();
    }
    if (text_.notFinite && text_.firstNotFinite >= counted) {
      text_.notFinite = false;
      text_.firstNotFinite = 0;
      text_.firstNotFiniteText.clear();
    }
  }

 private:
  TrajectoryText& text_;
  uint64_t maxRecords_;
  uint64_t words_ = 0;
  uint64_t notWhole_ = 0;
  uint64_t commaWords_ = 0;
  std::array<double, 4> pendingValues_{};
  std::array<uint8_t, 4> pendingFlags_{};
  size_t pending_ = 0;
};

// Bytes of the file from its position on, when it is a regular file.
uint64_t bytesAhead(std::FILE* f) {
  struct stat st {};
  const long at = std::ftell(f);
  if (at < 0 || ::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  const auto size = static_cast<uint64_t>(st.st_size);
  return size > static_cast<uint64_t>(at) ? size - static_cast<uint64_t>(at) : 0;
}

}  // namespace

TrajectoryText readTrajectoryText(std::FILE* f, uint64_t maxRecords, size_t chunkBytes) {
  TrajectoryText text;
  RecordJoin join(text, maxRecords);
  const uint64_t total = bytesAhead(f);
  uint64_t consumed = 0;
  bool reserved = false;
  if (total > 0 && total < chunkBytes) chunkBytes = static_cast<size_t>(total) + 1;
  std::vector<char> buffer(std::max<size_t>(chunkBytes, 1));
  size_t kept = 0;  // bytes of a word cut by the end of the last chunk
  bool ended = false;
  std::vector<OwnLine<PartWords>> parts;
  std::vector<size_t> bounds;
  while (!ended) {
    if (kept == buffer.size()) buffer.resize(2 * buffer.size());  // a word as long as the buffer
    const size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, f);
    if (got < buffer.size() - kept) {
      if (std::ferror(f)) {
        text.readFailed = true;
        return text;
      }
      ended = true;
    }
    const size_t filled = kept + got;
    // The chunk ends at its last separator, unless the file ends here.
    size_t cut = filled;
    if (!ended) {
      while (cut > 0 && !isWordSeparator(buffer[cut - 1])) --cut;
      if (cut == 0) {
        kept = filled;
        continue;
      }
    }
    // Parts cut by the chunk's bytes alone, each meeting the next at a
    // separator at or after its share's end.
    const size_t count = std::clamp<size_t>(cut / kPartBytes, 2, kMaxParts);
    bounds.assign(count + 1, cut);
    bounds[0] = 0;
    for (size_t k = 1; k < count; ++k) {
      size_t at = std::max(bounds[k - 1], cut / count * k);
      while (at < cut && !isWordSeparator(buffer[at])) ++at;
      bounds[k] = at;
    }
    if (parts.size() < count) parts.resize(count);
    const char* const data = buffer.data();
    parallelPieces(bounds, cut >= kMinParallelBytes, [&](size_t part, size_t from, size_t to) {
      parts[part].value.read(data + from, data + to);
    });
    for (size_t k = 0; k < count; ++k) {
      if (!join.add(parts[k].value)) return text;
    }
    consumed += cut;
    // The records to come, judged from those so far: the vector grows once.
    if (!reserved && total > consumed && !text.records.empty()) {
      const double perByte = static_cast<double>(text.records.size()) / consumed;
      const auto expected = static_cast<uint64_t>(perByte * static_cast<double>(total) * 1.02) + 16;
      try {
        text.records.reserve(static_cast<size_t>(std::min(expected, maxRecords)));
      } catch (const std::bad_alloc&) {
        // Only a hint: the records then grow as they come.
      }
      reserved = true;
    }
    kept = filled - cut;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(cut),
              buffer.begin() + static_cast<std::ptrdiff_t>(filled), buffer.begin());
  }
  join.finish();
  return text;
}
