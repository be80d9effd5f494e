// The point records of a LAZ file: the chunks that hold the records asked
// for are decoded, several at once on the run's threads, into the raw LAS
// records the readers take. While the caller works on the records of one
// read, a thread of the source's own decodes those of the next (the same
// number of records right after them), so that decoding fills the time in
// which the caller's work leaves a thread idle. Memory: the records of two
// reads, the compressed bytes of the chunks being decoded, and at most one
// decoded chunk kept for the next read (the chunk a read ends inside).
#ifndef VORDIX_LAZ_RECORDS_H
#define VORDIX_LAZ_RECORDS_H

#include <cstdio>
#include <memory>

#include "las/record_source.h"
#include "laz/laz_file.h"

// Records decoded from the chunks of layout, read from file (which outlives
// the source). The layout's chunks lie within the file and add up to its
// point count.
std::unique_ptr<RecordSource> lazRecords(std::FILE* file,
                                         std::shared_ptr<const laz::LazLayout> layout);

#endif
