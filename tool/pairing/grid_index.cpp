#include "pairing/grid_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>

#include "base/console.h"
#include "base/parallel.h"
#include "las/las_input.h"
#include "las/point_layout.h"
#include "pairing/cell_order.h"
#include "pairing/gain_pairs.h"

namespace {

[[noreturn]] void radiusTooFine() {
  failLine("\nSpecified max radius resolution is too fine. Degrade it and try again");
}

// Whole cells over a snapped extent: the nearest whole number of the quotient.
uint32_t cellsAcross(double snappedMin, double snappedMax, double cellSize) {
  const double cells = std::floor((snappedMax - snappedMin) / cellSize + 0.499999);
  if (cells != cells || cells > static_cast<double>(kMaxCells)) radiusTooFine();
  return cells < 1 ? 1 : static_cast<uint32_t>(cells);
}

// Sizes v to n entries, each to be set before it is read.
template <typename T>
void allocate(BigVector<T>& v, size_t n, const char* message) {
  try {
    resizeReusing(v, n);
  } catch (const std::bad_alloc&) {
    failLine(message);
  }
}

// Extent of the world positions of all records, for a header whose bounds do
// not enclose them.
struct Extent {
  double minX = std::numeric_limits<double>::infinity();
  double minY = std::numeric_limits<double>::infinity();
  double maxX = -std::numeric_limits<double>::infinity();
  double maxY = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    minX = std::fmin(minX, x);
    maxX = std::fmax(maxX, x);
    minY = std::fmin(minY, y);
    maxY = std::fmax(maxY, y);
  }
};

double lower(double header, double data) {
  return std::isfinite(header) ? std::fmin(header, data) : data;
}
double upper(double header, double data) {
  return std::isfinite(header) ? std::fmax(header, data) : data;
}

// Returns by PointSourceID and by class, counted by one half of a pass.
// Sized only when the labels are kept.
struct LabelCounts {
  std::vector<uint64_t> lines;
  uint64_t classes[kReturnClasses] = {};
  std::vector<FirstReturn> firstReturns;
};

// Stores the line, the return class and the checkerboard colour of the
// record at rec, at position pos.
void labelRecord(const unsigned char* rec, const PointLayout& layout, uint32_t pos, int colour,
                 RecordAttributes& attributes, LabelCounts& counts) {
  uint16_t line = 0;
  uint8_t cls = kSingleReturn;
  recordLabels(rec, layout, line, cls);
  attributes.line[pos] = line;
  attributes.returnClass[pos] = static_cast<uint8_t>(cls | colour << kColourShift);
  ++counts.lines[line];
  ++counts.classes[cls];
}

}  // namespace

void layOutGrid(GridIndex& grid, double cellSize, double minX, double minY, double maxX,
                double maxY) {
  grid.cellSize = cellSize;
  LAS12Header& h = grid.ph12;
  h.MinX = std::floor(minX / cellSize) * cellSize;
  h.MinY = std::floor(minY / cellSize) * cellSize;
  h.MaxX = std::ceil(maxX / cellSize) * cellSize;
  h.MaxY = std::ceil(maxY / cellSize) * cellSize;
  grid.ncols = cellsAcross(h.MinX, h.MaxX, cellSize);
  grid.nrows = cellsAcross(h.MinY, h.MaxY, cellSize);
  if (static_cast<uint64_t>(grid.ncols) * grid.nrows > kMaxCells) radiusTooFine();
}

bool cellOf(const GridIndex& grid, double wx, double wy, uint32_t& col, uint32_t& row) {
  const double r =
      static_cast<double>(grid.nrows - 1) - std::floor((wy - grid.ph12.MinY) / grid.cellSize);
  const double c = std::floor((wx - grid.ph12.MinX) / grid.cellSize);
  // Above the snapped MaxY: row 0. On the snapped MaxX: the last column.
  const double rowClamped = r < 0 ? 0 : r;
  const double colClamped = c == grid.ncols ? c - 1 : c;
  if (!(rowClamped < grid.nrows) || !(colClamped >= 0 && colClamped < grid.ncols)) return false;
  row = static_cast<uint32_t>(rowClamped);
  col = static_cast<uint32_t>(colClamped);
  return true;
}

