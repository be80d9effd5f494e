#include "output/normalize_pass.h"

#include <cmath>
#include <cstring>

#include "base/background_writer.h"
#include "base/parallel.h"
#include "las/point_layout.h"
#include "output/normalized_intensity.h"
#include "pairing/gain_pairs.h"

namespace {

// The values of a return computed anew, to the bits the pairing keeps.
ReturnValues computedValues(TrajectoryLocator& locator, const PointFields& p,
                            const LAS12Header& h) {
  uint16_t range = 0;
  float angle = 0;
  double rounded = 0;
  const Placement placement = rangeAndAngle(locator, p.GPSTime, worldX(h, p.X), worldY(h, p.Y),
                                            worldZ(h, p.Z), range, angle, &rounded);
  if (placement == kPlaced) return ReturnValues::placed(range, angle);
  if (placement == kRangeUnstorable) return ReturnValues::rangeUnstorable(rounded);
  return ReturnValues::outsideTrajectory();
}

// Normalises records [from, to) of chunk in place, with the values kept
// (when kept is not null) or computed on locator's walk.
NormalizedTally normalizePart(const RecordChunk& chunk, size_t from, size_t to, const LasInput& in,
                              const ReturnValues* kept, TrajectoryLocator& locator,
                              const OutputModel& model) {
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  const std::vector<double>& powerTable = *model.power;
  const GainModel* outputGains = model.gains;
  const bool truncate = model.truncate;
  NormalizedTally r;
  // Counted here and stored once: the loop keeps them in registers.
  uint64_t placedHere = 0, saturatedHere = 0;
  for (size_t k = from; k < to; ++k) {
    unsigned char* rec = chunk.record(k);
    // Each field read where it lies: a copy of the packed values would be
    // read back across two stores.
    ReturnValues computed;
    const ReturnValues* values = &computed;
    uint16_t intensity = 0;
    if (kept != nullptr) {
      values = &kept[k];
      std::memcpy(&intensity, rec + LAS_RECORD_INTENSITY, sizeof intensity);
    } else {
      const PointFields p = readPoint(rec, layout);
      intensity = p.Intensity;
      r.timeMin = std::fmin(r.timeMin, p.GPSTime);
      r.timeMax = std::fmax(r.timeMax, p.GPSTime);
      computed = computedValues(locator, p, h);
    }
    const ReturnValues& v = *values;
    const Placement placement = v.placement();
    uint16_t value = intensity;
    if (placement == kPlaced) {
      bool over = false;
      if (outputGains != nullptr) {
        uint16_t line = 0;
        uint8_t returnClass = 0;
        recordLabels(rec, layout, line, returnClass);
        value = storedIntensity(gainNormalizedValue(*outputGains, line, returnClass,
                                                    powerTable[v.range()], v.cosine(), intensity),
                                truncate, over);
      } else {
        value = normalizedIntensityOfCosine(powerTable[v.range()], v.cosine(), intensity, truncate,
                                            over);
      }
      ++placedHere;
      saturatedHere += over;
    } else if (placement == kOutsideTrajectory) {
      ++r.notPlaced;
      if (truncate) value = clampTo255(value);
    } else if (r.unstorable == static_cast<size_t>(-1)) {
      r.unstorable = k;
      r.unstorableRange = v.roundedRange();
    }
    std::memcpy(rec + LAS_RECORD_INTENSITY, &value, sizeof value);
  }
  r.placed = placedHere;
  r.saturated = saturatedHere;
  return r;
}

// The input intensities of records [from, to) of a chunk.
void copyIntensities(const unsigned char* records, size_t from, size_t to, uint32_t length,
                     uint16_t* intensities) {
  for (size_t k = from; k < to; ++k) {
    std::memcpy(&intensities[k], records + k * length + LAS_RECORD_INTENSITY,
                sizeof intensities[k]);
  }
}

// Adds every record of a normalised chunk to its line's tallies.
void tallyLines(const unsigned char* records, uint32_t m, uint32_t length,
                const PointLayout& layout, const uint16_t* before, LineTallies& tallies) {
  for (uint32_t k = 0; k < m; ++k) {
    const unsigned char* rec = records + size_t{k} * length;
    uint16_t after = 0;
    std::memcpy(&after, rec + LAS_RECORD_INTENSITY, sizeof after);
    tallies.add(pointSourceId(rec, layout), before[k], after);
  }
}

}  // namespace

NormalizedTally normalizeRecords(RecordChunks& chunks, const LasInput& in, const std::string& name,
                                 const OutputModel& model, const NormalizeSources& sources) {
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  const std::vector<refDataStruct>& trajectory = *sources.trajectory;
  ReturnValuesInput& kept = *sources.kept;
  LineRaster* const raster = sources.raster;
  LineTallies* const tallies = raster ? nullptr : sources.tallies;
  AtomicOutput* const out = sources.out;
  const bool write = out != nullptr;
  // Each chunk is normalised in pieces, each with its own walk along the
  // trajectory; every record's value depends on the record alone.
  // Range, placement and cosine of every return as the pairing computed them,
  // where it kept them; else computed here, to the same bits.
  std::vector<ReturnValues> values;
  // Per record of a chunk: its cell on the raster and its input intensity.
  std::vector<uint32_t> rasterCells;
  std::vector<uint16_t> inputIntensities;
  NormalizedTally total;
  // What each piece of a chunk tallied, added in piece order.
  std::vector<OwnLine<NormalizedTally>> pieces;
  // The disk writes each normalised chunk while the next is read and
  // normalised.
  BackgroundWriter writer(
      [&out](const unsigned char* data, size_t bytes) { return out->append(data, bytes); });
  chunks.forEach([&](const RecordChunk& chunk) {
    const uint32_t m = chunk.count;
    if (kept.available()) kept.read(m, values);
    if (raster) rasterCells.resize(m);
    if (raster || tallies) inputIntensities.resize(m);
    const std::vector<size_t> bounds = pieceBounds(0, m);
    pieces.assign(bounds.size() - 1, {});
    parallelPieces(bounds, m >= kMinParallelElements, [&](size_t piece, size_t from, size_t to) {
      if (raster) {
        raster->findCells(chunk.bytes->data(), from, to, in.length, layout, h, rasterCells.data(),
                          inputIntensities.data());
      } else if (tallies) {
        copyIntensities(chunk.bytes->data(), from, to, in.length, inputIntensities.data());
      }
      TrajectoryLocator locator(trajectory);
      pieces[piece].value = normalizePart(
          chunk, from, to, in, kept.available() ? values.data() : nullptr, locator, model);
    });
    for (const OwnLine<NormalizedTally>& piece : pieces) {
      const NormalizedTally& r = piece.value;
      // Without an output (-n) such a return keeps its intensity: a run
      // with -n does not stop for a return it never writes.
      if (write && r.unstorable != static_cast<size_t>(-1)) {
        failRangeUnstorable(name.c_str(), r.unstorableRange);
      }
      total.timeMin = std::fmin(total.timeMin, r.timeMin);
      total.timeMax = std::fmax(total.timeMax, r.timeMax);
      total.placed += r.placed;
      total.notPlaced += r.notPlaced;
      total.saturated += r.saturated;
    }
    if (raster) {
      raster->addChunk(chunk.bytes->data(), m, in.length, layout, rasterCells.data(),
                       inputIntensities.data());
    } else if (tallies) {
      tallyLines(chunk.bytes->data(), m, in.length, layout, inputIntensities.data(), *tallies);
    }
    if (write && !writer.put(*chunk.bytes)) out->failWrite();
  });
  if (write && !writer.finish()) out->failWrite();
  return total;
}
