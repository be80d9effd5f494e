/*
 * Assembles the whole page as one string, from the verdict and the run through the survey map,
 * flight lines and fit to the files and the histogram. PageContent holds mostly pointers to data
 * of the run, which must outlive the call; the model, checks and linePairs may be null, while the
 * others are dereferenced without a test. The files' sections are the one part built in parallel:
 * each goes into its own slot and they are joined afterwards in rank order.
 */
#include "qc_page/html_page.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "base/warning_groups.h"
#include "pairing/gain_pairs.h"
#include "qc_page/file_section.h"
#include "qc_page/line_section.h"
#include "qc_page/model_section.h"
#include "qc_page/survey_map.h"
#include "qc_page/svg_chart.h"
#include "qc_page/verdict.h"

namespace {

// Files whose sections are open, and that show their own images.
constexpr size_t kFilesOpen = 3;
// Counted by rank, worst seam figure first: ranks 0 to 2 are open with images, 3 to 11 are closed
// but still carry images, and from 12 on a section has its text only.
constexpr size_t kFilesWithImages = 12;
// Files of the run's table in the open.
constexpr size_t kFilesListed = 10;

// The class names are shared with the markup of the other sections. The overlay is placed
// absolutely at full size inside .map, so it follows the image when that is scaled, and pixelated
// rendering keeps cells sharp when enlarged. The 440px of .none repeats kImageWidth and has to
// change with it.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:20px;color:#222;max-width:960px}"
    "h1{font-size:22px}h2{font-size:18px;border-bottom:1px solid #ccc;margin-top:28px}"
    "h3{font-size:15px;margin-bottom:4px}table{border-collapse:collapse}"
    "td,th{padding:2px 10px;text-align:right}td:first-child,th:first-child{text-align:left}"
    "code{background:#f3f3f3;padding:2px 4px;word-break:break-all}"
    ".warnings li{color:#8a4b00}.pair{display:flex;gap:12px}"
    "figure{margin:6px 0}figcaption{font-size:12px;color:#555}"
    "img{image-rendering:pixelated;background:#e8e8e8;border:1px solid #bbb;height:auto}"
    ".none{width:440px;height:80px;background:#f3f3f3;display:flex;align-items:center;"
    "justify-content:center;color:#777}.stretch{font-size:12px;color:#555}"
    ".verdict{font-size:15px;padding:8px 12px;background:#f6f6f6;border-left:5px solid #888}"
    ".good{color:#1d6b2a;font-weight:bold}.bad{color:#a02020;font-weight:bold}"
    ".map{position:relative;display:inline-block;line-height:0}.map img{display:block}"
    ".overlay{position:absolute;left:0;top:0;width:100%;height:100%}"
    ".overlay .tile{fill:transparent;stroke:#0003;stroke-width:0.5}"
    ".overlay .tile:hover{fill:#fff5;stroke:#000}"
    ".line-label{font-size:12px;font-weight:bold;paint-order:stroke;stroke:#fff;stroke-width:3px}"
    "summary{cursor:pointer;margin:4px 0}td.overlaps{text-align:left;font-size:12px}"
    ".seam-matrix td{font-size:12px;text-align:center}"
    "@media print{details{display:block}details>summary{display:none}body{max-width:none}}";

// Cells are inserted as they come, so callers escape any text that may hold markup characters, as
// runSection does with the file names.
std::string row(const std::vector<std::string>& cells, const char* tag = "td") {
  std::string s = "<tr>";
  for (const std::string& c : cells) s += std::string("<") + tag + ">" + c + "</" + tag + ">";
  return s + "</tr>";
}

std::string fixed3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// VORDIX_VERSION is joined to its neighbours by the preprocessor's literal concatenation, so it
// must be defined as a string literal.
std::string runSection(const PageContent& c) {
  std::string s = "<h2>The run</h2><p>Command line: <code>" + escapeHtml(c.commandLine) +
                  "</code></p><p>LAS_Vordix " VORDIX_VERSION ", " + escapeHtml(c.date) +
                  "</p><table><thead>" + row({"LASName", "Pairs", "MeanRange"}, "th") +
                  "</thead><tbody>";
  // Beyond the first few files, the rest of the table behind a click.
  for (size_t k = 0; k < c.files->size(); ++k) {
    const pairStruct& entry = (*c.files)[k];
    // The second condition avoids hiding a single file: 11 files are all listed, while 12 give 10
    // rows and "The other 2 files".
    if (k == kFilesListed && c.files->size() > kFilesListed + 1) {
      s += "</tbody></table><details><summary>The other " +
           std::to_string(c.files->size() - kFilesListed) + " files</summary><table><tbody>";
    }
    s += row({escapeHtml(entry.LASName), std::to_string(entry.nPairs), fixed3(entry.meanRange)});
    // Closes what the branch above opened and must keep the same size condition, or the tags no
    // longer balance. The new table it opens takes the Total row, which thus stays visible while
    // the details are closed.
    if (k + 1 == c.files->size() && k >= kFilesListed && c.files->size() > kFilesListed + 1) {
      s += "</tbody></table></details><table><tbody>";
    }
  }
  char total[64];
  // allPairs is a double; %.0f prints it as a whole number without an exponent.
  std::snprintf(total, sizeof total, "%.0f", c.allPairs);
  s += row({"Total:", total, fixed3(c.meanRange)}) + "</tbody></table><table>" +
       row({"Pre-normalization within-pair intensity variance", fixed3(c.preVariance)}) +
       row({"Post-normalization within-pair intensity variance", fixed3(c.postVariance)}) +
       row({"Optimal Range Normalization Exponent", fixed3(c.exponent)}) + "</table>";
  s += "<h3>Warnings</h3>";
  if (c.warnings->empty()) return s + "<p class=\"warnings\">None.</p>";
  // As on standard error: the first few of a kind, then one line for the
  // rest; every text in a list that opens on a click.
  s += "<ul class=\"warnings\">";
  // Set once some kind has more warnings than are shown; only then is the full list added, as
  // otherwise every text is already on the page.
  bool grouped = false;
  // Each group scans all warnings for those of its kind, so the output is ordered by group and,
  // within a group, by the order in which the warnings came.
  for (const WarningGroup& g : groupWarnings(*c.warnings)) {
    size_t shown = 0;
    for (const std::string& w : *c.warnings) {
      if (shown == kWarningsShownPerKind) break;
      if (warningKind(w) != warningKind(g.first)) continue;
      s += "<li>warning: " + escapeHtml(w) + "</li>";
      ++shown;
    }
    if (g.count > kWarningsShownPerKind) {
      s += "<li>warning: " + escapeHtml(groupLine(g, c.warningsNote)) + "</li>";
      grouped = true;
    }
  }
  s += "</ul>";
  if (!grouped) return s;
  s += "<details><summary>All " + std::to_string(c.warnings->size()) +
       " warnings</summary><ul class=\"warnings\">";
  for (const std::string& w : *c.warnings) s += "<li>warning: " + escapeHtml(w) + "</li>";
  return s + "</ul></details>";
}

// Draws the search's points with the chosen exponent and its variance as the ring. Without a gain
// model the section ends after the chart; with one, modelSection follows and copes with null
// checks itself.
std::string fitSection(const PageContent& c) {
  std::vector<ChartPoint> points;
  for (const SearchPoint& p : *c.search) points.push_back({p.exponent, p.objective});
  std::string s = "<h2>The fit</h2><p>The within-pair intensity variance at each of the " +
                  std::to_string(points.size()) +
                  " exponents the search evaluated; the ring marks the chosen one, the dashed "
                  "line the variance before normalization.</p>" +
                  fitChart(points, {c.exponent, c.postVariance}, c.preVariance);
  if (c.model == nullptr) return s;
  return s + modelSection(*c.model, *c.seams, c.checks);
}

// The series hold pointers into c.seams and no copies of the histograms. Index 0 is before, 1 the
// exponent alone and 2 the gain model, which is left out of the chart when empty.
std::string histogramSection(const PageContent& c) {
  const SeamFigures& f = *c.seams;
  std::vector<HistogramSeries> series{{"before normalization", "#7f7f7f", &f.histogram[0]},
                                      {"range exponent alone", "#4a7bb7", &f.histogram[1]}};
  if (!f.histogram[2].empty()) series.push_back({"gain model", "#c0392b", &f.histogram[2]});
  // An empty first histogram stands for pairs that were not kept, and the medians are then not
  // printed either.
  if (f.histogram[0].empty()) {
    return "<h2>Relative pair differences</h2><p>Not available: the pairs did not fit in "
           "memory. Add -qc FILE to keep them for these figures.</p>";
  }
  std::string s = "<h2>Relative pair differences</h2><p>" + std::to_string(f.all.pairs) +
                  " pairs; medians: before " + number(f.all.before, 4) + ", exponent alone " +
                  number(f.all.specified, 4);
  // A NaN median, the only value unequal to itself, leaves the gain model out of the sentence.
  if (f.all.after == f.all.after) s += ", gain model " + number(f.all.after, 4);
  return s + ".</p>" + histogramChart(series, kDifferenceStep);
}

}  // namespace

