// Decoded chunks of LAZ files, kept from one opening of a file to the next:
// the pairing reads a file twice and the writer once more, and a chunk kept
// is copied instead of decoded again. All files together keep at most a
// budget (an eighth of the memory the run may count on); past it, chunks are
// decoded again, so memory stays bounded whatever the survey's size. The
// run's state: forgetKeptChunks() resets it.
#ifndef VORDIX_KEPT_CHUNKS_H
#define VORDIX_KEPT_CHUNKS_H

#include <sys/stat.h>

#include <cstdint>
#include <vector>

// A file as it is on the disk: the same device, inode, size and modification
// time, else its chunks are not the ones kept.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identityOf(const struct stat& st);

// The first chunks of a file, decoded, in chunk order.
using KeptChunks = std::vector<std::vector<uint8_t>>;

// Takes the chunks kept of file (none when none are): the caller holds them
// while the file is open and hands them back with putKeptChunks.
KeptChunks takeKeptChunks(const FileIdentity& file);
void putKeptChunks(const FileIdentity& file, KeptChunks chunks);

// Reserves bytes of the budget for a chunk about to be kept; false when the
// budget cannot take them.
bool reserveKeptBytes(uint64_t bytes);

// Forgets every kept chunk and the budget's use.
void forgetKeptChunks();

#endif
