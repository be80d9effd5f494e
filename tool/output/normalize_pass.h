// The pass of the normalised writer over the records of one LAS file: each
// chunk's intensities replaced in place by the model's, the chunk handed to
// the output, and the file's QC images summed on the way.
#ifndef VORDIX_NORMALIZE_PASS_H
#define VORDIX_NORMALIZE_PASS_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "gain/gain_fit.h"
#include "las/record_chunks.h"
#include "output/atomic_output.h"
#include "pairing/return_values.h"
#include "raster/line_raster.h"
#include "settings/record_types.h"
#include "trajectory/range_angle.h"

// The model the outputs take.
struct OutputModel {
  const std::vector<double>* power = nullptr;  // (R / _meanRange) ^ exponent per 16-bit range
  const GainModel* gains = nullptr;            // the gain model (-gains), else null
  bool truncate = false;                       // -tr: intensities into [1, 255]
};

// What the normalisation of records counted.
struct NormalizedTally {
  double timeMin = std::numeric_limits<double>::infinity();
  double timeMax = -std::numeric_limits<double>::infinity();
  uint64_t placed = 0;
  uint64_t notPlaced = 0;
  uint64_t saturated = 0;
  size_t unstorable = static_cast<size_t>(-1);  // first such record in the chunk
  double unstorableRange = 0;
};

// The inputs of the pass besides the records.
struct NormalizeSources {
  const std::vector<refDataStruct>* trajectory = nullptr;  // sorted by time
  ReturnValuesInput* kept = nullptr;  // the values the pairing kept, when available()
  LineRaster* raster = nullptr;       // the QC images (-html), else null
  LineTallies* tallies = nullptr;     // without images, the lines' tallies (-qc), else null
  AtomicOutput* out = nullptr;        // the output, else null (-n: nothing written)
};

// Normalises every record of the file name in file order and writes each
// chunk to sources.out, when there is one. Ends the run when a chunk cannot
// be read or written, or, with an output, for a return whose range cannot
// be stored. The tally's time span covers the records whose values were
// computed here.
NormalizedTally normalizeRecords(RecordChunks& chunks, const LasInput& in, const std::string& name,
                                 const OutputModel& model, const NormalizeSources& sources);

#endif
