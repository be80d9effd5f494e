/*
 * Turns the images of the single files into one mosaic and writes the HTML of the map section,
 * followed by a ranking table. surveyMosaic lays a common grid over the files and averages their
 * cells into four layers, which surveyMapSection colours, encodes as PNG and covers with overlays.
 * Images, table entries and seam figures are matched by index alone, so these lists must keep the
 * same order. Not-a-number stands for "no data" throughout, both in pixels and in figures.
 */
#include "qc_page/survey_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "qc_page/colour_scale.h"
#include "qc_page/map_overlay.h"
#include "qc_page/png_image.h"
#include "qc_page/svg_chart.h"

namespace {

// Files ranked in the open; the rest behind a click.
constexpr size_t kRankedInTheOpen = 10;
constexpr int kMapWidth = 460;
// The least share of the map's extent its files cover for it to be drawn.
constexpr double kLeastCover = 0.2;  // pixels each of the map's images takes on the page

// Per pixel sums and counts of one layer.
struct Layer {
  std::vector<double> sum;
  std::vector<uint32_t> count;
  explicit Layer(size_t cells) : sum(cells, 0), count(cells, 0) {}
  std::vector<float> means() const {
    // Pixels that no file cell reached stay not a number rather than 0, which would read as a real
    // value.
    std::vector<float> out(sum.size(), std::numeric_limits<float>::quiet_NaN());
    for (size_t k = 0; k < sum.size(); ++k) {
      if (count[k] > 0) out[k] = static_cast<float>(sum[k] / count[k]);
    }
    return out;
  }
};

void addFile(const RasterGrid& from, const std::vector<float>& values, const RasterGrid& to,
             Layer& layer) {
  // A layer whose size does not match its grid, such as an empty one, adds nothing; the indexing
  // below relies on this test.
  if (values.size() != from.cells()) return;
  for (uint32_t r = 0; r < from.rows; ++r) {
    for (uint32_t c = 0; c < from.cols; ++c) {
      const float v = values[static_cast<size_t>(r) * from.cols + c];
      // Only not-a-number differs from itself, so this skips cells without data.
      if (!(v == v)) continue;
      uint32_t cell = 0;
      // The cell's centre decides which mosaic pixel takes it, so a cell counts once and is never
      // split between pixels. Rows run downwards from maxY: with maxY 100 and cells of 2, row 0
      // has its centre at y 99.
      const double x = from.minX + (c + 0.5) * from.cell, y = from.maxY - (r + 0.5) * from.cell;
      if (!to.cellOf(x, y, cell)) continue;
      layer.sum[cell] += v;
      ++layer.count[cell];
    }
  }
}

std::string mapFigure(const IndexedImage& image, const std::string& overlay, const char* caption) {
  const std::vector<unsigned char> png = encodePng(image);
  // An image that cannot be encoded leaves out its whole figure, overlay and caption included.
  if (png.empty()) return "";
  return "<figure><div class=\"map\"><img alt=\"" + std::string(caption) + "\" width=\"" +
         std::to_string(kMapWidth) + "\" src=\"data:image/png;base64," + base64(png) + "\">" +
         overlay + "</div><figcaption>" + caption + "</figcaption></figure>";
}

std::string figureText(double v) { return v == v ? number(v, 4) : "&#8211;"; }

}  // namespace

double fileSeamFigure(const PairDifferences& file, bool model) {
  // Without pairs the stored figures mean nothing, and a 0 would rank the file as the best one.
  if (file.pairs == 0) return std::numeric_limits<double>::quiet_NaN();
  return model ? file.after : file.specified;
}

std::vector<size_t> filesWorstFirst(const SeamFigures& seams, size_t files, bool model) {
  std::vector<size_t> order(files);
  for (size_t k = 0; k < files; ++k) order[k] = k;
  auto figureOf = [&](size_t k) {
    return k < seams.files.size() ? fileSeamFigure(seams.files[k], model)
                                  : std::numeric_limits<double>::quiet_NaN();
  };
  // Entries with equal figures, or with none, keep their list order because the sort is stable.
  // Figures 0.02, none and 0.05 give the order 2, 0, 1.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const double fa = figureOf(a), fb = figureOf(b);
    // Not-a-number needs its own case: a plain fa > fb would make it equal to every figure, which
    // is no valid ordering for the sort. Here any figure goes before none, and two without a
    // figure tie.
    if (!(fb == fb)) return fa == fa;
    return fa == fa && fa > fb;
  });
  return order;
}