std::string qcPage(const PageContent& c) {
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>LAS_Vordix QC</title><style>";
  s += kStyle;
  s += "</style></head><body><h1>LAS_Vordix QC page</h1>";
  s += verdictLine(*c.seams, c.model, c.checks, *c.files, *c.warnings);
  s += runSection(c);
  // A single file gets no survey map. That agrees with fileSection's pointer to the map: it
  // appears only from the thirteenth file on, when the map is there.
  if (c.files->size() >= 2) {
    s += surveyMapSection(*c.files, *c.images, *c.seams, c.model != nullptr,
                          filesWorstFirst(*c.seams, c.files->size(), c.model != nullptr));
  }
  // Without linePairs an empty set is passed, so the table keeps its overlap column, filled with
  // dashes, and the matrix is omitted.
  s += lineSection(*c.lines, c.linePairs ? *c.linePairs : LinePairSeams{}, c.model);
  s += fitSection(c);
  s += "<h2>Files</h2><p>Mean intensity of first returns per cell, before and after, on the "
       "input's stretch (the after-image's scaled by the ratio of the medians); seam maps: per "
       "block of cells "
       "(enough for 16 first returns of a typical line), the median over the pairs of lines with "
       "8 or more first returns in it of the relative difference of their mean intensities, on "
       "one scale before and after; transparent where fewer than two lines have that many; the "
       "ratio image: the mean intensity after / before per cell over the ratio of the images' "
       "medians, on one scale from 0.71 to 1.41 for every file. North is up; grey cells hold no "
       "return.</p>";
  // The files' sections, worst seam figure first (their images compressed),
  // a part each: the first few open, the rest behind a click, images only
  // in the first kFilesWithImages (the survey map shows every file).
  const size_t files = c.files->size();
  // order[r] is the table index of the file at rank r. If order[0] is 7, the first section shows
  // file 7 and still has the anchor of 7, so links do not depend on the ranking.
  const std::vector<size_t> order = filesWorstFirst(*c.seams, files, c.model != nullptr);
  std::vector<std::string> sections(files);
  const FileImages none;
  // Each call writes only sections[r] and otherwise reads shared data, so no lock is needed.
  // Anything added here must keep to that.
  parallelFor(files, files >= 2, [&](size_t r) {
    const size_t k = order[r];
    // images and seams->files may be shorter than the table: an index past their end gives the
    // empty FileImages or a null pointer, never an access out of range.
    const FileImages& images = k < c.images->size() ? (*c.images)[k] : none;
    const PairDifferences* d = k < c.seams->files.size() ? &c.seams->files[k] : nullptr;
    sections[r] = fileSection((*c.files)[k], images, d, fileAnchor(k), r < kFilesWithImages);
    if (r >= kFilesOpen) {
      // NAN marks a file without differences, and the summary then shows the name alone.
      const double figure = d ? fileSeamFigure(*d, c.model != nullptr) : NAN;
      sections[r] = "<details><summary>" + escapeHtml((*c.files)[k].LASName) +
                    (figure == figure ? ", seam figure " + number(figure, 3) : "") + "</summary>" +
                    sections[r] + "</details>";
    }
  });
  // Joined by rank, so the page is the same whichever section was finished first.
  for (const std::string& section : sections) s += section;
  s += histogramSection(c);
  return s + "</body></html>\n";
}
