/*
 * Fetches a file's pair records back in one read into a buffer the caller keeps, which must
 * already hold at least entry.nPairs records, since readPairs neither grows it nor checks its
 * size.
 */
#include "pairing/pair_file.h"

#include <cstdio>
#include <new>

#include "base/console.h"
#include "base/file.h"
#include "pairing/pair_data.h"
#include "pairing/written_files.h"

std::vector<RangeAngleIntensityStruct> allocatePairBuffer(uint32_t maxPairs) {
  std::vector<RangeAngleIntensityStruct> buffer;
  try {
    buffer.resize(maxPairs);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for structure of paired return attributes");
  }
  return buffer;
}

void readPairs(const pairStruct& entry, std::vector<RangeAngleIntensityStruct>& buffer) {
  const char* name = entry.RAIName.c_str();
  if (entry.nPairs == 0) failWithoutPairs(entry);
  File f(std::fopen(name, "rb"), &std::fclose);
  // Only the file this run wrote: another of the same name is as good as none.
  if (!f || !isWrittenFile(entry.RAIName, f.get())) {
    fail("\nFailed to open binary file %s for reading\n", name);
  }
  // Only the first nPairs records are replaced: what an earlier, larger file left behind them
  // stays in the buffer.
  const size_t got =
      std::fread(buffer.data(), sizeof(RangeAngleIntensityStruct), entry.nPairs, f.get());
  if (got != entry.nPairs) {
    fail("\nBinary file %s holds %zu of the %u pair records expected\n", name, got, entry.nPairs);
  }
}
