// The pass of the grid index that stores every record at its position in
// cell order: world coordinates, GPS time, range, angle and intensity, and,
// when the gain pairs are kept, its line and return class.
#ifndef VORDIX_GRID_RECORDS_H
#define VORDIX_GRID_RECORDS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/big_vector.h"
#include "las/record_chunks.h"
#include "pairing/gain_pairs.h"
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

// Returns by PointSourceID and by class, counted by one half of the pass.
// Sized only when the labels are kept.
struct LabelCounts {
  std::vector<uint64_t> lines;
  uint64_t classes[kReturnClasses] = {};
  std::vector<FirstReturn> firstReturns;
};

// What the two halves of the pass tallied, each on its own.
struct RecordPass {
  HoleTally holes[2];
  SensorBelowTally sensorBelow[2];
  std::vector<std::pair<uint32_t, double>> unstorable[2];
  LabelCounts labels[2];
};

// Sizes the arrays of grid and attributes that the pass fills to n entries
// (the labels only with keepLabels). Ends the run when they cannot be had.
void sizeRecordArrays(const std::string& lasName, uint32_t n, bool keepLabels, GridIndex& grid,
                      RecordAttributes& attributes);

// The pass in file order over the records ordered by orderByCell. Range and
// angle depend on the record alone; each half walks the trajectory on its
// own. With returns, every record's values for the normalised writer go
// there in file order.
RecordPass storeRecords(RecordChunks& chunks, const LasInput& in, const PairingSettings& settings,
                        bool keepLabels, GridIndex& grid, RecordAttributes& attributes,
                        ReturnValuesOutput* returns);

#endif
