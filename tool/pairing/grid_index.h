// Spatial grid index of one LAS file: its build, which lays out the grid
// (grid_cells.h) and gathers what the pairing needs of every record.
#ifndef VORDIX_GRID_INDEX_H
#define VORDIX_GRID_INDEX_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/big_vector.h"
#include "pairing/grid_cells.h"
#include "pairing/pairing_settings.h"
#include "pairing/return_values.h"
#include "trajectory/range_angle.h"
#include "trajectory/trajectory_holes.h"

constexpr int kColourShift = 2;

// Per position in cell order: what the pair attributes and warnings need.
struct RecordAttributes {
  // range, angle and cosAngle are set for placed records only.
  BigVector<uint16_t> range;
  BigVector<float> angle;
  BigVector<uint8_t> placement;  // Placement
  BigVector<double> cosAngle;    // cos(angle * 0.01745329252)
  BigVector<uint16_t> intensity;
  // Only when the gain pairs are kept: PointSourceID, and the return class
  // with the checkerboard colour in bit kColourShift.
  BigVector<uint16_t> line;
  BigVector<uint8_t> returnClass;
  // Positions of records whose range cannot be stored, with that range + 0.5.
  std::vector<std::pair<uint32_t, double>> unstorable;
  double timeMin = 0;  // GPS time span of the file
  double timeMax = 0;
  // Placed returns whose trajectory records lie more than holeThreshold apart.
  double holeThreshold = 0;
  HoleTally holes;
  SensorBelowTally sensorBelow;
};

// Snaps the header bounds to cells of side cellSize and sizes the grid; ends
// the run when the grid would exceed kMaxCells. A snapped extent of zero
// gives one column or row.
void layOutGrid(GridIndex& grid, double cellSize, double minX, double minY, double maxX,
                double maxY);

// Column and row of a world position on the grid by the index's rules; false
// when the position lies outside the grid.
bool cellOf(const GridIndex& grid, double wx, double wy, uint32_t& col, uint32_t& row);

// Reads the file, builds the index and each record's attributes. Prints the
// index's console lines. With returns, also writes every record's values for
// the normalised writer there, in file order. The arrays of grid and
// attributes may hold an earlier file's: their storage is reused.
void buildGridIndex(const std::string& lasName, const PairingSettings& settings, GridIndex& grid,
                    RecordAttributes& attributes, ReturnValuesOutput* returns = nullptr);

#endif
