#include "pairing/pair_data.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "base/background_writer.h"
#include "base/console.h"
#include "base/output_paths.h"
#include "base/sequential_output.h"
#include "base/temp_files.h"
#include "base/warning.h"
#include "pairing/across_files.h"
#include "pairing/gain_pairs.h"
#include "pairing/pair_store.h"
#include "pairing/pairing_arrays.h"
#include "pairing/written_files.h"
#include "settings/run_settings.h"
#include "trajectory/time_scale.h"
#include "trajectory/trajectory_holes.h"

namespace {

// Ends the run for a member whose range does not fit 16 bits, naming the file
// and the distance.
[[noreturn]] void rangeUnstorable(const char* lasName, const RecordAttributes& attributes,
                                  uint32_t position) {
  const auto it =
      std::lower_bound(attributes.unstorable.begin(), attributes.unstorable.end(),
                       std::make_pair(position, -std::numeric_limits<double>::infinity()));
  const double rounded = it != attributes.unstorable.end() ? it->second : 0.0;
  failRangeUnstorable(lasName, rounded);
}

// True when the next file of the table that this process pairs will reuse
// the working arrays of file LASID: it is about as large (from half as large
// to an eighth larger, by bytes on disk). Keeping them for a file that will
// not reuse them would only raise the memory of this file's pairing.
bool nextHeldFileReuses(uint16_t LASID) {
  for (size_t k = LASID + size_t{1}; k < _pairInfo.size(); ++k) {
    if (!_pairInfo[k].local) continue;
    std::error_code error;
    const uintmax_t now = std::filesystem::file_size(_pairInfo[LASID].LASName, error);
    if (error) return false;
    const uintmax_t next = std::filesystem::file_size(_pairInfo[k].LASName, error);
    return !error && next >= now / 2 && next <= now + now / 8;
  }
  return false;
}

// A file's pair records on their way to its RAI file, made when the first
// block is written, a block at a time; the disk takes each block while the
// next is gathered. Only for files paired once the run's pairs are past the
// pair memory budget: while they are held in memory (the store's own file is not an RAI
// file) the file is never made, and where the run would fail to make it, it
// fails as it would, at the same moment.
class RaiRecords {
 public:
  explicit RaiRecords(const pairStruct& entry) : entry_(entry) {}
  // Whether the file's records go to disk, told once, when its first pairs
  // have made their room in the store: from there on for the whole file.
  void settle(bool onDisk) {
    if (settled_) return;
    settled_ = true;
    if (onDisk) {
      writer_.emplace([this](const unsigned char* data, size_t n) { return rai_->write(data, n); });
    }
  }
  void add(const RangeAngleIntensityStruct& record) {
    if (!writer_) {
      if (++unwritten_ == kBlock) refuseWhereUnwritable();
      return;
    }
    block_.records.push_back(record);
    if (block_.records.size() == kBlock) flush();
  }
  // Writes the last block and completes the file (none without pairs, not
  // even a stale one); ends the run when that fails.
  void finish(uint64_t written) {
    if (!writer_) {
      if (unwritten_ > 0 && unwritten_ < kBlock) refuseWhereUnwritable();
    } else {
      flush();
      if (!writer_->finish() || (rai_ && !rai_->close())) {
        failBecause(rai_ ? rai_->error() : 0, "\nFailed to write binary file %s\n",
                    entry_.RAIName.c_str());
      }
      if (rai_) forgetPendingFile(entry_.RAIName);
    }
    if (written == 0) std::remove(entry_.RAIName.c_str());
  }

 private:
  static constexpr size_t kBlock = 1 << 16;
  struct Block {
    Block() {
      try {
        records.reserve(kBlock);
      } catch (const std::bad_alloc&) {
        failLine("\nFailed to allocate memory for Range/Angle/Intensity structure");
      }
    }
    std::vector<RangeAngleIntensityStruct> records;
  };

  // The stop of create() where the file or its folders could not be made.
  void refuseWhereUnwritable() const {
    if (const int error = creationError(entry_.RAIName, true); error != 0) {
      failBecause(error, "\nFailed to open binary file %s for writing\n", entry_.RAIName.c_str());
    }
  }
  void create() {
    const bool folders = createParentFolders(entry_.RAIName);
    int error = errno;
    if (folders) {
      FileCreation creating;
      rai_ = std::make_unique<SequentialOutput>(entry_.RAIName);
      error = errno;
      // Until it is complete, a failure removes it; a stop by a signal
      // removes it at any time.
      if (rai_->open()) {
        creating.pending(entry_.RAIName);
        creating.temporary(entry_.RAIName);
        rememberWrittenFile(entry_.RAIName, rai_->descriptor());
      }
    }
    if (!rai_ || !rai_->open()) {
      failBecause(error, "\nFailed to open binary file %s for writing\n", entry_.RAIName.c_str());
    }
  }
  void flush() {
    std::vector<RangeAngleIntensityStruct>& records = block_.records;
    if (records.empty()) return;
    if (!rai_) create();
    const auto* first = reinterpret_cast<const unsigned char*>(records.data());
    bytes_.assign(first, first + records.size() * sizeof(RangeAngleIntensityStruct));
    if (!writer_->put(bytes_)) {
      failBecause(rai_->error(), "\nFailed to write binary file %s\n", entry_.RAIName.c_str());
    }
    records.clear();
  }

