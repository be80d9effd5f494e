/*
 * Gathers the pairs of the gain model in three parallel columns (terms, levels and angles), held
 * in memory until a byte budget is passed and from then on written to a temporary file one full
 * block at a time. makeRoomForGainPairs comes before the filling, as it decides whether to spill;
 * append and appendAdopted then add pairs and write out each block they complete, and readBlock
 * fetches written pairs back. One store serves the run, created by the first call of gainPairs and
 * dropped by releaseGainPairs.
 */
#include "pairing/gain_pairs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <optional>

#include "base/console.h"
#include "pairing/pair_memory.h"
#include "settings/run_settings.h"

const char* const kReturnClassNames[kReturnClasses] = {"single", "first_of_many", "intermediate",
                                                       "last_of_many"};

namespace {
std::optional<GainPairs> stored;
}  // namespace

// Hundredths of a degree without the sign: -12.34 gives 1234. A NaN fails the comparison and is
// stored as kMaxStoredAngle, like an angle that is too large.
uint16_t storedAngle(float degrees) {
  const float hundredths = std::round(std::fabs(degrees) * 100.0f);
  return hundredths < static_cast<float>(kMaxStoredAngle) ? static_cast<uint16_t>(hundredths)
                                                          : kMaxStoredAngle;
}

int checkerColour(double x, double y) {
  const double sum = std::floor(x / kCheckerSquare) + std::floor(y / kCheckerSquare);
  if (!std::isfinite(sum)) return 0;
  // fmod keeps the sign of its argument, hence the fabs: squares 2 and -5 sum to -3, which becomes
  // 3 and gives colour 1.
  return std::fmod(std::fabs(sum), 2.0) == 1.0 ? 1 : 0;
}

const double* logTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(kSixteenBitValues);
    t[0] = std::numeric_limits<double>::quiet_NaN();
    for (size_t v = 1; v < t.size(); ++v) t[v] = std::log(static_cast<double>(v));
    return t;
  }();
  return table.data();
}

uint32_t GainPairs::linePairIndex(uint32_t ids) {
  if (ids == lastIds_) return lastIndex_;
  // The index offered is the length of linePairs_ before the push, so that linePairs_[index] gives
  // the ids back. For ids already known the map keeps their first index.
  const auto [it, added] =
      linePairIndex_.try_emplace(ids, static_cast<uint32_t>(linePairs_.size()));
  if (added) {
    if (linePairs_.size() > kMaxLinePairs) {
      failLine("\nMore pairs of flight lines than the gain model can tell apart");
    }
    linePairs_.push_back(ids);
  }
  lastIds_ = ids;
  lastIndex_ = it->second;
  return lastIndex_;
}

void GainPairs::append(const GainPairValues& pair) {
  const double* log = logTable();
  // log 0 is NaN: a pair with an intensity or a range of 0 gets a y of NaN
  // and is left out, with those of a d that is not finite.
  const double y = (log[pair.intensity2] - log[pair.intensity1]) +
                   (rangeExponent_ * log[pair.range2] - rangeExponent_ * log[pair.range1]);
  GainTerm term{};
  term.y = static_cast<float>(y);
  term.d = static_cast<float>(std::log(pair.cos1 / pair.cos2));
  const bool usable = std::isfinite(term.d) && std::isfinite(y);
  const uint32_t linePair =
      usable ? linePairIndex(static_cast<uint32_t>(pair.line1) << 16 | pair.line2) : 0;
  term.key = PairKey::of(linePair, pair.class1, pair.class2);
  terms_.push_back(term);
  levels_.push_back({pair.intensity1, pair.intensity2, pair.range1, pair.range2});
  // The colour takes bit 15 beside the first angle, which relies on kMaxStoredAngle fitting in the
  // lower 15 bits.
  angles_.push_back({static_cast<uint16_t>(storedAngle(pair.angle1) | (pair.colour & 1) << 15),
                     storedAngle(pair.angle2)});
  if (spilled() && terms_.size() == blockPairs_) writeFullBlock();
}

