/*
 * Fills the per-record arrays of the grid index in cell order while reading the file in file
 * order. sizeRecordArrays comes first; storeRecords then needs grid.positions to hold positions,
 * no longer cell ids, and writes each record's coordinates, range, angle and labels at its
 * position. The pieces of a chunk may run in parallel, each with its own PieceTally, and the
 * tallies are added to the two halves of the RecordPass once the chunk's pieces are done.
 */
#include "pairing/grid_records.h"

#include <cmath>
#include <new>

#include "base/console.h"
#include "base/parallel.h"
#include "base/sixteen_bit.h"

namespace {

// What one piece of a chunk tallied, added to its half's tallies in piece
// order. The lines are counted in runs: a line's records come together.
struct PieceTally {
  HoleTally holes;
  SensorBelowTally sensorBelow;
  std::vector<std::pair<uint32_t, double>> unstorable;
  std::vector<std::pair<uint16_t, uint32_t>> lineRuns;
  uint64_t classes[kReturnClasses] = {};
  std::vector<FirstReturn> firstReturns;

  void addTo(RecordPass& pass, int half) const {
    pass.holes[half].add(holes);
    pass.sensorBelow[half].add(sensorBelow);
    pass.unstorable[half].insert(pass.unstorable[half].end(), unstorable.begin(),
                                 unstorable.end());
    LabelCounts& labels = pass.labels[half];
    // Without labels the lines array is not sized, but then there are no runs either, so nothing
    // is indexed.
    for (const auto& [line, count] : lineRuns) labels.lines[line] += count;
    for (int k = 0; k < kReturnClasses; ++k) labels.classes[k] += classes[k];
    labels.firstReturns.insert(labels.firstReturns.end(), firstReturns.begin(),
                               firstReturns.end());
  }
};

// Stores the line, the return class and the checkerboard colour of the
// record at rec, at position pos.
void labelRecord(const unsigned char* rec, const PointLayout& layout, uint32_t pos, int colour,
                 RecordAttributes& attributes, PieceTally& tally) {
  uint16_t line = 0;
  uint8_t cls = kSingleReturn;
  recordLabels(rec, layout, line, cls);
  attributes.line[pos] = line;
  // The colour sits above the class bits in the same byte, so a reader has to mask it off to get
  // the class, as storeRecords does.
  attributes.returnClass[pos] = static_cast<uint8_t>(cls | colour << kColourShift);
  if (tally.lineRuns.empty() || tally.lineRuns.back().first != line) {
    tally.lineRuns.emplace_back(line, 0);
  }
  ++tally.lineRuns.back().second;
  ++tally.classes[cls];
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
    // Without labels these two arrays keep whatever an earlier file left in them, so they may be
    // read only when keepLabels is set.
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
  const double holeThreshold = settings.holeThreshold;
  RecordPass pass;
  std::vector<ReturnValues> values;
  if (keepLabels) {
    for (LabelCounts& c : pass.labels) c.lines.assign(kSixteenBitValues, 0);
  }
  std::vector<OwnLine<PieceTally>> pieces;
  chunks.forEach([&](const RecordChunk& chunk) {
    const auto first = static_cast<uint32_t>(chunk.first);
    const uint32_t m = chunk.count;
    // Sized before the pieces start, because they write into it by index.
    if (returns != nullptr) values.resize(m);
    const HalfPieces cut = halfPieces(m);
    pieces.assign(cut.pieces(), {});
    parallelPieces(cut.bounds, m >= kMinParallelElements, [&](size_t piece, size_t from,
                                                              size_t to) {
      // Each piece walks the trajectory on its own.
      TrajectoryLocator locator(trajectory);
      PieceTally& tally = pieces[piece].value;
      for (size_t k = from; k < to; ++k) {
        const uint32_t rec = first + static_cast<uint32_t>(k);
        const PointFields p = readPoint(chunk.record(k), layout);
        // Record 7 with position 3 fills entry 3 of the arrays, and fileIndex[3] = 7 leads back to
        // the file. No two records share a position, so the pieces write to the arrays without a
        // lock.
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
        // Stands for every placement other than the two handled below.
        ReturnValues value = ReturnValues::outsideTrajectory();
        if (placement == kPlaced) {
          value = ReturnValues::placed(attributes.range[pos], attributes.angle[pos]);
          // Set only for a placed record. For the others the entry keeps its old content, so
          // placement has to be checked before the cosine is read.
          attributes.cosAngle[pos] = value.cosine();
          tally.holes.note(trajectory, locator.lastInterval(), holeThreshold);
          tally.sensorBelow.note(heightAbove, wz);
        } else if (placement == kRangeUnstorable) {
          // Noted by position in cell order, not by record number; the sort in keepTallies is by
          // that position.
          tally.unstorable.push_back({pos, rounded});
          value = ReturnValues::rangeUnstorable(rounded);
        }
        attributes.intensity[pos] = p.Intensity;
        // Indexed by place in the chunk, unlike the arrays above, since the writer takes the
        // values in file order.
        if (returns != nullptr) values[k] = value;
        if (keepLabels) {
          labelRecord(chunk.record(k), layout, pos, checkerColour(wx, wy), attributes, tally);
          const uint8_t cls = attributes.returnClass[pos] & ((1 << kColourShift) - 1);
          // The sample goes by record number in the file, so it does not depend on how the records
          // are cut into chunks and pieces. Intermediate and last returns are left out, as are
          // records without a stored range and angle.
          if (rec % kFirstReturnStride == 0 && placement == kPlaced &&
              (cls == kSingleReturn || cls == kFirstOfMany)) {
            tally.firstReturns.push_back({attributes.line[pos], p.Intensity,
                                          attributes.range[pos],
                                          storedAngle(attributes.angle[pos]), cls, 0});
          }
        }
      }
    });
    // Adding in piece order, whichever piece finished first, keeps the lists and sums the same
    // from run to run.
    for (size_t piece = 0; piece < cut.pieces(); ++piece) {
      pieces[piece].value.addTo(pass, cut.half(piece));
    }
    // Appended once per chunk after its pieces are done, so the values reach the output in file
    // order.
    if (returns != nullptr) returns->append(values.data(), m);
  });
  return pass;
}
