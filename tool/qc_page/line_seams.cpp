/*
 * Turns the seam figures of pairs of flight lines into table cells and a matrix. The pairs are
 * sorted once, and that order is what lets overlapsCell take the first matches as the worst. A
 * figure that is NaN is shown as a dash and sorts behind the numbers.
 */
#include "qc_page/line_seams.h"

#include <algorithm>
#include <cstdio>

#include "qc_page/colour_scale.h"

namespace {

std::string figure(double v) {
  if (!(v == v)) return "&#8211;";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

std::string beforeAfter(const PairSeam& p) {
  return figure(p.before) + " &#8594; " + figure(p.after);
}

}  // namespace

std::vector<PairSeam> pairSeamsWorstFirst(const LinePairSeams& seams) {
  std::vector<PairSeam> out;
  for (const LinePairSeams::Pair& pair : seams.pairs()) out.push_back(pairSeam(pair));
  // Comparisons with NaN are false, so the second clause is needed to put numbers ahead of it:
  // 0.05, NaN, 0.2 becomes 0.2, 0.05, NaN. Two NaN figures count as equal, which keeps the
  // ordering valid for the sort; stable_sort leaves ties in the order of seams.pairs().
  std::stable_sort(out.begin(), out.end(), [](const PairSeam& x, const PairSeam& y) {
    return x.after > y.after || (x.after == x.after && !(y.after == y.after));
  });
  return out;
}

// Relies on worstFirst being sorted. A line with five overlaps gets its three worst named, then
// "and 2 more". The links lead to the row ids that lineSection writes.
std::string overlapsCell(const std::vector<PairSeam>& worstFirst, uint16_t line) {
  std::string s;
  size_t named = 0, more = 0;
  for (const PairSeam& p : worstFirst) {
    if (p.a != line && p.b != line) continue;
    if (named == kOverlapsNamed) {
      ++more;
      continue;
    }
    const uint16_t other = p.a == line ? p.b : p.a;
    s += std::string(named > 0 ? "<br>" : "") + "<a href=\"#line-" + std::to_string(other) + "\">" +
         std::to_string(other) + "</a>: " + beforeAfter(p);
    ++named;
  }
  if (named == 0) return "&#8211;";
  if (more > 0) s += "<br>and " + std::to_string(more) + " more";
  return s;
}

std::string seamMatrix(const std::vector<PairSeam>& pairs, const std::vector<uint16_t>& lines) {
  if (pairs.empty() || lines.size() > kMatrixLines) return "";
  // Pairs are stored once with the smaller id as a, so the ids are swapped first and both halves
  // of the matrix find the same entry. The linear search is cheap because kMatrixLines bounds the
  // matrix.
  auto find = [&pairs](uint16_t a, uint16_t b) -> const PairSeam* {
    if (a > b) std::swap(a, b);
    for (const PairSeam& p : pairs) {
      if (p.a == a && p.b == b) return &p;
    }
    return nullptr;
  };
  std::string s = "<table class=\"seam-matrix\"><thead><tr><th>PointSourceID</th>";
  for (const uint16_t id : lines) s += "<th>" + std::to_string(id) + "</th>";
  s += "</tr></thead><tbody>";
  for (const uint16_t row : lines) {
    s += "<tr><th>" + std::to_string(row) + "</th>";
    for (const uint16_t col : lines) {
      const PairSeam* p = row == col ? nullptr : find(row, col);
      // Blank on the diagonal and for two lines without a common entry.
      if (p == nullptr) {
        s += "<td></td>";
        continue;
      }
      const std::array<uint8_t, 3> c = seamColour(p->after);
      // Dark text on the pale middle of the scale, white on its dark ends.
      const double light = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
      char style[160];
      std::snprintf(style, sizeof style,
                    " title=\"%llu blocks\" style=\"background:rgb(%d,%d,%d);color:%s\"",
                    static_cast<unsigned long long>(p->blocks), c[0], c[1], c[2],
                    light > 140 ? "#222" : "#fff");
      s += std::string("<td") + style + ">" + beforeAfter(*p) + "</td>";
    }
    s += "</tr>";
  }
  return s + "</tbody></table>";
}
