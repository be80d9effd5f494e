// A LAZ file as a whole: its layout read from the header, the VLRs and the
// chunk table (what the decoded LAS gets before and after its points, and
// where each chunk lies), the assembly of a LAZ file from a LAS header and
// encoded chunks, and whole-file decompression and compression.
//
// Nothing is allocated by a count the file claims beyond what the file's
// size allows: a chunk table of more chunks than the file has bytes, or a
// VLR longer than the file, is refused with a message.
#ifndef VORDIX_LAZ_LAZ_FILE_H
#define VORDIX_LAZ_LAZ_FILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "laz/laz_items.h"

namespace laz {

// One chunk: its first point (counted from 0), its points, and where its
// bytes lie in the LAZ file.
struct ChunkEntry {
  uint64_t firstPoint = 0;
  uint32_t points = 0;
  uint64_t offset = 0;
  uint64_t bytes = 0;
  bool operator==(const ChunkEntry&) const = default;
};

// True when a LAS header's point-format byte (offset 104) marks compressed
// records (bit 7, or bit 6 as some writers set it).
bool isCompressedFormatByte(uint8_t formatByte);

struct LazLayout {
  LazVlr vlr;
  uint8_t pointFormat = 0;    // the format byte without the compression bits
  uint32_t recordLength = 0;  // bytes of one record
  uint64_t pointCount = 0;    // the header's count (64-bit in LAS 1.4)
  std::vector<ChunkEntry> chunks;
  // The decoded LAS's bytes before its first record: the header rewritten
  // (format byte cleared, one VLR fewer, offset to the points and, with
  // EVLRs, their start moved), the VLRs without the laszip one, and the
  // bytes between the last VLR and the points.
  std::vector<uint8_t> lasHead;
  // The EVLRs (LAS 1.4) as they follow the decoded LAS's last record; the
  // special EVLRs of the laszip VLR are not among them.
  std::vector<uint8_t> lasEvlrs;
};

// Reads the layout of the LAZ file f of fileSize bytes. False with why set
// ("the chunk table lies beyond the end of the file", ...) when the file is
// not a LAZ file this codec reads. The chunks' points add up to pointCount.
bool readLazLayout(std::FILE* f, uint64_t fileSize, LazLayout& out, std::string& why);

// The chunk table: U32 version 0, U32 chunk count, then the arithmetic-coded
// point counts (variable chunks only) and byte counts. Decoding fills each
// entry's points and bytes (points = chunkSize for fixed chunks) from the
// table at data[0, size); offsets and first points are left to the caller.
// A table that claims more than maxChunks chunks is refused.
std::vector<uint8_t> encodeChunkTable(const std::vector<ChunkEntry>& chunks, bool variable);
bool decodeChunkTable(const uint8_t* data, size_t size, bool variable, uint32_t chunkSize,
                      uint64_t maxChunks, std::vector<ChunkEntry>& chunks, std::string& why);

// Assembles a LAZ file from the bytes of a LAS before its first record and
// the encoded chunks, written in this order: head(), each chunk's bytes
// (reported with addChunk), tail(); then head() again over the first bytes,
// now holding the chunk table's position and the EVLRs' start.
class LazFileWriter {
 public:
  // lasHead: the LAS header with its final counts, its VLRs and the bytes up
  // to its first record. vlr: the laszip VLR the file gets (after the last
  // VLR), description: its 32-byte description (cut or padded with NULs).
  LazFileWriter(const uint8_t* lasHead, size_t size, const LazVlr& vlr,
                const std::string& description);
  const std::vector<uint8_t>& head() const { return head_; }
  void addChunk(uint32_t points, uint64_t bytes);
  // The chunk table and then evlrs (the LAS's EVLRs, written unchanged);
  // fills the chunk table's position and the EVLRs' start into head().
  std::vector<uint8_t> tail(const uint8_t* evlrs, size_t size);

 private:
  std::vector<uint8_t> head_;
  std::vector<ChunkEntry> chunks_;
  uint64_t written_ = 0;  // bytes written so far: head and chunks
  bool variable_ = false;
  bool hasEvlrStart_ = false;
};

// The laszip VLR's description this codec writes.
inline constexpr const char* kLazDescription = "by LAS_Vordix_laz";

// LAZ file in (inSize bytes) to LAS file out, chunks decoded on threads
// threads. False with why set (naming the chunk where one fails).
bool decompressFile(std::FILE* in, uint64_t inSize, std::FILE* out, unsigned threads,
                    std::string& why);
// LAS file in to LAZ file out with chunks of chunkSize points (0: variable
// chunks, here one chunk of every point, with chunk size 0 in the VLR as
// the reference writer puts it). False with why set.
bool compressFile(std::FILE* in, uint64_t inSize, std::FILE* out, uint32_t chunkSize,
                  unsigned threads, std::string& why);

}  // namespace laz

#endif
