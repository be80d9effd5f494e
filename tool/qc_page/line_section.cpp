/*
 * Writes one table row per flight line, then the matrix of seam figures and the chart of factors.
 * Line tallies drive the rows; the gain model and the seams are looked up by PointSourceID, and a
 * line missing from either gets a dash. The ids, labels and factors gathered on the way feed the
 * matrix and the chart, so those come after the loop.
 */
#include "qc_page/line_section.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "qc_page/line_seams.h"
#include "qc_page/svg_chart.h"

namespace {

// format must hold exactly one conversion for a double. Infinite values become a dash as well as
// NaN.
std::string fixed(double v, const char* format) {
  if (!std::isfinite(v)) return "&#8211;";
  char buf[40];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

// Null means either no model or a line the model does not know; lineSection tells the two apart by
// testing model itself.
const LineGain* gainOf(const GainModel* model, uint16_t id) {
  if (model == nullptr) return nullptr;
  for (const LineGain& line : model->lines) {
    if (line.pointSourceId == id) return &line;
  }
  return nullptr;
}

}  // namespace

std::string lineSection(const LineTallies& tallies, const LinePairSeams& seams,
                        const GainModel* model) {
  // Without lines the heading is left out too, and with it the "lines" anchor.
  if (tallies.lines().empty()) return "";
  std::string s =
      "<h2 id=\"lines\">Flight lines</h2><p>Per PointSourceID over every file: the median "
      "intensity of its returns before and after, and the factor applied, the median of output "
      "/ input over its returns (range, angle and gains together)";
  s += model != nullptr ? "; beside it the gain the model fitted to the line" : "";
  s += "; last, the lines it overlaps, worst seam first: the seam figure of the two lines "
       "before &#8594; after, the median over the seam maps' blocks where both lines have 8 or "
       "more first returns of the relative difference of their mean intensities.</p>";
  // Sorted once here for both the overlap cells and the matrix.
  const std::vector<PairSeam> worstFirst = pairSeamsWorstFirst(seams);
  s += "<table><thead><tr><th>PointSourceID</th><th>Returns</th>";
  // The table has six columns without a model and eight with one. The same test on model guards
  // the cells below, and header and rows must change together.
  if (model != nullptr) s += "<th>Pairs with other lines</th>";
  s += "<th>Median intensity before</th><th>after</th><th>Factor applied</th>";
  if (model != nullptr) s += "<th>Fitted gain</th>";
  s += "<th>Seams against overlapping lines</th></tr></thead><tbody>";
  // These three grow by one entry per row and stay in step: labels[i] and factors[i] belong to the
  // line ids[i].
  std::vector<uint16_t> ids;
  std::vector<std::string> labels;
  std::vector<double> factors;
  for (const LineTallies::Line& line : tallies.lines()) {
    const LineMedians m = lineMedians(line);
    labels.push_back(std::to_string(m.id));
    ids.push_back(m.id);
    factors.push_back(m.factor);
    // The row's id is the target of the links that overlapsCell writes in other rows.
    s += "<tr id=\"line-" + std::to_string(m.id) + "\"><td>" + std::to_string(m.id) + "</td><td>" +
         std::to_string(m.returns) + "</td>";
    const LineGain* gain = gainOf(model, m.id);
    // Tests model, not gain: a line absent from the model still needs its cell, or the later ones
    // would shift left.
    if (model != nullptr) {
      s += "<td>" + (gain ? std::to_string(gain->pairs) : std::string("&#8211;")) + "</td>";
    }
    s += "<td>" + fixed(m.before, "%.0f") + "</td><td>" + fixed(m.after, "%.0f") + "</td><td>" +
         fixed(m.factor, "%.3f") + "</td>";
    if (model != nullptr) {
      // The gain is printed in each case with its origin: no note if fitted, "(level matched)" if
      // not fitted but matched, "(not fitted)" otherwise.
      s += "<td>" +
           (gain ? fixed(gain->gain, "%.4f") + (gain->fitted         ? ""
                                                : gain->levelMatched ? " (level matched)"
                                                                     : " (not fitted)")
                 : std::string("&#8211;")) +
           "</td>";
    }
    s += "<td class=\"overlaps\">" + overlapsCell(worstFirst, m.id) + "</td></tr>";
  }
  s += "</tbody></table>";
  // seamMatrix returns an empty string for too many lines or no pairs, and then the heading and
  // the note below are dropped with it.
  if (const std::string matrix = seamMatrix(worstFirst, ids); !matrix.empty()) {
    s += "<h3>Seam figures between the lines, before &#8594; after</h3>" + matrix +
         "<p class=\"stretch\">Each cell coloured on the seam maps' scale by the figure after; "
         "blank where the two lines share no block.</p>";
  }
  return s + factorChart(labels, factors, "flight line (PointSourceID)",
                         "factor applied (median output / input)");
}
