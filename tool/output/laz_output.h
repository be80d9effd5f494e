// The LAZ form of a normalised output. The writer hands over the bytes of the
// LAS it writes, in order and in pieces of any size: the header and the bytes
// up to the first record, the records, then what follows them (EVLRs). The
// records are cut into chunks, compressed several at once (by the thread that
// appends and a thread of the output's own) and written in order; the header, now holding the chunk table's
// position, is written again over the file's first bytes once it is complete.
// Memory: the chunks in flight and the bytes after the records.
#ifndef VORDIX_LAZ_OUTPUT_H
#define VORDIX_LAZ_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/side_jobs.h"
#include "las/las_input.h"
#include "laz/laz_file.h"

// How the records of a LAZ output are compressed: its laszip VLR and its
// chunks' record counts (the last chunk of a fixed chunk size may be short).
struct LazPlan {
  laz::LazVlr vlr;
  std::vector<uint32_t> chunkPoints;
};

// The plan of the LAZ output of input in: a LAZ input's items, versions and
// chunks (variable chunks keep their boundaries); for a LAS input the items
// the reference writer chooses, in chunks of 50,000 records. Empty with why
// set when the input's records cannot be compressed.
std::optional<LazPlan> lazPlanFor(const LasInput& in, std::string& why);

class LazOutput {
 public:
  // write(data, bytes) appends to the file and tells whether that succeeded.
  using Write = std::function<bool(const void*, size_t)>;
  LazOutput(LazPlan plan, uint64_t headBytes, uint32_t recordLength, Write write);

  // Takes the next bytes of the LAS; false when a write failed.
  bool append(const void* data, size_t bytes);
  // Compresses and writes what is left, then the chunk table and the bytes
  // after the records; false when a write failed. head() is then the final
  // header to write over the file's first bytes.
  bool finish();
  const std::vector<uint8_t>& head() const;

 private:
  bool takeHead(const uint8_t*& data, size_t& bytes);
  bool flushChunks();

  LazPlan plan_;
  uint64_t headBytes_;
  uint32_t length_;
  Write write_;
  std::vector<uint8_t> head_;           // the LAS header while it is incomplete
  std::unique_ptr<laz::LazFileWriter> file_;
  size_t nextChunk_ = 0;                // the first chunk not yet written
  std::vector<uint8_t> records_;        // the records of the chunks in flight
  size_t chunksFilled_ = 0;             // chunks of records_ that are complete
  uint64_t recordsTaken_ = 0;           // records of the chunks in flight
  std::vector<uint8_t> after_;          // the bytes after the records
  uint64_t allRecords_ = 0;             // bytes of records in the whole file
  uint64_t taken_ = 0;                  // bytes taken so far
  SideJobs side_;                       // last: its thread ends before the rest goes
};

#endif