void buildGridIndex(const std::string& lasName, const PairingSettings& settings, GridIndex& grid,
                    RecordAttributes& attributes, ReturnValuesOutput* returns) {
  LasInput in = openLasInput(lasName, "\nFailed to open binary file %s for reading\n");
  grid.ph12 = in.header;
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  // Horizontal bounds that are not numbers give no grid: the returns' own
  // extent lays it out instead (below).
  const bool boundsUsable = std::isfinite(h.MinX) && std::isfinite(h.MinY) &&
                            std::isfinite(h.MaxX) && std::isfinite(h.MaxY);
  std::printf("\nFile:                               %s\n", lasName.c_str());
  grid.ncols = 0;
  grid.nrows = 0;
  if (boundsUsable) layOutGrid(grid, settings.cellSize, h.MinX, h.MinY, h.MaxX, h.MaxY);

  const uint32_t n = in.count;
  const bool keepLabels = gainPairsKept();
  BigVector<uint32_t>& cellIds = grid.positions;
  allocate(cellIds, n, "\nFailed to allocate memory for vector of 2D cell indices");

  std::printf("  ... Creating Spatial (2D) Index ...");
  uint32_t reportStep = static_cast<uint32_t>(n * 0.02);
  if (reportStep == 0) reportStep = n * 100u;

  // First pass in file order: the cell of every record, in two halves per chunk.
  struct HalfResult {
    Extent extent;
    bool outside = false;
    bool finite = true;
    double timeMin = std::numeric_limits<double>::infinity();
    double timeMax = -std::numeric_limits<double>::infinity();
  };
  HalfResult total;
  std::vector<unsigned char> chunk;
  const uint32_t perChunk = chunkRecords(in.length);
  for (uint32_t first = 0; first < n; first += perChunk) {
    const uint32_t m = std::min(perChunk, n - first);
    readRecords(in, lasName, first, m, chunk);
    HalfResult halves[2];
    parallelHalves(m, [&](int half, size_t from, size_t to) {
      HalfResult& r = halves[half];
      for (size_t k = from; k < to; ++k) {
        const PointFields p = readPoint(chunk.data() + k * in.length, layout);
        const double wx = worldX(h, p.X);
        const double wy = worldY(h, p.Y);
        r.finite = r.finite && std::isfinite(wx) && std::isfinite(wy);
        r.extent.add(wx, wy);
        uint32_t col = 0, row = 0;
        if (boundsUsable && cellOf(grid, wx, wy, col, row)) {
          cellIds[first + k] = col + row * grid.ncols;
        } else {
          r.outside = true;
        }
        r.timeMin = std::fmin(r.timeMin, p.GPSTime);
        r.timeMax = std::fmax(r.timeMax, p.GPSTime);
      }
    });
    for (const HalfResult& r : halves) {
      total.extent.add(r.extent.minX, r.extent.minY);
      total.extent.add(r.extent.maxX, r.extent.maxY);
      total.outside = total.outside || r.outside;
      total.finite = total.finite && r.finite;
      total.timeMin = std::fmin(total.timeMin, r.timeMin);
      total.timeMax = std::fmax(total.timeMax, r.timeMax);
    }
    for (uint32_t rec = first + (reportStep - first % reportStep) % reportStep; rec < first + m;
         rec += reportStep) {
      std::printf("\r  ... Creating Spatial (2D) Index ...  (%3d %%)",
                  static_cast<int>(2 * (rec / reportStep)));
      std::fflush(stdout);
    }
  }
  if (!total.finite) {
    fail("\nFile %s holds a return whose coordinates are not finite numbers\n", lasName.c_str());
  }
  attributes.timeMin = total.timeMin;
  attributes.timeMax = total.timeMax;

  // A header that does not enclose its returns: widen the grid to enclose
  // them, so that no cell id leaves the grid and no pair is lost.
  if (total.outside) {
    const Extent& extent = total.extent;
    layOutGrid(grid, settings.cellSize, lower(h.MinX, extent.minX), lower(h.MinY, extent.minY),
               upper(h.MaxX, extent.maxX), upper(h.MaxY, extent.maxY));
    for (uint32_t first = 0; first < n; first += perChunk) {
      const uint32_t m = std::min(perChunk, n - first);
      readRecords(in, lasName, first, m, chunk);
      for (uint32_t k = 0; k < m; ++k) {
        const PointFields p = readPoint(chunk.data() + static_cast<size_t>(k) * in.length, layout);
        uint32_t col = 0, row = 0;
        if (!cellOf(grid, worldX(h, p.X), worldY(h, p.Y), col, row)) {
          fail("\nCannot place the returns of %s on a grid\n", lasName.c_str());
        }
        cellIds[first + k] = col + row * grid.ncols;
      }
    }
  }

  orderByCell(grid, settings.cellIndex);
  const BigVector<uint32_t>& positions = cellIds;

  // Second pass in file order: world coordinates, GPS time, range, angle and
  // intensity of every record, stored at its position. Range and angle
  // depend on the record alone; each half walks the trajectory on its own.
  try {
    for (auto* v : {&grid.x, &grid.y, &grid.z, &grid.t, &attributes.cosAngle}) {
      resizeReusing(*v, n);
    }
    resizeReusing(grid.fileIndex, n);
    for (auto* v : {&attributes.range, &attributes.intensity}) resizeReusing(*v, n);
    resizeReusing(attributes.angle, n);
    resizeReusing(attributes.placement, n);
    if (keepLabels) {
      resizeReusing(attributes.line, n);
      resizeReusing(attributes.returnClass, n);
    }
  } catch (const std::bad_alloc&) {
    fail("\nFailed to allocate for structure of entire %s file\n", lasName.c_str());
  }
  const std::vector<refDataStruct>& trajectory = *settings.trajectory;
  TrajectoryLocator locators[2] = {TrajectoryLocator(trajectory), TrajectoryLocator(trajectory)};
  std::vector<std::pair<uint32_t, double>> unstorable[2];
  const double holeThreshold = settings.holeThreshold;
  HoleTally holes[2];
  SensorBelowTally sensorBelow[2];
  std::vector<ReturnValues> values;
  LabelCounts labelCounts[2];
  if (keepLabels) {
    for (LabelCounts& c : labelCounts) c.lines.assign(65536, 0);
  }
  for (uint32_t first = 0; first < n; first += perChunk) {
    const uint32_t m = std::min(perChunk, n - first);
    readRecords(in, lasName, first, m, chunk);
    if (returns != nullptr) values.resize(m);
    parallelHalves(m, [&](int half, size_t from, size_t to) {
      TrajectoryLocator& locator = locators[half];
      for (size_t k = from; k < to; ++k) {
        const uint32_t rec = first + static_cast<uint32_t>(k);
        const PointFields p = readPoint(chunk.data() + k * in.length, layout);
        const uint32_t pos = positions[rec];
        const double wx = worldX(h, p.X);
        const double wy = worldY(h, p.Y);
        const double wz = worldZ(h, p.Z);
        grid.x[pos] = wx;
        grid.y[pos] = wy;
        grid.z[pos] = wz;
        grid.t[pos] = p.GPSTime;
        grid.fileIndex[pos] = rec;
        double rounded = 0;
        double heightAbove = 0;
        const Placement placement =
            rangeAndAngle(locator, p.GPSTime, wx, wy, wz, attributes.range[pos],
                          attributes.angle[pos], &rounded, &heightAbove);
        attributes.placement[pos] = placement;
        double value = 0;
        if (placement == kPlaced) {
          value = std::cos(attributes.angle[pos] * kDegreesToRadians);
          attributes.cosAngle[pos] = value;
          holes[half].note(trajectory, locator.lastInterval(), holeThreshold);
          sensorBelow[half].note(heightAbove, wz);
        } else if (placement == kRangeUnstorable) {
          unstorable[half].push_back({pos, rounded});
          value = rounded;
        }
        attributes.intensity[pos] = p.Intensity;
        if (returns != nullptr) {
          const uint16_t range = placement == kPlaced ? attributes.range[pos] : uint16_t{0};
          values[k] = ReturnValues{range, placement, value};
        }
        if (keepLabels) {
          LabelCounts& counts = labelCounts[half];
          labelRecord(chunk.data() + k * in.length, layout, pos, checkerColour(wx, wy), attributes,
                      counts);
          const uint8_t cls = attributes.returnClass[pos] & ((1 << kColourShift) - 1);
          if (rec % kFirstReturnStride == 0 && placement == kPlaced &&
              (cls == kSingleReturn || cls == kFirstOfMany)) {
            counts.firstReturns.push_back({attributes.line[pos], p.Intensity, attributes.range[pos],
                                           storedAngle(attributes.angle[pos]), cls, 0});
          }
        }
      }
    });
    if (returns != nullptr) returns->append(values.data(), m);
  }
  attributes.holeThreshold = holeThreshold;
  attributes.holes = holes[0];
  attributes.holes.add(holes[1]);
  attributes.sensorBelow = sensorBelow[0];
  attributes.sensorBelow.add(sensorBelow[1]);
  if (keepLabels) {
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
  attributes.unstorable = std::move(unstorable[0]);
  attributes.unstorable.insert(attributes.unstorable.end(), unstorable[1].begin(),
                               unstorable[1].end());
  std::sort(attributes.unstorable.begin(), attributes.unstorable.end());
}
