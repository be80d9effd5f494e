#include "gain/gain_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "base/parallel.h"
#include "base/warning.h"
#include "gain/least_squares.h"
#include "settings/run_settings.h"

namespace {

GainModel runModel;

// Sums over the pairs of one (line 1, line 2, class 1, class 2) combination,
// with y the log ratio the gains and k must explain and d the log cosine
// ratio: each such pair asks a1 - a2 + b1 - b2 - k d = y.
struct KeySums {
  double n = 0, d = 0, y = 0, dd = 0, dy = 0;
};

// Pair p adds to bank p mod kBanks of its key, so that consecutive pairs of
// one key do not wait on each other's sums; the banks are added in bank order
// at the end.
constexpr int kBanks = 4;
// Two doubles side by side: the pairs' d and y are added, and multiplied by
// d, as one.
typedef double Double2 __attribute__((vector_size(16)));
struct BankSums {
  Double2 dy;       // sums of d, y
  Double2 squares;  // sums of d d, d y
  double n;
  double unused;
};
static_assert(sizeof(BankSums) == 48, "BankSums is three 16-byte lanes");

// Sums of terms from .. to - 1 into sums: kBanks per key, key-major. The
// pairs left out (line pair 0) add to sums that are never read, which keeps
// the loop free of branches.
void sumTerms(const GainTerm* terms, uint64_t from, uint64_t to, BankSums* sums) {
  auto add = [&](uint64_t p, size_t bank) __attribute__((always_inline)) {
    const GainTerm t = terms[p];
    const Double2 v = {t.d, t.y};
    BankSums& s = sums[size_t{t.key} * kBanks + bank];
    s.dy += v;
    s.squares += v[0] * v;
    s.n += 1;
  };
  uint64_t p = from;
  for (; p < to && p % kBanks != 0; ++p) add(p, p % kBanks);
  for (; p + kBanks <= to; p += kBanks) {
    static_assert(kBanks == 4);
    add(p, 0);
    add(p + 1, 1);
    add(p + 2, 2);
    add(p + 3, 3);
  }
  for (; p < to; ++p) add(p, p % kBanks);
}

// The sums of every line pair that occurs, in the order first met in the
// pairs, 16 class combinations each.
struct KeyTable {
  std::vector<std::pair<uint32_t, uint32_t>> lines;  // line indices
  std::vector<KeySums> sums;                         // 16 per line pair
  size_t size() const { return lines.size(); }
  const KeySums& at(size_t k, int classes) const { return sums[k * 16 + classes]; }
};

// "1, 2, 5" for the PointSourceIDs of the listed line indices.
std::string idList(const std::vector<size_t>& indices, const std::vector<LineGain>& lines) {
  std::string text;
  for (size_t i : indices) {
    if (!text.empty()) text += ", ";
    text += std::to_string(lines[i].pointSourceId);
  }
  return text;
}

// The model with its lines in PointSourceID order.
GainModel byId(GainModel model) {
  std::sort(model.lines.begin(), model.lines.end(),
            [](const LineGain& a, const LineGain& b) { return a.pointSourceId < b.pointSourceId; });
  return model;
}

}  // namespace

