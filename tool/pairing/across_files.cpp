#include "pairing/across_files.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "las/las_input.h"
#include "pairing/grid_placement.h"
#include "pairing/pair_memory.h"
#include "settings/run_settings.h"

namespace {

// A listed file's header extent and record count, read once for the run.
struct ListedFile {
  Extent extent;
  uint64_t records = 0;
};
std::vector<ListedFile> listed;

const std::vector<ListedFile>& listedFiles() {
  if (listed.size() != _pairInfo.size()) {
    listed.clear();
    for (const pairStruct& entry : _pairInfo) {
      const LasInput in =
          openLasInput(entry.LASName, "\nFailed to open binary file %s for reading\n");
      ListedFile f;
      f.extent.minX = in.header.MinX;
      f.extent.minY = in.header.MinY;
      f.extent.maxX = in.header.MaxX;
      f.extent.maxY = in.header.MaxY;
      f.records = in.count;
      listed.push_back(f);
    }
  }
  return listed;
}

// The later files' indexes built for the files paired so far, the most
// recently used last: a tile's neighbours to the north are also those of
// the next tile east, and are built once for both.
struct NeighbourIndex {
  size_t file = 0;
  uint64_t records = 0;
  GridIndex grid;
  RecordAttributes attributes;
};
std::vector<std::unique_ptr<NeighbourIndex>> held;
// A record's grid and attributes take about 64 bytes: 1 M records about 64 MB.
constexpr uint64_t kIndexBytesPerRecord = 64;
constexpr uint64_t kHeldRecords = uint64_t{1} << 20;

// The index of listed file k, built unless it is held. Older indexes are
// given up (their storage reused) while the held records would exceed
// budget; the one asked for is always held.
const NeighbourIndex& neighbourIndex(size_t k, uint64_t records, uint64_t budget,
                                     const PairingSettings& settings) {
  const auto found =
      std::find_if(held.begin(), held.end(),
                   [k](const std::unique_ptr<NeighbourIndex>& n) { return n->file == k; });
  if (found != held.end()) {
    std::rotate(found, found + 1, held.end());
    return *held.back();
  }
  uint64_t total = records;
  for (const std::unique_ptr<NeighbourIndex>& n : held) total += n->records;
  std::unique_ptr<NeighbourIndex> index;
  while (!held.empty() && total > budget) {
    total -= held.front()->records;
    index = std::move(held.front());
    held.erase(held.begin());
  }
  if (!index) index = std::make_unique<NeighbourIndex>();
  index->file = k;
  index->records = records;
  buildNeighbourIndex(_pairInfo[k].LASName, settings, index->grid, index->attributes);
  held.push_back(std::move(index));
  return *held.back();
}

}  // namespace

uint64_t pairWithLaterFiles(uint16_t LASID, const GridIndex& grid, const PairingSettings& settings,
                            const PairsWithFile& add) {
  const std::vector<ListedFile>& files = listedFiles();
  const LAS12Header& own = grid.ph12;
  // Beside the file's own arrays, the held indexes of later files stay
  // within three times its records (the neighbours north of a tile), within
  // kHeldRecords (strips hold one at a time) and within the pair memory
  // budget; one index always.
  const uint64_t budget = std::min({3 * uint64_t{files[LASID].records}, kHeldRecords,
                                    maxInMemoryPairBytes() / kIndexBytesPerRecord});
  uint64_t found = 0;
  bool heldLater = false;
  for (size_t k = LASID + size_t{1}; k < _pairInfo.size(); ++k) {
    heldLater = heldLater || _pairInfo[k].local;
    const Extent& e = files[k].extent;
    if (!extentsMeet(e.minX, e.minY, e.maxX, e.maxY, own.MinX, own.MinY, own.MaxX, own.MaxY,
                     settings.cellSize)) {
      continue;
    }
    const NeighbourIndex& other = neighbourIndex(k, files[k].records, budget, settings);
    PairsBetween pairs;
    searchPairsBetween(grid, other.grid, settings, pairs);
    found += pairs.size();
    add(pairs, other.attributes, _pairInfo[k].LASName.c_str());
  }
  // After the last file this process pairs, nothing more is asked for.
  if (!heldLater) releaseNeighbourIndexes();
  return found;
}

void releaseNeighbourIndexes() { std::vector<std::unique_ptr<NeighbourIndex>>().swap(held); }

void forgetListedExtents() {
  releaseNeighbourIndexes();
  std::vector<ListedFile>().swap(listed);
}