  const pairStruct& entry_;
  std::unique_ptr<SequentialOutput> rai_;
  Block block_;
  std::vector<unsigned char> bytes_;
  bool settled_ = false;
  uint64_t unwritten_ = 0;  // records of a file never made
  std::optional<BackgroundWriter> writer_;  // only for a file on disk
};

}  // namespace

struct PairAttributeWriter::State {
  explicit State(uint16_t file)
      : LASID(file),
        entry(_pairInfo[file]),
        rai(entry),
        store(pairStore()),
        keepGainPairs(gainPairsKept() && (store.columns() & kTermsColumn) != 0) {}

  void add(const RecordAttributes& a1, uint32_t r1, const RecordAttributes& a2, uint32_t r2,
           const char* name2) {
    const uint8_t p1 = a1.placement[r1];
    const uint8_t p2 = a2.placement[r2];
    if (p1 == kRangeUnstorable) rangeUnstorable(entry.LASName.c_str(), a1, r1);
    if (p2 == kRangeUnstorable) rangeUnstorable(name2, a2, r2);
    if (p1 != kPlaced || p2 != kPlaced) {
      ++leftOut;
      return;
    }
    const RangeAngleIntensityStruct record{a1.range[r1], a1.angle[r1], a1.intensity[r1],
                                           a2.range[r2], a2.angle[r2], a2.intensity[r2]};
    rangeSum += record.Range1 + record.Range2;
    GainPairValues values{record.Intensity1, record.Intensity2, record.Range1,
                          record.Range2,     a1.cosAngle[r1],   a2.cosAngle[r2]};
    if (keepGainPairs) {
      const uint8_t label1 = a1.returnClass[r1];
      const uint8_t label2 = a2.returnClass[r2];
      constexpr uint8_t kClassBits = (1 << kColourShift) - 1;
      values.line1 = a1.line[r1];
      values.line2 = a2.line[r2];
      values.class1 = static_cast<uint8_t>(label1 & kClassBits);
      values.class2 = static_cast<uint8_t>(label2 & kClassBits);
      values.angle1 = record.Angle1;
      values.angle2 = record.Angle2;
      values.colour = label1 >> kColourShift;
    }
    store.append(values);
    ++written;
    rai.add(record);
  }

  const uint16_t LASID;
  pairStruct& entry;
  RaiRecords rai;
  PairStore& store;
  const bool keepGainPairs;
  uint64_t written = 0;
  uint64_t leftOut = 0;
  double rangeSum = 0;
};

PairAttributeWriter::PairAttributeWriter(uint16_t LASID) : state_(std::make_unique<State>(LASID)) {}

PairAttributeWriter::~PairAttributeWriter() = default;

void PairAttributeWriter::add(PairSequence& pairs, const RecordAttributes& attributes) {
  // Every pair joins the run's store; the gain model's values only where it
  // keeps them.
  makeRoomForPairs(state_->store, pairs.size());
  state_->rai.settle(state_->store.spilled());
  const char* name = state_->entry.LASName.c_str();
  pairs.consume([&](const PairIds& pair) {
    state_->add(attributes, pair.first, attributes, pair.second, name);
  });
}

void PairAttributeWriter::add(PairsBetween& pairs, const RecordAttributes& attributes,
                              const RecordAttributes& other, const char* otherName) {
  makeRoomForPairs(state_->store, pairs.size());
  state_->rai.settle(state_->store.spilled());
  pairs.consume([&](const PairIds& pair) {
    state_->add(attributes, pair.first, other, pair.second, otherName);
  });
}

uint32_t PairAttributeWriter::finish(uint64_t& leftOut) {
  State& s = *state_;
  leftOut = s.leftOut;
  if (s.written > std::numeric_limits<uint32_t>::max()) {
    fail("\nFile %s yields more than 4,294,967,295 pairs\n", s.entry.LASName.c_str());
  }
  s.rai.finish(s.written);
  s.store.endFile(s.LASID, s.rangeSum);
  return static_cast<uint32_t>(s.written);
}

uint32_t writePairAttributes(uint16_t LASID, const RecordAttributes& attributes,
                             PairSequence& pairs, uint64_t& leftOut) {
  PairAttributeWriter writer(LASID);
  writer.add(pairs, attributes);
  return writer.finish(leftOut);
}

