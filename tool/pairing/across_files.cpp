#include "pairing/across_files.h"

#include <vector>

#include "las/las_input.h"
#include "pairing/grid_placement.h"
#include "settings/run_settings.h"

namespace {

// The header extents of every listed file, read once for the run.
std::vector<Extent> listedExtents;

const std::vector<Extent>& extentsOfList() {
  if (listedExtents.size() != _pairInfo.size()) {
    listedExtents.clear();
    for (const pairStruct& entry : _pairInfo) {
      const LasInput in =
          openLasInput(entry.LASName, "\nFailed to open binary file %s for reading\n");
      Extent e;
      e.minX = in.header.MinX;
      e.minY = in.header.MinY;
      e.maxX = in.header.MaxX;
      e.maxY = in.header.MaxY;
      listedExtents.push_back(e);
    }
  }
  return listedExtents;
}

}  // namespace

uint64_t pairWithLaterFiles(uint16_t LASID, const GridIndex& grid, const PairingSettings& settings,
                            const PairsWithFile& add) {
  const std::vector<Extent>& extents = extentsOfList();
  const LAS12Header& own = grid.ph12;
  GridIndex other;
  RecordAttributes attributes;
  uint64_t found = 0;
  for (size_t k = LASID + size_t{1}; k < _pairInfo.size(); ++k) {
    const Extent& e = extents[k];
    if (!extentsMeet(e.minX, e.minY, e.maxX, e.maxY, own.MinX, own.MinY, own.MaxX, own.MaxY,
                     settings.cellSize)) {
      continue;
    }
    const std::string& name = _pairInfo[k].LASName;
    buildNeighbourIndex(name, settings, other, attributes);
    PairsBetween pairs;
    searchPairsBetween(grid, other, settings, pairs);
    found += pairs.size();
    add(pairs, attributes, name.c_str());
  }
  return found;
}

void forgetListedExtents() { std::vector<Extent>().swap(listedExtents); }
