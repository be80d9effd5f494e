#include "output/normalize_writer.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/console.h"
#include "base/sixteen_bit.h"
#include "base/temp_files.h"
#include "base/warning.h"
#include "las/linear_unit.h"
#include "las/list_file.h"
#include "las/time_span.h"
#include "output/atomic_output.h"
#include "output/normalize_pass.h"
#include "raster/file_images.h"
#include "settings/run_settings.h"

namespace {

// (R / _meanRange) ^ exponent for every 16-bit range, from
// beginNormalization on: the one exponent, or the gain model's.
std::vector<double> powerTable;
// The gain model of the outputs (-gains), else null.
const GainModel* outputGains = nullptr;

// The warnings of a written output: returns left as they were, intensities
// clamped or saturated.
void warnAboutOutput(const std::string& name, const NormalizedTally& tally, double timeMin,
                     double timeMax, const std::vector<refDataStruct>& trajectory, bool truncate) {
  const uint64_t notPlaced = tally.notPlaced;
  const uint64_t placed = tally.placed;
  const uint64_t saturated = tally.saturated;
  if (notPlaced > 0) {
    warn(
        "%s: %llu returns not normalised: they lie outside the trajectory's time span (returns "
        "%.6f to %.6f, trajectory %.6f to %.6f); check that both use one GPS time scale",
        name.c_str(), static_cast<unsigned long long>(notPlaced), timeMin, timeMax,
        trajectory.front().T, trajectory.back().T);
  }
  if (truncate && saturated * 100 > placed) {
    warn(
        "%s: -tr clamped %llu of %llu normalised intensities (%.1f %%) to 255; for 16-bit "
        "intensities run without -tr",
        name.c_str(), static_cast<unsigned long long>(saturated),
        static_cast<unsigned long long>(placed), 100.0 * static_cast<double>(saturated) / placed);
  } else if (!truncate && saturated > 0) {
    warn("%s: %llu normalised intensities exceed 65,535 and were stored as 65,535", name.c_str(),
         static_cast<unsigned long long>(saturated));
  }
}

// Normalises the records of entry against trajectory and writes them to its
// output, or, when write is false, only normalises them (-html with -n).
// With images, the file's QC images before and after normalisation are
// summed on the way; the lines' tallies with images or a QC record.
// Returns the GPS time span of the written file's records; none without an
// output.
std::optional<TimeSpan> normalizeEntry(const pairStruct& entry,
                                       const std::vector<refDataStruct>& trajectory,
                                       const OutputModel& model, FileImages* images, bool write) {
  const std::string& name = entry.LASName;
  LasInput in = openLasInput(name, "\nFailed to open file %s for reading\n");
  if (write) std::printf("\r  ... Normalizing intensity for file %s          \r", name.c_str());
  const LAS12Header& h = in.header;
  std::optional<LineRaster> raster;
  if (images != nullptr) raster.emplace(rasterGridFor(h.MinX, h.MinY, h.MaxX, h.MaxY, in.count));
  // Without images, the lines' tallies alone, for the QC record.
  std::optional<LineTallies> lines;
  if (!raster && lineTalliesWanted()) lines.emplace();
  std::optional<AtomicOutput> out;
  if (write) {
    const std::string output = normalizedNameFor(name);
    out.emplace(output);
    compressWhenLaz(in, name, output, *out);
    // The header, the variable-length records (a projection among them) and
    // any other bytes before the first point record are copied verbatim: an
    // output differs from its input in the intensities alone.
    copyVerbatim(in, name, 0, h.OffsetToData, *out);
  }
  ReturnValuesInput kept(returnValuesName(entry), in.count);
  RecordChunks chunks(in, name);
  const NormalizedTally tally =
      normalizeRecords(chunks, in, name, model,
                       {&trajectory, &kept, raster ? &*raster : nullptr, lines ? &*lines : nullptr,
                        out ? &*out : nullptr});
  if (raster) {
    images->grid = raster->grid();
    images->before = raster->beforeImages();
    images->after = raster->afterImages();
    images->footprints = raster->footprints();
    images->unit = linearUnitOf(name);
    addLineTallies(raster->tallies());
    addLinePairSeams(raster->pairSeams());
  }
  if (lines) addLineTallies(*lines);
  if (!write) return std::nullopt;
  // Waveform packets and extended variable length records after the points.
  if (in.keepsTrailingBytes) copyVerbatim(in, name, in.pointsEnd, in.size, *out);
  // With the values kept, the GPS time span is the one the pairing found
  // over the same records.
  const TimeSpan span = kept.available() ? TimeSpan{entry.timeMin, entry.timeMax}
                                         : TimeSpan{tally.timeMin, tally.timeMax};
  out->commit();
  warnAboutOutput(name, tally, span.first, span.last, trajectory, model.truncate);
  return span;
}

void normalizeOrRaster(uint16_t LASID, bool write) {
  const OutputModel model{&powerTable, outputGains, _truncateIntensityFlag == 0};
  const std::optional<TimeSpan> span = normalizeEntry(
      _pairInfo[LASID], _rd, model, imagesWanted() ? &fileImagesOf(LASID) : nullptr, write);
  if (span) {
    _GPSTimeMin = span->first;
    _GPSTimeMax = span->last;
  }
}

}  // namespace

void beginNormalization() {
  prepareModel();
  std::printf("\n");
}

void prepareModel() {
  // (R / _meanRange) ^ exponent depends on the 16-bit range alone.
  outputGains = _fitGainsFlag ? &gainModel() : nullptr;
  const double exponent = outputGains != nullptr ? outputGains->rangeExponent : _normFactor;
  try {
    powerTable.resize(kSixteenBitValues);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the table of range factors");
  }
  for (size_t r = 0; r < powerTable.size(); ++r) {
    powerTable[r] = std::pow(static_cast<double>(r) / _meanRange, exponent);
  }
}

// The images of the QC page come from the same pass (-html).
void normalizeFile(uint16_t LASID) { normalizeOrRaster(LASID, true); }

void rasterAfterModel(uint16_t LASID) { normalizeOrRaster(LASID, false); }

void releaseNormalization() {
  std::vector<double>().swap(powerTable);
  outputGains = nullptr;
}

void endNormalization() {
  std::vector<double>().swap(powerTable);
  // The return-value files are gone: the folders made for them go too.
  removeCreatedFolders();
  std::printf("\r%79s\r", "");
}

void normalizeIntensity() {
  beginNormalization();
  for (size_t k = 0; k < _pairInfo.size(); ++k) normalizeFile(static_cast<uint16_t>(k));
  endNormalization();
}