void failWithoutPairs(const pairStruct& entry) {
  for (size_t k = 0; k < _pairInfo.size(); ++k) {
    if (&_pairInfo[k] == &entry) noteFailingFile(static_cast<int64_t>(k));
  }
  char span[96] = "no returns";
  if (entry.timeMin <= entry.timeMax) {
    std::snprintf(span, sizeof span, "%.6f to %.6f", entry.timeMin, entry.timeMax);
  }
  warn(
      "%s: no pairs found (returns' GPS times %s, trajectory %.6f to %.6f, pair time difference "
      "above %g and below %g, radius %g, distance %g); usual causes: time scales that differ "
      "(GPS week seconds against adjusted standard GPS time), a time window that excludes the "
      "other passes, a radius below the point spacing, or a single pass",
      entry.LASName.c_str(), span, _rd.empty() ? 0.0 : _rd.front().T,
      _rd.empty() ? 0.0 : _rd.back().T, _minTimeBWSwaths, _maxTimeBWSwaths, _resolution,
      _maxPairDist);
  fail("\nFailed to open binary file %s for reading\n", entry.RAIName.c_str());
}

PairingSettings runPairingSettings() {
  return {_resolution, _maxPairDist, _minTimeBWSwaths, _maxTimeBWSwaths, &_rd, runHoleThreshold()};
}

void pairDataToFile(uint16_t LASID) {
  pairStruct& entry = _pairInfo[LASID];
  const bool keep = nextHeldFileReuses(LASID);
  {
    GridIndex& grid = pairingArrays().grid;
    RecordAttributes& attributes = pairingArrays().attributes;
    // The values of every return for the normalised writer, when it runs;
    // without them it computes them itself.
    std::unique_ptr<ReturnValuesOutput> returns;
    if (_skipNormalizationFlag == -1) {
      returns = std::make_unique<ReturnValuesOutput>(returnValuesName(entry));
      if (!returns->open()) returns.reset();
    }
    const PairingSettings settings = runPairingSettings();
    buildGridIndex(entry.LASName, settings, grid, attributes, returns.get());
    if (returns) returns->close();

    // The last file's search holds the run's largest arrays: what it does
    // not read goes first.
    if (!keep) releaseBuildArrays(grid);
    std::printf("\r  ... Searching for return pairs ...\r");
    PairSequence pairs;
    try {
      searchPairs(grid, settings, pairs);
    } catch (const std::bad_alloc&) {
      fail("\nFailed to allocate memory for the return pairs of %s\n", entry.LASName.c_str());
    }
    uint64_t found = pairs.size();
    std::optional<PairAttributeWriter> writer;
    if (_pairAcrossFiles) {
      writer.emplace(LASID);
      // The file's own pairs go first; then, later file by later file, those
      // with its returns, while the file's grid is still at hand.
      writer->add(pairs, attributes);
      found += pairWithLaterFiles(
          LASID, grid, settings,
          [&](PairsBetween& between, const RecordAttributes& other, const char* otherName) {
            writer->add(between, attributes, other, otherName);
          });
    }
    std::printf("\r  Found %llu pairs                     \n",
                static_cast<unsigned long long>(found));
    // Only the attributes are needed from here on. The grid's arrays wait
    // for the next file, but never past the last one's search: the run's
    // memory peaks while the last file's pairs join those of all others.
    if (!keep) releaseGridArrays(grid);

    if (found > 0) {
      std::printf("  ... Computing Range for first return in a pair ...");
      std::printf("\r  ... Computing Range for second return in a pair ...");
    }
    uint64_t leftOut = 0;
    if (!writer) {
      writer.emplace(LASID);
      writer->add(pairs, attributes);
    }
    entry.nPairs = writer->finish(leftOut);
    entry.timeMin = attributes.timeMin;
    entry.timeMax = attributes.timeMax;
    warnAboutTimeScale(entry.LASName, grid.ph12, attributes.timeMin, attributes.timeMax, _rd);
    warnAboutHoles(entry.LASName, _rd, attributes.holes, attributes.holeThreshold);
    warnAboutSensorBelow(entry.LASName, attributes.sensorBelow);
    if (leftOut > 0) {
      warn(
          "%s: %llu pairs left out: a return lies outside the trajectory's time span (returns "
          "%.6f to %.6f, trajectory %.6f to %.6f); check that both use one GPS time scale",
          entry.LASName.c_str(), static_cast<unsigned long long>(leftOut), attributes.timeMin,
          attributes.timeMax, _rd.front().T, _rd.back().T);
    }
  }
  if (!keep) releasePairingArrays();
  std::printf("\r%77s\r", "");
}