std::string fileAnchor(size_t k) { return "file-" + std::to_string(k + 1); }

Mosaic surveyMosaic(const std::vector<FileImages>& images, int side) {
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY, finest = INFINITY;
  for (const FileImages& f : images) {
    if (f.grid.cells() == 0) continue;
    minX = std::min(minX, f.grid.minX);
    maxY = std::max(maxY, f.grid.maxY);
    maxX = std::max(maxX, f.grid.minX + f.grid.cell * f.grid.cols);
    minY = std::min(minY, f.grid.maxY - f.grid.cell * f.grid.rows);
    finest = std::min(finest, f.grid.cell);
  }
  Mosaic m;
  // The bounds start inverted at infinity, so this also catches the case where no file has a grid,
  // and the mosaic stays empty.
  if (!(maxX > minX && maxY > minY)) return m;
  const double longer = std::max(maxX - minX, maxY - minY);
  // The pixel is never finer than the finest file cell, as smaller ones would only leave gaps. An
  // extent of 2000 by 1000 with side 800 gives pixels of 2.5 and a mosaic of 800 by 400; with a
  // finest cell of 5 it is 400 by 200.
  m.grid.cell = std::max(longer / side, finest);
  m.grid.minX = minX;
  m.grid.maxY = maxY;
  // Rounding in the division can push the count just past side; the cap at twice side bounds the
  // memory whatever the extents are.
  m.grid.cols = static_cast<uint32_t>(std::min(std::ceil((maxX - minX) / m.grid.cell), 2.0 * side));
  m.grid.rows = static_cast<uint32_t>(std::min(std::ceil((maxY - minY) / m.grid.cell), 2.0 * side));
  const size_t cells = static_cast<size_t>(m.grid.cells());
  Layer layers[4] = {Layer(cells), Layer(cells), Layer(cells), Layer(cells)};
  for (const FileImages& f : images) {
    addFile(f.grid, f.before.mean, m.grid, layers[0]);
    addFile(f.grid, f.before.seam, m.grid, layers[1]);
    addFile(f.grid, f.after.mean, m.grid, layers[2]);
    addFile(f.grid, f.after.seam, m.grid, layers[3]);
  }
  m.before = {layers[0].means(), layers[1].means()};
  // One unit where every file with images declares the same.
  bool first = true;
  for (const FileImages& f : images) {
    if (f.grid.cells() == 0) continue;
    if (first) m.unit = f.unit;
    // Once cleared, the unit stays empty, because first is false by then and no later file can set
    // it again.
    if (f.unit != m.unit) m.unit.clear();
    first = false;
  }
  m.after = {layers[2].means(), layers[3].means()};
  return m;
}

