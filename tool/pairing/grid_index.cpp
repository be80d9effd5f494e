#include "pairing/grid_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "base/console.h"
#include "pairing/cell_order.h"
#include "pairing/gain_pairs.h"

namespace {

// Sizes v to n entries, each to be set before it is read.
template <typename T>
void allocate(BigVector<T>& v, size_t n, const char* message) {
  try {
    resizeReusing(v, n);
  } catch (const std::bad_alloc&) {
    failLine(message);
  }
}

// Adds the labels the pass counted to the gain pairs of the run.
void addLabelsToGainPairs(const LabelCounts (&labelCounts)[2]) {
  GainPairs& store = gainPairs();
  for (const LabelCounts& c : labelCounts) {
    for (size_t l = 0; l < c.lines.size(); ++l) {
      if (c.lines[l] != 0) store.addLineReturns(static_cast<uint16_t>(l), c.lines[l]);
    }
    for (int k = 0; k < kReturnClasses; ++k) store.classReturns[k] += c.classes[k];
    store.firstReturns.insert(store.firstReturns.end(), c.firstReturns.begin(),
                              c.firstReturns.end());
  }
}

// The tallies of the two halves of the pass, combined in a fixed order.
void keepTallies(RecordPass& pass, double holeThreshold, RecordAttributes& attributes) {
  attributes.holeThreshold = holeThreshold;
  attributes.holes = pass.holes[0];
  attributes.holes.add(pass.holes[1]);
  attributes.sensorBelow = pass.sensorBelow[0];
  attributes.sensorBelow.add(pass.sensorBelow[1]);
  attributes.unstorable = std::move(pass.unstorable[0]);
  attributes.unstorable.insert(attributes.unstorable.end(), pass.unstorable[1].begin(),
                               pass.unstorable[1].end());
  std::sort(attributes.unstorable.begin(), attributes.unstorable.end());
}

// The index of an open file; its own pairing (own) prints the File line and
// counts the labels for the gain model.
void indexFile(LasInput& in, const std::string& lasName, const PairingSettings& settings,
               GridIndex& grid, RecordAttributes& attributes, ReturnValuesOutput* returns,
               bool own) {
  grid.ph12 = in.header;
  const LAS12Header& h = in.header;
  // Horizontal bounds that are not numbers give no grid: the returns' own
  // extent lays it out instead (below).
  const bool boundsUsable = std::isfinite(h.MinX) && std::isfinite(h.MinY) &&
                            std::isfinite(h.MaxX) && std::isfinite(h.MaxY);
  if (own) std::printf("\nFile:                               %s\n", lasName.c_str());
  grid.ncols = 0;
  grid.nrows = 0;
  if (boundsUsable) layOutGrid(grid, settings.cellSize, h.MinX, h.MinY, h.MaxX, h.MaxY);

  const uint32_t n = in.count;
  const bool keepLabels = gainPairsKept();
  allocate(grid.positions, n, "\nFailed to allocate memory for vector of 2D cell indices");
  RecordChunks chunks(in, lasName);
  const CellPass cells = placeInCells(chunks, in, grid, boundsUsable);
  if (!cells.finite) {
    fail("\nFile %s holds a return whose coordinates are not finite numbers\n", lasName.c_str());
  }
  attributes.timeMin = cells.timeMin;
  attributes.timeMax = cells.timeMax;
  // A header that does not enclose its returns: widen the grid to enclose
  // them, so that no cell id leaves the grid and no pair is lost.
  if (cells.outside) widenToEnclose(chunks, in, lasName, settings.cellSize, cells.extent, grid);
  orderByCell(grid, settings.cellIndex);

  sizeRecordArrays(lasName, n, keepLabels, grid, attributes);
  RecordPass pass = storeRecords(chunks, in, settings, keepLabels, grid, attributes, returns);
  keepTallies(pass, settings.holeThreshold, attributes);
  if (keepLabels && own) addLabelsToGainPairs(pass.labels);
}

}  // namespace

void buildGridIndex(const std::string& lasName, const PairingSettings& settings, GridIndex& grid,
                    RecordAttributes& attributes, ReturnValuesOutput* returns) {
  LasInput in = openLasInput(lasName, "\nFailed to open binary file %s for reading\n");
  indexFile(in, lasName, settings, grid, attributes, returns, true);
}

void buildNeighbourIndex(const std::string& lasName, const PairingSettings& settings,
                         GridIndex& grid, RecordAttributes& attributes) {
  LasInput in = openLasInput(lasName, "\nFailed to open binary file %s for reading\n");
  const QuietProgress quiet;
  indexFile(in, lasName, settings, grid, attributes, nullptr, false);
}
