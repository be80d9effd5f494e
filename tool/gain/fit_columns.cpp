/*
 * Numbers the unknowns of the least squares system and picks the key slots that may add to it.
 * selectKeys reads the columns that fitColumns gave, where -1 means no column, and the sums of an
 * earlier pass.
 */
#include "gain/fit_columns.h"

#include "pairing/pair_key.h"

Columns fitColumns(const std::vector<LineGain>& lines,
                   const std::array<bool, kReturnClasses>& classFitted, const PassModel& m) {
  Columns col;
  col.line.assign(lines.size(), -1);
  col.cls.assign(kReturnClasses, -1);
  // With three lines of which the second is not fitted, the columns are 0, -1, 1 and the first
  // fitted class gets 2. normalEquations relies on the lines coming first.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].fitted) col.line[i] = static_cast<int>(col.count++);
  }
  for (int c = 0; c < kReturnClasses; ++c) {
    if (classFitted[c]) col.cls[c] = static_cast<int>(col.count++);
  }
  col.incidence.assign(m.incidenceColumns, -1);
  // The curve's first knot stays at factor 1.
  for (size_t e = m.form == IncidenceForm::kCurve ? 1 : 0; e < m.incidenceColumns; ++e) {
    col.incidence[e] = static_cast<int>(col.count++);
  }
  return col;
}

KeySelection selectKeys(const PassSums& sums, const KeySlots& slots, const KeyLines& keyLines,
                        const Columns& col) {
  const size_t keyCount = slots.size();
  KeySelection s{std::vector<uint8_t>(keyCount, 0), 0, Groups(col.line.size()),
                 Groups(kReturnClasses), false};
  for (size_t key = 0; key < keyCount; ++key) {
    const PairKey k = slots.key[key];
    if (!k.fitted()) continue;
    const auto [l1, l2] = keyLines[k.linePair()];
    const size_t c1 = k.class1(), c2 = k.class2();
    // A shared line or class cancels out of the pair's difference, so it needs no column.
    const bool lines = l1 == l2 || (col.line[l1] >= 0 && col.line[l2] >= 0);
    const bool classes = c1 == c2 || (col.cls[c1] >= 0 && col.cls[c2] >= 0);
    s.included[key] = lines && classes && sums.w[key] > 0;
    if (!s.included[key]) continue;
    // The sum of weights is a count of pairs only if the pass gave each pair the weight 1.
    s.pairsUsed += static_cast<uint64_t>(sums.w[key]);
    if (l1 != l2) s.lineGroups.join(l1, l2);
    if (c1 != c2) s.classGroups.join(c1, c2);
  }
  for (size_t key = 0; key < keyCount && !s.setAside; ++key) {
    s.setAside = slots.key[key].fitted() && !s.included[key] && sums.w[key] > 0;
  }
  return s;
}