void GainPairs::appendAdopted(const GainPairBlock& block,
                              const std::vector<uint32_t>& sourceLinePairs) {
  for (uint64_t k = 0; k < block.count;) {
    // Spilled, up to the end of the block in memory.
    const uint64_t n =
        spilled() ? std::min(block.count - k, blockPairs_ - terms_.size()) : block.count - k;
    // With blocks of 1000 pairs and 900 in memory, 250 adopted pairs go in as 100, a block write,
    // then 150. The block in memory is short of full on entry, so n is at least 1 and the loop
    // advances.
    const size_t at = terms_.size();
    terms_.insert(terms_.end(), block.terms + k, block.terms + k + n);
    levels_.insert(levels_.end(), block.levels + k, block.levels + k + n);
    angles_.insert(angles_.end(), block.angles + k, block.angles + k + n);
    for (size_t p = at; p < terms_.size(); ++p) {
      GainTerm& term = terms_[p];
      const uint32_t source = term.key.linePair();
      if (source >= sourceLinePairs.size())
        failLine("\nGain model pairs of another rank are damaged");
      // The index refers to the source's own list, so it is turned into ids and registered here.
      // Index 0 needs no translation.
      if (source != 0) term.key = term.key.withLinePair(linePairIndex(sourceLinePairs[source]));
    }
    k += n;
    if (spilled() && terms_.size() == blockPairs_) writeFullBlock();
  }
}

void GainPairs::reserve(uint64_t more) {
  // Once spilled, the columns hold at most one block, for which spill left the capacity.
  if (spilled()) return;
  const uint64_t n = size() + more;
  try {
    terms_.reserve(n);
    levels_.reserve(n);
    angles_.reserve(n);
  } catch (const std::bad_alloc&) {
    failLine("\nFailed to allocate memory for the pairs of the gain model");
  }
}

GainPairs::BlockBuffers::BlockBuffers(uint64_t pairs, bool levelsOnly)
    : pairs(pairs), levelsOnly(levelsOnly) {
  try {
    levels.resize(pairs);
    if (levelsOnly) return;
    terms.resize(pairs);
    angles.resize(pairs);
  } catch (const std::bad_alloc&) {
    // Made on either thread, as readBlock's failures.
    throw RunFailure(0, "\nFailed to allocate memory for the pairs of the gain model\n");
  }
}

std::string GainPairs::folderName() const {
  return folder_.empty() ? "the working folder" : folder_;
}

void GainPairs::spill(const std::string& folder, uint64_t blockPairs) {
  if (spilled()) return;
  folder_ = folder;
  blockPairs_ = blockPairs;
  if (!file_.open(folder)) {
    failBecause(errno, "\nFailed to create a temporary file for the gain model's pairs in %s\n",
                folderName().c_str());
  }
  // The whole blocks go to the file, the rest to streams of one block.
  const auto whole = static_cast<size_t>(terms_.size() / blockPairs_ * blockPairs_);
  for (size_t at = 0; at < whole; at += blockPairs_) writeBlock(at, blockPairs_, at);
  BlockBuffers rest(blockPairs_);
  const auto from = static_cast<std::ptrdiff_t>(whole);
  std::copy(terms_.begin() + from, terms_.end(), rest.terms.begin());
  std::copy(levels_.begin() + from, levels_.end(), rest.levels.begin());
  std::copy(angles_.begin() + from, angles_.end(), rest.angles.begin());
  const size_t kept = terms_.size() - whole;
  onDisk_ = whole;
  // The swap leaves the large arrays to rest, which frees them on return. Cutting the size
  // afterwards keeps the capacity of one block.
  terms_.swap(rest.terms);
  levels_.swap(rest.levels);
  angles_.swap(rest.angles);
  terms_.resize(kept);
  levels_.resize(kept);
  angles_.resize(kept);
}

