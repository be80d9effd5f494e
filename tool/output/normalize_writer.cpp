#include "output/normalize_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/background_writer.h"
#include "base/console.h"
#include "base/parallel.h"
#include "base/sequential_output.h"
#include "base/temp_files.h"
#include "base/warning.h"
#include "las/las_input.h"
#include "las/list_file.h"
#include "las/point_layout.h"
#include "pairing/gain_pairs.h"
#include "pairing/return_values.h"
#include "raster/file_images.h"
#include "settings/run_settings.h"
#include "trajectory/range_angle.h"

namespace {

// Clamps a stored value into [1, 255].
uint16_t clampTo255(double n) {
  if (n > 255) return 255;
  if (n < 1) return 1;
  return static_cast<uint16_t>(n);
}

// A temporary file beside the output, renamed into place once complete, so
// that a failed run never leaves a truncated output. Its name
// (NAME_NormI.las.partial.XXXXXX) is new: the run removes only what it
// created, never a file of someone else's.
class AtomicOutput {
 public:
  explicit AtomicOutput(std::string name)
      : name_(std::move(name)), file_(name_ + ".partial", SequentialOutput::UniqueSuffix{}) {
    if (file_.open()) creating_.pending(file_.path());
    creating_.done();
    if (!file_.open()) {
      failBecause(errno, "\nCannot open output file %s for writing intensity normalized data\n",
                  name_.c_str());
    }
    temporary_ = file_.path();
  }
  ~AtomicOutput() {
    if (!committed_) std::remove(temporary_.c_str());
  }
  void write(const void* data, size_t bytes) {
    if (!append(data, bytes)) failWrite();
  }
  // Appends bytes; false when that failed (failWrite then ends the run).
  bool append(const void* data, size_t bytes) { return file_.write(data, bytes); }
  void commit() {
    if (!file_.close()) failWrite();
    if (!completePendingFile(temporary_, name_)) failWrite();
    committed_ = true;
  }

  [[noreturn]] void failWrite() {
    const int error = file_.error() != 0 ? file_.error() : errno;
    std::remove(temporary_.c_str());
    failBecause(error, "\nFailed to write intensity normalized data to %s\n", name_.c_str());
  }

 private:
  std::string name_;
  FileCreation creating_;  // from before file_ is made until it is named
  SequentialOutput file_;
  std::string temporary_;
  bool committed_ = false;
};

// Copies bytes [from, to) of the input into the output unchanged.
void copyVerbatim(LasInput& in, const std::string& name, uint64_t from, uint64_t to,
                  AtomicOutput& out) {
  std::vector<unsigned char> buffer;
  constexpr uint64_t kPiece = 8u << 20;
  for (uint64_t at = from; at < to; at += kPiece) {
    readBytes(in, name, at, static_cast<size_t>(std::min(kPiece, to - at)), buffer);
    out.write(buffer.data(), buffer.size());
  }
}

}  // namespace

uint16_t normalizedIntensityOfCosine(double power, double cosine, uint16_t intensity, bool truncate,
                                     bool& saturated) {
  return storedIntensity(cosine * (power * intensity), truncate, saturated);
}

double gainNormalizedValue(const GainModel& model, uint16_t line, uint8_t returnClass, double power,
                           double cosine, uint16_t intensity) {
  const double incidence =
      model.incidenceForm == IncidenceForm::kCurve
          ? std::exp(curveLogFactor(model.angleCurve, std::acos(cosine) / kDegreesToRadians))
          : std::pow(cosine, -model.incidenceExponent);
  return model.lineGain(line) * model.classGains[returnClass] * incidence * (power * intensity);
}

uint16_t storedIntensity(double value, bool truncate, bool& saturated) {
  const double n = std::trunc(value);
  saturated = false;
  if (truncate) {
    // [1, 255]; a value that is not a number counts as 0.
    saturated = n > 255;
    return n == n ? clampTo255(n) : 1;
  }
  if (!(n < 65536)) {
    saturated = n == n;
    return n == n ? 65535 : 0;
  }
  return n < 0 ? 0 : static_cast<uint16_t>(n);
}

