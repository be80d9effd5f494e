#include "pairing/grid_records.h"

#include <cmath>
#include <new>

#include "base/console.h"
#include "base/parallel.h"
#include "base/sixteen_bit.h"

namespace {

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

void sizeRecordArrays(const std::string& lasName, uint32_t n, bool keepLabels, GridIndex& grid,
                      RecordAttributes& attributes) {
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
}

RecordPass storeRecords(RecordChunks& chunks, const LasInput& in, const PairingSettings& settings,
                        bool keepLabels, GridIndex& grid, RecordAttributes& attributes,
                        ReturnValuesOutput* returns) {
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  const BigVector<uint32_t>& positions = grid.positions;
  const std::vector<refDataStruct>& trajectory = *settings.trajectory;
  TrajectoryLocator locators[2] = {TrajectoryLocator(trajectory), TrajectoryLocator(trajectory)};
  const double holeThreshold = settings.holeThreshold;
  RecordPass pass;
  auto& holes = pass.holes;
  auto& sensorBelow = pass.sensorBelow;
  auto& unstorable = pass.unstorable;
  auto& labelCounts = pass.labels;
  std::vector<ReturnValues> values;
  if (keepLabels) {
    for (LabelCounts& c : labelCounts) c.lines.assign(kSixteenBitValues, 0);
  }
  chunks.forEach([&](const RecordChunk& chunk) {
    const auto first = static_cast<uint32_t>(chunk.first);
    const uint32_t m = chunk.count;
    if (returns != nullptr) values.resize(m);
    parallelHalves(m, [&](int half, size_t from, size_t to) {
      TrajectoryLocator& locator = locators[half];
      for (size_t k = from; k < to; ++k) {
        const uint32_t rec = first + static_cast<uint32_t>(k);
        const PointFields p = readPoint(chunk.record(k), layout);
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
        ReturnValues value = ReturnValues::outsideTrajectory();
        if (placement == kPlaced) {
          value = ReturnValues::placed(attributes.range[pos], attributes.angle[pos]);
          attributes.cosAngle[pos] = value.cosine();
          holes[half].note(trajectory, locator.lastInterval(), holeThreshold);
          sensorBelow[half].note(heightAbove, wz);
        } else if (placement == kRangeUnstorable) {
          unstorable[half].push_back({pos, rounded});
          value = ReturnValues::rangeUnstorable(rounded);
        }
        attributes.intensity[pos] = p.Intensity;
        if (returns != nullptr) values[k] = value;
        if (keepLabels) {
          LabelCounts& counts = labelCounts[half];
          labelRecord(chunk.record(k), layout, pos, checkerColour(wx, wy), attributes, counts);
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
  });
  return pass;
}
