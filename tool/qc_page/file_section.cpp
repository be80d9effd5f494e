/*
 * Builds the HTML of one file's section by appending to a single string in page order: heading,
 * figures as text, then pairs of captioned images. The text part is complete before the checks on
 * the grid and on withImages, so a section that stops early still shows its figures. All images
 * share the grid, the pixel width and one SVG overlay, which keeps the outlines in place from one
 * image to the next.
 */
#include "qc_page/file_section.h"

#include <cmath>
#include <cstdio>

#include "qc_page/colour_scale.h"
#include "qc_page/map_overlay.h"
#include "qc_page/png_image.h"
#include "qc_page/svg_chart.h"

namespace {

// An embedded image under the lines' outlines, or a note where there is
// none.
std::string figure(const IndexedImage& image, const std::string& overlay, const char* caption) {
  // An empty PNG gets the note, and the overlay is dropped with the image. The caption goes into
  // the alt attribute and the figcaption unescaped, so it must be plain text, as the literals
  // passed below are.
  const std::vector<unsigned char> png = encodePng(image);
  std::string s = "<figure>";
  if (png.empty()) {
    s += "<div class=\"none\">no image</div>";
  } else {
    s += "<div class=\"map\"><img alt=\"" + std::string(caption) + "\" width=\"" +
         std::to_string(kImageWidth) + "\" src=\"data:image/png;base64," + base64(png) + "\">" +
         overlay + "</div>";
  }
  return s + "<figcaption>" + caption + "</figcaption></figure>";
}

// value == value fails only for NaN, which gives an empty string rather than a printed "nan".
std::string figureText(const char* label, double value) {
  return value == value ? std::string(label) + " " + number(value, 4) : "";
}

}  // namespace

// entry.LASName is escaped but anchor is not: it must already be a valid id, the same one that
// links to the section use.
std::string fileSection(const pairStruct& entry, const FileImages& images,
                        const PairDifferences* differences, const std::string& anchor,
                        bool withImages) {
  const RasterGrid& grid = images.grid;
  std::string s =
      "<section class=\"file\" id=\"" + anchor + "\"><h3>" + escapeHtml(entry.LASName) + "</h3><p>";
  char buf[512];
  std::snprintf(buf, sizeof buf, "%u pairs, mean range %.3f", entry.nPairs, entry.meanRange);
  s += buf;
  if (differences != nullptr && differences->pairs > 0) {
    s += "; median relative pair difference: " + figureText("before", differences->before) + ", " +
         figureText("exponent alone", differences->specified);
    // Tested here as well as in figureText so that the comma goes away together with a NaN figure.
    if (differences->after == differences->after) {
      s += ", " + figureText("gain model", differences->after);
    }
  }
  if (grid.cells() > 0) {
    std::snprintf(buf, sizeof buf, "; images of %u &times; %u cells of %s", grid.cols, grid.rows,
                  number(grid.cell).c_str());
    s += buf;
  }
  s += "</p>";
  // Has to come before the overlay and the images, which need cells. It also precedes the
  // withImages test, so a file without a usable extent is not referred to the survey map.
  if (grid.cells() == 0) {
    return s + "<p>No images: the header's extent is not usable.</p></section>";
  }
  if (!withImages) return s + "<p>Its images are on the survey map.</p></section>";
  // The file list is empty because links to files belong on the survey map; here only the flight
  // lines are drawn.
  const std::string overlay = mapOverlay(grid, kImageWidth, images.footprints, {});
  // One stretch for both images: that of the input; for the after-image
  // scaled by the ratio of the medians, since a normalisation moves the
  // overall level (to the mean range) and would leave the image black or
  // white on the input's stretch.
  const Stretch stretch = percentileStretch(images.before.mean, 2.0, 98.0);
  // With both percentiles at 50 the stretch shrinks to one value, so low is the median. Medians of
  // 400 before and 600 after give a ratio of 1.5, and an input stretch of 100 to 900 becomes 150
  // to 1350.
  const double ratio = percentileStretch(images.after.mean, 50.0, 50.0).low /
                       percentileStretch(images.before.mean, 50.0, 50.0).low;
  // A zero median before makes the ratio infinite or NaN; scale 1 then leaves the after-image on
  // the input's stretch.
  const double scale = std::isfinite(ratio) && ratio > 0 ? ratio : 1.0;
  const Stretch afterStretch{stretch.low * scale, stretch.high * scale};
  std::snprintf(buf, sizeof buf,
                "<p class=\"stretch\">Grey from %s (black) to %s (white), the 2nd and 98th "
                "percentiles of the input's cells; after: the same stretch times %s, the ratio "
                "of the medians of the two images.</p>",
                number(stretch.low).c_str(), number(stretch.high).c_str(),
                number(scale, 4).c_str());
  s += buf;
  // The bar gets the ground width of the whole grid and the pixel width of the images, so both
  // must describe the same image.
  const std::string bar = scaleBar(grid.cell * grid.cols, kImageWidth, images.unit);
  s += "<div class=\"pair\">" +
       figure(greyImage(images.before.mean, grid.cols, grid.rows, stretch), overlay,
              "mean intensity of first returns, before") +
       figure(images.after.mean.empty()
                  ? IndexedImage{}
                  : greyImage(images.after.mean, grid.cols, grid.rows, afterStretch),
              overlay, "mean intensity of first returns, after") +
       "</div>" + bar;
  s += "<div class=\"pair\">" +
       figure(seamImage(images.before.seam, grid.cols, grid.rows), overlay, "seam map, before") +
       figure(images.after.seam.empty() ? IndexedImage{}
                                        : seamImage(images.after.seam, grid.cols, grid.rows),
              overlay, "seam map, after") +
       "</div>" + bar + seamLegend();
  // Where the normalisation raised or lowered the intensities against its
  // change of the overall level: on a fixed scale, so that files compare.
  if (!images.after.mean.empty()) {
    // Uses the same scale as the stretch: at 1.5, a cell going from 400 to 660 has the ratio 1.65,
    // which is 1.1 over the ratio of the medians.
    s += "<div class=\"pair\">" +
         figure(ratioImage(cellRatios(images.before.mean, images.after.mean, scale), grid.cols,
                           grid.rows),
                overlay, "mean intensity after / before, over the ratio of the medians") +
         "</div>" + ratioLegend();
  }
  return s + "</section>";
}