GainModel fitGainModel(const GainPairs& pairs) {
  GainModel model;
  model.rangeExponent = pairs.rangeExponent();
  model.lineGainById.assign(65536, 1.0);

  // Lines with returns in PointSourceID order, and the index of each; a line
  // met in the pairs without counted returns is added when met.
  constexpr uint32_t kUnknown = UINT32_MAX;
  std::vector<uint32_t> lineIndex(65536, kUnknown);
  auto addLine = [&](size_t id, uint64_t returns) {
    lineIndex[id] = static_cast<uint32_t>(model.lines.size());
    LineGain line;
    line.pointSourceId = static_cast<uint16_t>(id);
    line.returns = returns;
    model.lines.push_back(line);
  };
  for (size_t id = 0; id < pairs.lineReturns.size(); ++id) {
    if (pairs.lineReturns[id] != 0) addLine(id, pairs.lineReturns[id]);
  }

  // One pass over the pairs, in two halves: the sums of every key.
  const std::vector<uint32_t>& linePairs = pairs.linePairs();
  const size_t slots = linePairs.size() * 16 * kBanks;
  std::vector<BankSums> parts[2];
  inTwoHalves(pairs.size(), [&](int half, size_t from, size_t to) {
    parts[half].assign(slots, BankSums{});
    sumTerms(pairs.terms.data(), from, to, parts[half].data());
  });
  // The halves' sums per line pair, in the order the pairs first meet them,
  // and the lines met without counted returns in that order too.
  KeyTable keys;
  for (size_t j = 1; j < linePairs.size(); ++j) {
    const uint32_t ids = linePairs[j];
    for (const uint32_t id : {ids >> 16, ids & 0xFFFFu}) {
      if (lineIndex[id] == kUnknown) addLine(id, 0);
    }
    keys.lines.push_back({lineIndex[ids >> 16], lineIndex[ids & 0xFFFFu]});
    keys.sums.resize(keys.sums.size() + 16);
    KeySums* to = &keys.sums[(j - 1) * 16];
    for (const std::vector<BankSums>& part : parts) {
      if (part.empty()) continue;
      for (int bank = 0; bank < kBanks; ++bank) {
        for (int c = 0; c < 16; ++c) {
          const BankSums& s = part[(j * 16 + c) * kBanks + bank];
          KeySums& t = to[c];
          t.n += s.n;
          t.d += s.dy[0];
          t.y += s.dy[1];
          t.dd += s.squares[0];
          t.dy += s.squares[1];
        }
      }
    }
  }

  const size_t lineCount = model.lines.size();
  // Pairs to other lines and to other classes.
  uint64_t usable = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto [l1, l2] = keys.lines[k];
    for (int c = 0; c < 16; ++c) {
      const uint64_t count = static_cast<uint64_t>(keys.at(k, c).n);
      usable += count;
      if (l1 != l2) {
        model.lines[l1].pairs += count;
        model.lines[l2].pairs += count;
      }
      const int c1 = c & 3, c2 = c >> 2;
      if (c1 != c2) {
        model.classPairs[c1] += count;
        model.classPairs[c2] += count;
      }
    }
  }
  if (usable < kMinPairsForGain) {
    warn("gain model: %llu usable pairs, under %llu; no gain and no incidence exponent fitted",
         static_cast<unsigned long long>(usable),
         static_cast<unsigned long long>(kMinPairsForGain));
    return byId(std::move(model));
  }
  for (LineGain& line : model.lines) {
    line.fitted = line.pairs >= kMinPairsForGain;
    if (line.pairs == 0) {
      warn("line %u: no pairs with any other line; its gain stays 1", line.pointSourceId);
    } else if (!line.fitted) {
      warn("line %u: %llu pairs with other lines, under %llu; its gain is not fitted and stays 1",
           line.pointSourceId, static_cast<unsigned long long>(line.pairs),
           static_cast<unsigned long long>(kMinPairsForGain));
    }
  }
  for (int c = 0; c < kReturnClasses; ++c) {
    model.classFitted[c] = model.classPairs[c] >= kMinPairsForGain;
    if (!model.classFitted[c] && pairs.classReturns[c] > 0) {
      warn(
          "return class %s: %llu pairs with other classes, under %llu; its gain is not fitted "
          "and stays 1",
          kReturnClassNames[c], static_cast<unsigned long long>(model.classPairs[c]),
          static_cast<unsigned long long>(kMinPairsForGain));
    }
  }

  // Unknowns: the fitted lines, the fitted classes, then k.
  std::vector<int> lineColumn(lineCount, -1);
  std::vector<int> classColumn(kReturnClasses, -1);
  size_t columns = 0;
  for (size_t i = 0; i < lineCount; ++i) {
    if (model.lines[i].fitted) lineColumn[i] = static_cast<int>(columns++);
  }
  for (int c = 0; c < kReturnClasses; ++c) {
    if (model.classFitted[c]) classColumn[c] = static_cast<int>(columns++);
  }
  const size_t kColumn = columns++;
  std::vector<double> a(columns * columns, 0.0), b(columns, 0.0);
  Groups lineGroups(lineCount), classGroups(kReturnClasses);
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto [l1, l2] = keys.lines[k];
    const bool crossLine = l1 != l2;
    if (crossLine && (lineColumn[l1] < 0 || lineColumn[l2] < 0)) continue;
    for (int c = 0; c < 16; ++c) {
      const KeySums& s = keys.at(k, c);
      const int c1 = c & 3, c2 = c >> 2;
      const bool crossClass = c1 != c2;
      if (s.n == 0 || (crossClass && (classColumn[c1] < 0 || classColumn[c2] < 0))) continue;
      model.pairsUsed += static_cast<uint64_t>(s.n);
      // The +1/-1 entries of the pairs' rows.
      size_t at[4];
      double sign[4];
      int m = 0;
      if (crossLine) {
        at[m] = static_cast<size_t>(lineColumn[l1]), sign[m++] = 1;
        at[m] = static_cast<size_t>(lineColumn[l2]), sign[m++] = -1;
        lineGroups.join(l1, l2);
      }
      if (crossClass) {
        at[m] = static_cast<size_t>(classColumn[c1]), sign[m++] = 1;
        at[m] = static_cast<size_t>(classColumn[c2]), sign[m++] = -1;
        classGroups.join(static_cast<size_t>(c1), static_cast<size_t>(c2));
      }
      for (int u = 0; u < m; ++u) {
        for (int v = 0; v < m; ++v) a[at[u] * columns + at[v]] += s.n * sign[u] * sign[v];
        a[at[u] * columns + kColumn] -= s.d * sign[u];
        a[kColumn * columns + at[u]] -= s.d * sign[u];
        b[at[u]] += s.y * sign[u];
      }
      a[kColumn * columns + kColumn] += s.dd;
      b[kColumn] -= s.dy;
    }
  }
  if (model.pairsUsed < kMinPairsForGain) {
    warn(
        "gain model: %llu pairs left once the gains that cannot be fitted are set aside, under "
        "%llu; no gain and no incidence exponent fitted",
        static_cast<unsigned long long>(model.pairsUsed),
        static_cast<unsigned long long>(kMinPairsForGain));
    for (LineGain& line : model.lines) line.fitted = false;
    model.classFitted = {};
    return byId(std::move(model));
  }

  std::vector<bool> dropped;
  std::vector<double> x = solveNormalEquations(a, b, columns, dropped);
  if (dropped[kColumn]) {
    // The angles do not tell k apart: keep the cos factor (k = -1) and fit the
    // gains alone.
    warn(
        "gain model: the pairs' angles do not determine an incidence exponent; the cos(angle) "
        "factor is kept");
    const size_t g = kColumn;
    std::vector<double> a2(g * g), b2(g);
    for (size_t i = 0; i < g; ++i) {
      for (size_t j = 0; j < g; ++j) a2[i * g + j] = a[i * columns + j];
      b2[i] = b[i] - a[i * columns + kColumn] * model.incidenceExponent;
    }
    x = solveNormalEquations(a2, b2, g, dropped);
    x.push_back(model.incidenceExponent);
  } else {
    model.incidenceExponent = x[kColumn];
    model.incidenceFitted = true;
  }

  // Log gains, centred per group of lines and per group of classes.
  std::vector<double> lineLog(lineCount, 0.0), lineWeight(lineCount);
  std::vector<size_t> lineGroup(lineCount);
  for (size_t i = 0; i < lineCount; ++i) {
    if (lineColumn[i] >= 0) lineLog[i] = x[static_cast<size_t>(lineColumn[i])];
    lineWeight[i] = lineColumn[i] >= 0 ? static_cast<double>(model.lines[i].returns) : 0.0;
    lineGroup[i] = lineGroups.find(i);
  }
  centreGroups(lineLog, lineGroup, lineWeight);
  std::vector<double> classLog(kReturnClasses, 0.0), classWeight(kReturnClasses);
  std::vector<size_t> classGroup(kReturnClasses);
  for (int c = 0; c < kReturnClasses; ++c) {
    if (classColumn[c] >= 0) classLog[c] = x[static_cast<size_t>(classColumn[c])];
    classWeight[c] = classColumn[c] >= 0 ? static_cast<double>(pairs.classReturns[c]) : 0.0;
    classGroup[c] = classGroups.find(static_cast<size_t>(c));
  }
  centreGroups(classLog, classGroup, classWeight);
  for (size_t i = 0; i < lineCount; ++i) {
    LineGain& line = model.lines[i];
    line.gain = std::exp(lineLog[i]);
    model.lineGainById[line.pointSourceId] = line.gain;
  }
  for (int c = 0; c < kReturnClasses; ++c) model.classGains[c] = std::exp(classLog[c]);

  // Groups of fitted lines without pairs between them.
  std::unordered_map<size_t, std::vector<size_t>> members;
  std::vector<size_t> roots;
  for (size_t i = 0; i < lineCount; ++i) {
    if (lineColumn[i] < 0) continue;
    auto& list = members[lineGroup[i]];
    if (list.empty()) roots.push_back(lineGroup[i]);
    list.push_back(i);
  }
  if (roots.size() > 1) {
    for (size_t root : roots) {
      warn(
          "lines %s have no pairs with the other lines; their gains have a geometric mean of 1 "
          "among themselves",
          idList(members[root], model.lines).c_str());
    }
  }
  // Any further column left out is a gain the pairs cannot tell apart.
  size_t classRoots = 0;
  for (int c = 0; c < kReturnClasses; ++c) {
    classRoots += classColumn[c] >= 0 && classGroup[c] == static_cast<size_t>(c);
  }
  const size_t droppedCount = static_cast<size_t>(std::count(dropped.begin(), dropped.end(), true));
  if (droppedCount > roots.size() + classRoots) {
    warn("gain model: %zu gains are not told apart by the pairs from the others and stay 1",
         droppedCount - roots.size() - classRoots);
  }
  return byId(std::move(model));
}

void fitGains() {
  if (!_fitGainsFlag) return;
  runModel = fitGainModel(gainPairs());
}

const GainModel& gainModel() { return runModel; }

void setGainModel(GainModel model) { runModel = std::move(model); }

void forgetGainModel() { runModel = GainModel{}; }