std::string surveyMapSection(const std::vector<pairStruct>& files,
                             const std::vector<FileImages>& images, const SeamFigures& seams,
                             bool model, const std::vector<size_t>& worstFirst) {
  std::string s = "<h2 id=\"map\">Survey map</h2>";
  const Mosaic m = surveyMosaic(images, kMapSide);
  std::vector<const LineFootprint*> parts;
  std::vector<MapFile> tiles;
  // k indexes images, files and seam figures alike, and the anchor made from it must match the one
  // the ranking links to.
  for (size_t k = 0; k < images.size() && k < files.size(); ++k) {
    const RasterGrid& g = images[k].grid;
    for (const LineFootprint& f : images[k].footprints) parts.push_back(&f);
    if (g.cells() == 0) continue;
    const double figure = k < seams.files.size() ? fileSeamFigure(seams.files[k], model) : NAN;
    tiles.push_back({g.minX, g.maxY - g.cell * g.rows, g.minX + g.cell * g.cols, g.maxY,
                     files[k].LASName, fileAnchor(k),
                     "seam figure " + std::string(figure == figure ? number(figure, 3) : "none")});
  }
  // Files far apart (blocks of a survey rather than its tiles) leave a map
  // of empty ground: the ranking alone then.
  double covered = 0;
  // Overlapping files count more than once here, so the sum can exceed the area of the map. Two
  // tiles of 1000 by 1000 in opposite corners of a 10000 by 10000 extent cover 2 %, which is below
  // kLeastCover.
  for (const MapFile& t : tiles) covered += (t.maxX - t.minX) * (t.maxY - t.minY);
  const double area = m.grid.cell * m.grid.cols * m.grid.cell * m.grid.rows;
  if (m.grid.cells() > 0 && covered < kLeastCover * area) {
    s += "<p>No map: the files cover " + number(100 * covered / area, 2) +
         " % of the ground between them.</p>";
  } else if (m.grid.cells() > 0) {
    const std::vector<LineFootprint> lines = mergedFootprints(parts);
    // Two overlays are built because only the seam maps carry the file links; the intensity maps
    // get the flight lines alone.
    const std::string withLines = mapOverlay(m.grid, kMapWidth, lines, {});
    const std::string withFiles = mapOverlay(m.grid, kMapWidth, lines, tiles);
    const Stretch stretch = percentileStretch(m.before.mean, 2.0, 98.0);
    // Equal percentiles make low the median, so ratio tells how far normalisation moved the
    // general brightness.
    const double ratio = percentileStretch(m.after.mean, 50.0, 50.0).low /
                         percentileStretch(m.before.mean, 50.0, 50.0).low;
    // An empty layer or a zero median gives no usable ratio; 1 then leaves the stretch as it is.
    const double scale = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
    s += "<p>Every file on one map, " + number(m.grid.cell) + " " +
         (m.unit.empty() ? std::string("file units") : escapeHtml(m.unit)) +
         " a pixel; flight lines outlined and labelled with their PointSourceID; on the "
         "seam maps each file names itself on hover and a click opens its section.</p>";
    s +=
        "<div class=\"pair\">" +
        mapFigure(seamImage(m.before.seam, m.grid.cols, m.grid.rows), withFiles,
                  "seam map, before") +
        mapFigure(seamImage(m.after.seam, m.grid.cols, m.grid.rows), withFiles, "seam map, after") +
        "</div>" + scaleBar(m.grid.cell * m.grid.cols, kMapWidth, m.unit) + seamLegend();
    // The second map reuses the first one's stretch times scale, so that a plain change of level
    // does not show as a difference. With medians 200 and 100, a stretch of 50 to 400 becomes 25
    // to 200.
    s += "<div class=\"pair\">" +
         mapFigure(greyImage(m.before.mean, m.grid.cols, m.grid.rows, stretch), withLines,
                   "mean intensity of first returns, before") +
         mapFigure(greyImage(m.after.mean, m.grid.cols, m.grid.rows,
                             Stretch{stretch.low * scale, stretch.high * scale}),
                   withLines, "mean intensity of first returns, after") +
         "</div>";
    s += "<div class=\"pair\">" +
         mapFigure(
             ratioImage(cellRatios(m.before.mean, m.after.mean, scale), m.grid.cols, m.grid.rows),
             withLines, "mean intensity after / before, over the ratio of the medians") +
         "</div>" + ratioLegend();
  }
  // The ranking: worst first, each a link to its section.
  s += "<h3>Files by seam figure, worst first</h3>";
  // Builds a table of the ranks from (included) to to (excluded). It is called twice, and since
  // ranks come from r, the second table carries on the numbering of the first.
  auto rows = [&](size_t from, size_t to) {
    std::string t =
        "<table><thead><tr><th>Rank</th><th>File</th><th>Pairs</th><th>Before</th>"
        "<th>After</th></tr></thead><tbody>";
    for (size_t r = from; r < to; ++r) {
      const size_t k = worstFirst[r];
      // An entry beyond the seam figures still gets its row, with dashes in place of the figures.
      const PairDifferences* d = k < seams.files.size() ? &seams.files[k] : nullptr;
      t += "<tr><td>" + std::to_string(r + 1) + "</td><td><a href=\"#" + fileAnchor(k) + "\">" +
           escapeHtml(files[k].LASName) + "</a></td><td>" + std::to_string(files[k].nPairs) +
           "</td><td>" + figureText(d && d->pairs > 0 ? d->before : NAN) + "</td><td>" +
           figureText(d ? fileSeamFigure(*d, model) : NAN) + "</td></tr>";
    }
    return t + "</tbody></table>";
  };
  const size_t open = std::min(kRankedInTheOpen, worstFirst.size());
  s += rows(0, open);
  if (worstFirst.size() > open) {
    s += "<details><summary>The other " + std::to_string(worstFirst.size() - open) +
         " files</summary>" + rows(open, worstFirst.size()) + "</details>";
  }
  return s;
}
