// Where the point records of an open LAS file come from. The source is chosen
// when the file is opened and yields raw LAS point records, PointDataRecordLength
// bytes each, in file order and a chunk at a time; every reader sees only
// these raw records. A compressed file is read by another source that decodes
// its chunks into the same raw records: the readers stay as they are.
#ifndef VORDIX_RECORD_SOURCE_H
#define VORDIX_RECORD_SOURCE_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Records [first, first + n) into buffer, which is resized to n records.
  // A pass asks for its chunks in file order from record 0 on, each chunk
  // right after the one before; the next pass starts at record 0 again.
  // False when the records cannot be read whole; throws std::bad_alloc when
  // buffer cannot be sized.
  virtual bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) = 0;
  // Why the last read failed, where the source can say more than that the
  // records cannot be read (which chunk of a compressed file, and why).
  virtual std::string failure() const { return {}; }
};

// Records stored as they are: record k lies at offset + k * length of file,
// which outlives the source.
std::unique_ptr<RecordSource> storedRecords(std::FILE* file, uint64_t offset, uint32_t length);

#endif