// A block lies in the file as its terms, then its levels, then its angles, at offsets fixed by
// blockPairs_. The pair number first must therefore be a multiple of blockPairs_, and readBlock
// must compute the same offsets.
void GainPairs::writeBlock(size_t at, size_t n, uint64_t first) {
  const uint64_t termsAt = first * kGainPairBytes;
  const uint64_t levelsAt = termsAt + blockPairs_ * sizeof(GainTerm);
  const uint64_t anglesAt = levelsAt + blockPairs_ * sizeof(PairLevels);
  if (!file_.writeAt(terms_.data() + at, n * sizeof(GainTerm), termsAt) ||
      !file_.writeAt(levels_.data() + at, n * sizeof(PairLevels), levelsAt) ||
      !file_.writeAt(angles_.data() + at, n * sizeof(PairAngles), anglesAt)) {
    failBecause(errno, "\nFailed to write the gain model's pairs to a temporary file in %s\n",
                folderName().c_str());
  }
}

void GainPairs::writeFullBlock() {
  writeBlock(0, terms_.size(), onDisk_);
  onDisk_ += terms_.size();
  terms_.clear();
  levels_.clear();
  angles_.clear();
}

GainPairBlock GainPairs::readBlock(uint64_t from, uint64_t to, BlockBuffers& buffers) const {
  const uint64_t block = from / blockPairs_ * blockPairs_;
  // A read stops at the end of its block, since the columns are contiguous only within one. With
  // blocks of 1000 and buffers as large, from 1200 and to 2600 give block 1000, within 200 and n
  // 800; the next read starts at 2000.
  const uint64_t n = std::min({to, block + blockPairs_, from + buffers.pairs}) - from;
  const uint64_t within = from - block;
  const uint64_t offset = block * kGainPairBytes;
  const uint64_t levelsAt = offset + blockPairs_ * sizeof(GainTerm);
  const uint64_t anglesAt = levelsAt + blockPairs_ * sizeof(PairLevels);
  const bool all = !buffers.levelsOnly;
  if ((all && !file_.readAt(buffers.terms.data(), n * sizeof(GainTerm),
                            offset + within * sizeof(GainTerm))) ||
      !file_.readAt(buffers.levels.data(), n * sizeof(PairLevels),
                    levelsAt + within * sizeof(PairLevels)) ||
      (all && !file_.readAt(buffers.angles.data(), n * sizeof(PairAngles),
                            anglesAt + within * sizeof(PairAngles)))) {
    // Readers run in a step's parts, on any of the run's threads: the failure
    // ends the run on its own.
    throw RunFailure(errno, formatted("\nFailed to read the gain model's pairs from a temporary "
                                      "file in %s\n",
                                      folderName().c_str()));
  }
  if (!all) return {nullptr, buffers.levels.data(), nullptr, from, n};
  return {buffers.terms.data(), buffers.levels.data(), buffers.angles.data(), from, n};
}

namespace {
bool keptForPage = false;
}  // namespace

bool gainPairsKept() {
  return _fitGainsFlag || !_qcFileName.empty() || (keptForPage && !_htmlFileName.empty());
}

void keepGainPairsForPage(bool keep) { keptForPage = keep; }

GainPairs& gainPairs() {
  // The range exponent is taken when the store is created; a later change does not reach the store
  // until it is released and made anew.
  if (!stored) stored.emplace(_gainRangeExponent);
  return *stored;
}

void releaseGainPairs() { stored.reset(); }

// heldBytes counts against the same budget as the pairs. Spilling is one-way: once it has
// happened, the reserve below does nothing.
void makeRoomForGainPairs(GainPairs& pairs, uint64_t more, uint64_t heldBytes) {
  const uint64_t budget = maxInMemoryPairBytes();
  const uint64_t bytes = heldBytes + (pairs.size() + more) * kGainPairBytes;
  if (!pairs.spilled() && bytes > budget) {
    // A block, which each reader holds once, is an eighth of the budget.
    const uint64_t block =
        std::clamp(budget / 8 / kGainPairBytes, kMinGainPairBlock, kGainPairBlock);
    pairs.spill(_tempFolder, block);
  }
  pairs.reserve(more);
}
