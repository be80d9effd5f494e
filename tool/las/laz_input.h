// LAZ inputs: which listed names are read as LAZ, and the checks of a LAZ
// file's layout before any of its records is decoded.
#ifndef VORDIX_LAZ_INPUT_H
#define VORDIX_LAZ_INPUT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "laz/laz_file.h"

// A name ending in ".laz", in any case (".LAZ" as some deliveries name
// them), names a LAZ file; every other name a LAS file.
bool isLazName(const std::string& name);

// A chunk holds at most this many records per byte of its own: no record
// costs less than 1/8192 of a bit in any item's coding, and a larger claim
// would have the chunk's records take memory that its bytes do not bound.
inline constexpr uint64_t kMaxRecordsPerChunkByte = 8192;

// A chunk that claims more records than this per byte of its own (half a
// bit a record; a surveyed record costs tens of bits) is decoded when its
// file is opened, in steps that double from this bound, before its claim
// sizes anything: memory then follows what its bytes decode to, never the
// count the file claims.
inline constexpr uint64_t kPlausibleRecordsPerChunkByte = 16;

// Reads and checks the layout of the LAZ file name, open as f with size
// bytes: the laszip VLR against the record length, every chunk within the
// file and no chunk claiming more records than its bytes can hold or decode
// to. The text
// of the refusal (naming the file and, where one is at fault, the chunk),
// empty when layout holds what the decoder may rely on.
std::string readLazInput(const std::string& name, std::FILE* f, uint64_t size,
                         std::shared_ptr<const laz::LazLayout>& layout);

#endif