namespace {

// (R / _meanRange) ^ exponent for every 16-bit range, from
// beginNormalization on: the one exponent, or the gain model's.
std::vector<double> powerTable;
// The gain model of the outputs (-gains), else null.
const GainModel* outputGains = nullptr;

// Normalises the records of entry and writes them to its output, or, when
// write is false, only normalises them (-html with -n). With images, the
// file's QC images before and after normalisation are summed on the way.
void normalizeEntry(const pairStruct& entry, bool truncate, FileImages* images, bool write) {
  const std::string& name = entry.LASName;
  LasInput in = openLasInput(name, "\nFailed to open file %s for reading\n");
  if (write) std::printf("\r  ... Normalizing intensity for file %s          \r", name.c_str());
  const LAS12Header& h = in.header;
  const PointLayout layout = *in.layout;
  std::optional<LineRaster> raster;
  if (images != nullptr) raster.emplace(rasterGridFor(h.MinX, h.MinY, h.MaxX, h.MaxY, in.count));
  // Per record of a chunk: its cell on the raster and its input intensity.
  std::vector<uint32_t> rasterCells;
  std::vector<uint16_t> inputIntensities;

  std::optional<AtomicOutput> out;
  if (write) {
    out.emplace(normalizedNameFor(name));
    // The header, the variable-length records (a projection among them) and
    // any other bytes before the first point record are copied verbatim: an
    // output differs from its input in the intensities alone.
    copyVerbatim(in, name, 0, h.OffsetToData, *out);
  }

  // Each chunk is normalised in two halves, each with its own walk along the
  // trajectory; every record's value depends on the record alone.
  struct HalfResult {
    double timeMin = std::numeric_limits<double>::infinity();
    double timeMax = -std::numeric_limits<double>::infinity();
    uint64_t placed = 0;
    uint64_t notPlaced = 0;
    uint64_t saturated = 0;
    size_t unstorable = static_cast<size_t>(-1);  // first such record in the chunk
    double unstorableRange = 0;
  };
  TrajectoryLocator locators[2] = {TrajectoryLocator(_rd), TrajectoryLocator(_rd)};
  std::vector<unsigned char> chunk;
  // Range, placement and cosine of every return as the pairing computed them,
  // where it kept them; else computed here, to the same bits.
  ReturnValuesInput kept(returnValuesName(entry), in.count);
  std::vector<ReturnValues> values;
  const uint32_t perChunk = chunkRecords(in.length);
  double timeMin = std::numeric_limits<double>::infinity();
  double timeMax = -std::numeric_limits<double>::infinity();
  uint64_t placed = 0;
  uint64_t notPlaced = 0;
  uint64_t saturated = 0;
  // The disk writes each normalised chunk while the next is read and
  // normalised.
  BackgroundWriter writer(
      [&out](const unsigned char* data, size_t bytes) { return out->append(data, bytes); });
  for (uint32_t first = 0; first < in.count; first += perChunk) {
    const uint32_t m = std::min(perChunk, in.count - first);
    readRecords(in, name, first, m, chunk);
    if (kept.available()) kept.read(m, values);
    if (raster) {
      rasterCells.resize(m);
      inputIntensities.resize(m);
    }
    HalfResult halves[2];
    parallelHalves(m, [&](int half, size_t from, size_t to) {
      HalfResult& r = halves[half];
      TrajectoryLocator& locator = locators[half];
      if (raster) {
        raster->findCells(chunk.data(), from, to, in.length, layout, h, rasterCells.data(),
                          inputIntensities.data());
      }
      // Counted here and stored once: the loop keeps them in registers.
      uint64_t placedHere = 0, saturatedHere = 0;
      for (size_t k = from; k < to; ++k) {
        unsigned char* rec = chunk.data() + k * in.length;
        // Each field read where it lies: a copy of the packed record would
        // be read back across two stores.
        uint16_t range = 0;
        uint8_t placementCode = 0;
        double cosOrRange = 0;
        uint16_t intensity = 0;
        if (kept.available()) {
          const ReturnValues& v = values[k];
          range = v.range;
          placementCode = v.placement;
          cosOrRange = v.value;
          std::memcpy(&intensity, rec + LAS_RECORD_INTENSITY, sizeof intensity);
        } else {
          const PointFields p = readPoint(rec, layout);
          intensity = p.Intensity;
          r.timeMin = std::fmin(r.timeMin, p.GPSTime);
          r.timeMax = std::fmax(r.timeMax, p.GPSTime);
          float angle = 0;
          double rounded = 0;
          placementCode = rangeAndAngle(locator, p.GPSTime, worldX(h, p.X), worldY(h, p.Y),
                                        worldZ(h, p.Z), range, angle, &rounded);
          cosOrRange = placementCode == kPlaced ? std::cos(angle * kDegreesToRadians) : rounded;
        }
        const auto placement = static_cast<Placement>(placementCode);
        uint16_t value = intensity;
        if (placement == kPlaced) {
          bool over = false;
          if (outputGains != nullptr) {
            uint16_t line = 0;
            uint8_t returnClass = 0;
            recordLabels(rec, layout, line, returnClass);
            value = storedIntensity(gainNormalizedValue(*outputGains, line, returnClass,
                                                        powerTable[range], cosOrRange, intensity),
                                    truncate, over);
          } else {
            value = normalizedIntensityOfCosine(powerTable[range], cosOrRange, intensity, truncate,
                                                over);
          }
          ++placedHere;
          saturatedHere += over;
        } else if (placement == kOutsideTrajectory) {
          ++r.notPlaced;
          if (truncate) value = clampTo255(value);
        } else if (r.unstorable == static_cast<size_t>(-1)) {
          r.unstorable = k;
          r.unstorableRange = cosOrRange;
        }
        std::memcpy(rec + LAS_RECORD_INTENSITY, &value, sizeof value);
      }
      r.placed = placedHere;
      r.saturated = saturatedHere;
    });
    for (const HalfResult& r : halves) {
      // Without an output (-n) such a return keeps its intensity: a run
      // with -n does not stop for a return it never writes.
      if (write && r.unstorable != static_cast<size_t>(-1)) {
        failRangeUnstorable(name.c_str(), r.unstorableRange);
      }
      timeMin = std::fmin(timeMin, r.timeMin);
      timeMax = std::fmax(timeMax, r.timeMax);
      placed += r.placed;
      notPlaced += r.notPlaced;
      saturated += r.saturated;
    }
    if (raster) {
      raster->addChunk(chunk.data(), m, in.length, layout, rasterCells.data(),
                       inputIntensities.data());
    }
    if (write && !writer.put(chunk)) out->failWrite();
  }
  if (raster) {
    images->grid = raster->grid();
    images->before = raster->beforeImages();
    images->after = raster->afterImages();
  }
  if (!write) return;
  if (!writer.finish()) out->failWrite();
  // Waveform packets and extended variable length records after the points.
  if (in.keepsTrailingBytes) copyVerbatim(in, name, in.pointsEnd, in.size, *out);
  // With the values kept, the GPS time span is the one the pairing found
  // over the same records.
  if (kept.available()) {
    timeMin = entry.timeMin;
    timeMax = entry.timeMax;
  }
  out->commit();
  _GPSTimeMin = timeMin;
  _GPSTimeMax = timeMax;
  if (notPlaced > 0) {
    warn(
        "%s: %llu returns not normalised: they lie outside the trajectory's time span (returns "
        "%.6f to %.6f, trajectory %.6f to %.6f); check that both use one GPS time scale",
        name.c_str(), static_cast<unsigned long long>(notPlaced), timeMin, timeMax, _rd.front().T,
        _rd.back().T);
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

void normalizeOrRaster(uint16_t LASID, bool write) {
  normalizeEntry(_pairInfo[LASID], _truncateIntensityFlag == 0,
                 imagesWanted() ? &fileImagesOf(LASID) : nullptr, write);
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
    powerTable.resize(65536);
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
