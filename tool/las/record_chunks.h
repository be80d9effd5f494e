// One pass over the point records of an open LAS file, chunk by chunk: about
// 8 MiB of raw records at a time from the file's record source, in file
// order. Every streaming reader of records walks its passes through here.
#ifndef VORDIX_RECORD_CHUNKS_H
#define VORDIX_RECORD_CHUNKS_H

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "las/las_input.h"

// The records first .. first + count - 1 of a pass, length bytes each, in
// bytes (which the visitor may change or swap for another buffer).
struct RecordChunk {
  uint64_t first = 0;
  uint32_t count = 0;
  uint32_t length = 0;
  std::vector<unsigned char>* bytes = nullptr;
  unsigned char* record(size_t k) const { return bytes->data() + k * length; }
};

// The passes over the records of in, named name in messages; the buffer of
// the chunks is kept from one pass to the next.
class RecordChunks {
 public:
  RecordChunks(LasInput& in, const std::string& name) : in_(in), name_(name) {}

  // Calls visit(const RecordChunk&) for every chunk in file order. Ends the
  // run as readRecords does when a chunk cannot be read.
  template <typename Visit>
  void forEach(Visit&& visit) {
    walk(
        [this](uint64_t first, uint32_t n) {
          readRecords(in_, name_, first, n, buffer_);
          return true;
        },
        visit);
  }

  // The same without ending the run: false, and no further chunk, when a
  // chunk cannot be read or its buffer cannot be had.
  template <typename Visit>
  bool tryForEach(Visit&& visit) {
    return walk(
        [this](uint64_t first, uint32_t n) {
          try {
            return in_.records->read(first, n, buffer_);
          } catch (const std::bad_alloc&) {
            return false;
          }
        },
        visit);
  }

 private:
  template <typename Read, typename Visit>
  bool walk(Read&& read, Visit& visit) {
    const uint32_t perChunk = chunkRecords(in_.length);
    for (uint64_t first = 0; first < in_.count; first += perChunk) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(perChunk, in_.count - first));
      if (!read(first, n)) return false;
      visit(RecordChunk{first, n, in_.length, &buffer_});
    }
    return true;
  }

  LasInput& in_;
  const std::string& name_;
  std::vector<unsigned char> buffer_;
};

#endif
