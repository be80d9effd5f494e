/*
 * Draws the page's charts, legends and scale bar as SVG text, ready to be placed in the HTML. The
 * charts share one course: find the range of the data, build two Axis values from it, open the svg
 * element, draw the frame with its ticks, then add the marks through Axis::at. Since later
 * elements cover earlier ones, the order of appending is also the drawing order. The functions
 * keep no state between calls and return the whole element as a string.
 */
#include "qc_page/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "qc_page/colour_scale.h"
#include "raster/raster_grid.h"

namespace {

// The fixed drawing size. With the margins below, the plot area runs from x 70 to 620 and from y
// 15 to 255.
constexpr int kWidth = 640, kHeight = 300;
constexpr int kLeft = 70, kRight = 20, kTop = 15, kBottom = 45;

// A linear map of [low, high] onto [from, to] pixels, with round ticks.
struct Axis {
  // low and high must differ, since at() divides by their distance; axisOver sees to that.
  double low, high;
  double from, to;
  // from may be larger than to, which turns the axis round. Vertical axes use this because SVG's y
  // grows downwards: for 0 to 10 mapped on 255 to 15, the value 5 lands at 135.
  double at(double v) const { return from + (v - low) / (high - low) * (to - from); }
  double step() const { return roundUpToNiceStep((high - low) / 6.0); }
};

// An axis over [low, high], widened to round steps and never empty.
Axis axisOver(double low, double high, double from, double to) {
  // A single value gets room on both sides: 5 becomes 4.5 to 5.5, and 0 becomes -1 to 1, as a
  // tenth of 0 would still be empty.
  if (!(high > low)) {
    const double pad = low != 0 ? std::fabs(low) * 0.1 : 1.0;
    low -= pad;
    high += pad;
  }
  const double step = roundUpToNiceStep((high - low) / 6.0);
  // Both ends move outwards to multiples of the step, so data at the limits stays inside the
  // frame. With a step of 0.2, a range of 0.13 to 0.87 becomes 0 to 1.
  return {std::floor(low / step) * step, std::ceil(high / step) * step, from, to};
}

std::string svgOpen(const char* cls) {
  char head[200];
  std::snprintf(head, sizeof head,
                "<svg class=\"%s\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
                "height=\"%d\" viewBox=\"0 0 %d %d\">",
                cls, kWidth, kHeight, kWidth, kHeight);
  return head;
}

// The frame, the ticks of both axes and their titles.
std::string frame(const Axis& x, const Axis& y, const char* xTitle, const char* yTitle,
                  bool xTicks = true) {
  std::string s;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"none\" "
                "stroke=\"#888\"/>",
                kLeft, kTop, kWidth - kLeft - kRight, kHeight - kTop - kBottom);
  s += buf;
  const double ys = y.step();
  // Adding the step again and again gathers rounding errors; the small allowance keeps the last
  // tick from being lost when v ends a hair above high.
  for (double v = y.low; v <= y.high + ys * 1e-9; v += ys) {
    // The same errors can leave the zero tick at something like 1e-17, so values that close to 0
    // are printed as 0.
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%d\" x2=\"%d\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#ddd\"/>"
                  "<text x=\"%d\" y=\"%.1f\" text-anchor=\"end\" font-size=\"11\">%s</text>",
                  kLeft, kWidth - kRight, y.at(v), y.at(v), kLeft - 4, y.at(v) + 4,
                  number(std::fabs(v) < ys * 1e-9 ? 0 : v, 4).c_str());
    s += buf;
  }
  // Charts with named slots pass false and write their own labels under the axis.
  if (xTicks) {
    const double xs = x.step();
    for (double v = x.low; v <= x.high + xs * 1e-9; v += xs) {
      std::snprintf(buf, sizeof buf,
                    "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\" font-size=\"11\">%s</text>",
                    x.at(v), kHeight - kBottom + 15,
                    number(std::fabs(v) < xs * 1e-9 ? 0 : v, 4).c_str());
      s += buf;
    }
  }
  // The titles go in without escaping, so callers must pass text that is valid markup.
  std::snprintf(buf, sizeof buf,
                "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\" font-size=\"12\">%s</text>"
                "<text x=\"14\" y=\"%d\" text-anchor=\"middle\" font-size=\"12\" "
                "transform=\"rotate(-90 14 %d)\">%s</text>",
                (kLeft + kWidth - kRight) / 2, kHeight - 6, xTitle, (kTop + kHeight - kBottom) / 2,
                (kTop + kHeight - kBottom) / 2, yTitle);
  s += buf;
  return s;
}

}  // namespace

std::string number(double value, int digits) {
  char buf[40];
  // digits counts significant digits, not decimals, and large values switch to exponent form:
  // 123456 with 4 digits gives 1.235e+05.
  std::snprintf(buf, sizeof buf, "%.*g", digits, value);
  return buf;
}

// Both kinds of quote are replaced as well, so the result fits in attribute values as well as in
// text. It must be applied once only: a second pass would turn &amp; into &amp;amp;.
std::string escapeHtml(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string fitChart(const std::vector<ChartPoint>& evaluated, const ChartPoint& chosen,
                     double baseline) {
  // Starting from the chosen point keeps its mark inside the chart and gives a valid range even
  // when evaluated is empty.
  double xLow = chosen.first, xHigh = chosen.first, yLow = chosen.second, yHigh = chosen.second;
  // The axis reaches down to 0 and up to the baseline, so that an objective
  // that hardly changes looks flat.
  yLow = std::min(yLow, 0.0);
  // A baseline that is not finite would spoil the axis, so it is left out here and its line is not
  // drawn below.
  if (std::isfinite(baseline)) yHigh = std::max(yHigh, baseline);
  for (const auto& [x, y] : evaluated) {
    xLow = std::min(xLow, x);
    xHigh = std::max(xHigh, x);
    yLow = std::min(yLow, y);
    yHigh = std::max(yHigh, y);
  }
  const Axis x = axisOver(xLow, xHigh, kLeft, kWidth - kRight);
  // The bottom edge comes first, so that larger variances are drawn higher up.
  const Axis y = axisOver(yLow, yHigh, kHeight - kBottom, kTop);
  std::string s = svgOpen("fit-chart");
  s += frame(x, y, "range exponent", "within-pair intensity variance");
  char buf[300];
  if (std::isfinite(baseline)) {
    std::snprintf(buf, sizeof buf,
                  "<line class=\"baseline\" x1=\"%d\" x2=\"%d\" y1=\"%.2f\" y2=\"%.2f\" "
                  "stroke=\"#7f7f7f\" stroke-dasharray=\"5 3\"/><text x=\"%d\" y=\"%.2f\" "
                  "font-size=\"11\" fill=\"#555\">before normalization %s</text>",
                  kLeft, kWidth - kRight, y.at(baseline), y.at(baseline), kLeft + 6,
                  y.at(baseline) - 4, number(baseline, 5).c_str());
    s += buf;
  }
  // The points may come in any order, and a line through them unsorted could run back and forth. A
  // copy is sorted by exponent, while the circles below need no order.
  std::vector<ChartPoint> inOrder = evaluated;
  std::sort(inOrder.begin(), inOrder.end());
  s += "<polyline fill=\"none\" stroke=\"#4a7bb7\" stroke-width=\"1.5\" points=\"";
  for (const auto& [px, py] : inOrder) {
    std::snprintf(buf, sizeof buf, "%.2f,%.2f ", x.at(px), y.at(py));
    s += buf;
  }
  s += "\"/>";
  for (const auto& [px, py] : evaluated) {
    std::snprintf(buf, sizeof buf,
                  "<circle class=\"evaluation\" cx=\"%.2f\" cy=\"%.2f\" r=\"3.5\" "
                  "fill=\"#4a7bb7\"><title>exponent %s: %s</title></circle>",
                  x.at(px), y.at(py), number(px).c_str(), number(py).c_str());
    s += buf;
  }
  // The label on the side of the mark with more room.
  const bool leftOfMark = x.at(chosen.first) > (kLeft + kWidth - kRight) / 2.0;
  // The text keeps 12 pixels from the centre of the mark, outside its radius of 8. A mark at x 500
  // lies right of the middle, 345, so its label ends at 488 instead of running towards the edge.
  std::snprintf(buf, sizeof buf,
                "<circle class=\"chosen\" cx=\"%.2f\" cy=\"%.2f\" r=\"8\" fill=\"none\" "
                "stroke=\"#c0392b\" stroke-width=\"2.5\"/><text x=\"%.2f\" y=\"%.2f\" "
                "text-anchor=\"%s\" font-size=\"12\" fill=\"#c0392b\">chosen %.3f</text>",
                x.at(chosen.first), y.at(chosen.second),
                x.at(chosen.first) + (leftOfMark ? -12 : 12), y.at(chosen.second) - 12,
                leftOfMark ? "end" : "start", chosen.first);
  s += buf;
  return s + "</svg>";
}

std::string factorChart(const std::vector<std::string>& labels, const std::vector<double>& values,
                        const char* xTitle, const char* yTitle) {
  // The scale reaches at least 1, so the dashed reference line at 1 is always within the frame.
  double high = 1.0;
  // A value that is not finite counts as 0 here and gets a bar of no height below, so its slot and
  // label remain.
  for (const double v : values) high = std::max(high, std::isfinite(v) ? v : 0.0);
  const Axis y = axisOver(0.0, high, kHeight - kBottom, kTop);
  // Built directly rather than by axisOver, whose widening would leave empty slots at the end. The
  // axis counts slots, one a label; the minimum of 1 avoids a division by zero without labels.
  const Axis x{0, static_cast<double>(std::max<size_t>(labels.size(), 1)), kLeft, kWidth - kRight};
  std::string s = svgOpen("factor-chart");
  s += frame(x, y, xTitle, yTitle, false);
  char buf[400];
  // The width of one slot in pixels. The bar takes the middle 70 % of it: 11 labels give slots of
  // 50 pixels, with bars of 35 that start 7.5 in.
  const double slot = x.at(1) - x.at(0);
  for (size_t k = 0; k < values.size() && k < labels.size(); ++k) {
    const double v = std::isfinite(values[k]) ? values[k] : 0.0;
    std::snprintf(buf, sizeof buf,
                  "<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" "
                  "fill=\"#6a9f58\"><title>%s: %s</title></rect>",
                  x.at(static_cast<double>(k)) + slot * 0.15, y.at(v), slot * 0.7,
                  y.at(0) - y.at(v), escapeHtml(labels[k]).c_str(), number(v).c_str());
    s += buf;
    // With 40 labels a slot is still about 14 pixels wide; with more, the names appear only in the
    // bars' tooltips.
    if (labels.size() <= 40) {
      std::snprintf(buf, sizeof buf,
                    "<text x=\"%.2f\" y=\"%d\" text-anchor=\"middle\" font-size=\"10\">%s</text>",
                    x.at(static_cast<double>(k) + 0.5), kHeight - kBottom + 14,
                    escapeHtml(labels[k]).c_str());
      s += buf;
    }
  }
  std::snprintf(buf, sizeof buf,
                "<line x1=\"%d\" x2=\"%d\" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#c0392b\" "
                "stroke-dasharray=\"4 3\"/>",
                kLeft, kWidth - kRight, y.at(1.0), y.at(1.0));
  s += buf;
  return s + "</svg>";
}

std::string curveChart(const std::vector<CurvePoint>& knots) {
  // The ranges start around the neutral factor 1, so the reference line fits in and an empty list
  // of knots still gives valid axes.
  double xHigh = 1.0, yLow = 1.0, yHigh = 1.0;
  for (const CurvePoint& k : knots) {
    xHigh = std::max(xHigh, k.x);
    yLow = std::min(yLow, k.y);
    yHigh = std::max(yHigh, k.y);
  }
  const Axis x = axisOver(0.0, xHigh, kLeft, kWidth - kRight);
  // The axis spans at least 0.8 to 1.2, so that a curve which hardly leaves 1 looks nearly flat
  // instead of filling the chart.
  const Axis y = axisOver(std::min(yLow, 0.8), std::max(yHigh, 1.2), kHeight - kBottom, kTop);
  std::string s = svgOpen("curve-chart");
  s += frame(x, y, "off-nadir angle (degrees)", "factor of the incidence term");
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "<line x1=\"%d\" x2=\"%d\" y1=\"%.2f\" y2=\"%.2f\" stroke=\"#c0392b\" "
                "stroke-dasharray=\"4 3\"/>",
                kLeft, kWidth - kRight, y.at(1.0), y.at(1.0));
  s += buf;
  s += "<polyline fill=\"none\" stroke=\"#4a7bb7\" stroke-width=\"1.5\" points=\"";
  for (const CurvePoint& k : knots) {
    std::snprintf(buf, sizeof buf, "%.2f,%.2f ", x.at(k.x), y.at(k.y));
    s += buf;
  }
  s += "\"/>";
  // Determined knots filled, undetermined ones hollow.
  for (const CurvePoint& k : knots) {
    // marked means undetermined: such a knot gets its own class, a white fill and a note in its
    // tooltip, though the line passes through it like the others.
    std::snprintf(buf, sizeof buf,
                  "<circle class=\"knot%s\" cx=\"%.2f\" cy=\"%.2f\" r=\"4\" fill=\"%s\" "
                  "stroke=\"#4a7bb7\" stroke-width=\"1.5\"><title>%s&#176;: %s%s</title></circle>",
                  k.marked ? " undetermined" : "", x.at(k.x), y.at(k.y),
                  k.marked ? "#fff" : "#4a7bb7", number(k.x, 4).c_str(), number(k.y, 4).c_str(),
                  k.marked ? " (undetermined)" : "");
    s += buf;
  }
  return s + "</svg>";
}

// Each series is scaled by its own total, so series with different numbers of pairs can be
// compared: counts of 30 and 10 are drawn as 0.75 and 0.25. The counts pointers must not be null,
// and all series must share the bin width step.
std::string histogramChart(const std::vector<HistogramSeries>& series, double step) {
  size_t bins = 0;
  double high = 0;
  for (const HistogramSeries& one : series) {
    // The longest series sets the length of the axis; shorter ones simply end earlier.
    bins = std::max(bins, one.counts->size());
    uint64_t total = 0;
    for (const uint64_t c : *one.counts) total += c;
    for (const uint64_t c : *one.counts) {
      // Without the test an empty series would divide by zero. If all are empty, high stays 0 and
      // axisOver widens the range.
      if (total > 0) high = std::max(high, static_cast<double>(c) / static_cast<double>(total));
    }
  }
  const Axis x =
      axisOver(0.0, step * static_cast<double>(std::max<size_t>(bins, 1)), kLeft, kWidth - kRight);
  const Axis y = axisOver(0.0, high, kHeight - kBottom, kTop);
  std::string s = svgOpen("histogram-chart");
  s += frame(x, y, "relative pair difference |N1 - N2| / mean (last bin: and above)",
             "share of pairs");
  char buf[300];
  int row = 0;
  for (const HistogramSeries& one : series) {
    uint64_t total = 0;
    for (const uint64_t c : *one.counts) total += c;
    // An empty series gets neither a line nor a legend entry, and as row does not advance, the
    // legend shows no gap.
    if (total == 0) continue;
    s += "<polyline class=\"series\" fill=\"none\" stroke-width=\"2\" stroke=\"" + one.colour +
         "\" points=\"";
    for (size_t b = 0; b < one.counts->size(); ++b) {
      const double share = static_cast<double>((*one.counts)[b]) / static_cast<double>(total);
      // Two points a bin, at its left and right edge on the same height, make the line a
      // staircase: bin 2 with a step of 0.1 runs flat from 0.2 to 0.3.
      std::snprintf(buf, sizeof buf, "%.2f,%.2f %.2f,%.2f ", x.at(step * b), y.at(share),
                    x.at(step * (b + 1)), y.at(share));
      s += buf;
    }
    s += "\"/>";
    std::snprintf(buf, sizeof buf,
                  "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"4\" fill=\"%s\"/>"
                  "<text x=\"%d\" y=\"%d\" font-size=\"12\">%s</text>",
                  kWidth - kRight - 200, kTop + 12 + 16 * row, one.colour.c_str(),
                  kWidth - kRight - 180, kTop + 17 + 16 * row, escapeHtml(one.name).c_str());
    s += buf;
    ++row;
  }
  return s + "</svg>";
}

namespace {

// A colour scale 300 pixels long: colourAt(t) for t from 0 to 1, ticks
// evenly along it (with room at both ends for labels like "<=0.707").
template <typename ColourAt>
std::string scaleLegend(const char* id, ColourAt&& colourAt,
                        const std::vector<std::string>& ticks) {
  // id names the gradient that the rectangle refers to, so it must be unique on the page;
  // otherwise a bar could take the colours of another legend.
  std::string s =
      "<svg class=\"seam-legend\" xmlns=\"http://www.w3.org/2000/svg\" width=\"340\" "
      "height=\"42\" viewBox=\"0 0 340 42\"><defs><linearGradient id=\"" +
      std::string(id) + "\">";
  char buf[200];
  for (int k = 0; k <= 10; ++k) {
    // Eleven stops, from 0 % to 100 %, sample the colour function; the browser blends between
    // them, so detail finer than a tenth of the scale is lost.
    const std::array<uint8_t, 3> c = colourAt(k / 10.0);
    std::snprintf(buf, sizeof buf, "<stop offset=\"%d%%\" stop-color=\"rgb(%d,%d,%d)\"/>", k * 10,
                  c[0], c[1], c[2]);
    s += buf;
  }
  s += "</linearGradient></defs><rect x=\"20\" y=\"4\" width=\"300\" height=\"14\" "
       "fill=\"url(#" +
       std::string(id) + ")\"/>";
  const size_t n = ticks.size();
  for (size_t k = 0; k < n; ++k) {
    // The first and last ticks sit at the ends of the bar: six ticks fall at 20, 80, 140, 200, 260
    // and 320. A single tick goes to the middle, as n - 1 would be a division by zero.
    const size_t x = n > 1 ? 20 + 300 * k / (n - 1) : 170;
    // Tick texts are not escaped, which lets ratioLegend pass a character reference.
    std::snprintf(buf, sizeof buf,
                  "<text x=\"%zu\" y=\"34\" text-anchor=\"middle\" font-size=\"11\">%s</text>", x,
                  ticks[k].c_str());
    s += buf;
  }
  return s + "</svg>";
}

}  // namespace

std::string seamLegend() {
  std::vector<std::string> ticks;
  // Tick k belongs to t = k / 5, where the colour function below gets the same value, so labels
  // and colours agree. The plus sign on the last one says that higher figures share its colour.
  for (int k = 0; k <= 5; ++k) ticks.push_back(number(kSeamTop * k / 5.0, 3) + (k == 5 ? "+" : ""));
  return scaleLegend(
      "seam-scale", [](double t) { return seamColour(kSeamTop * t); }, ticks);
}

std::string ratioLegend() {
  // Ticks at every half octave.
  std::vector<std::string> ticks;
  // The exponent runs evenly from -log2(kRatioTop) to +log2(kRatioTop), so the scale is even in
  // factors and 1 sits in the middle. Were kRatioTop 4, the ticks would read 0.25, 0.5, 1, 2 and
  // 4.
  for (int k = -2; k <= 2; ++k) {
    ticks.push_back((k == -2 ? "&#8804;" : "") +
                    number(std::exp2(k / 2.0 * std::log2(kRatioTop)), 3) + (k == 2 ? "+" : ""));
  }
  return scaleLegend(
      "ratio-scale",
      [](double t) { return ratioColour(std::exp2((2 * t - 1) * std::log2(kRatioTop))); }, ticks);
}

std::string scaleBar(double extent, int width, const std::string& unit) {
  // Written this way round, the test also turns away an extent that is not a number.
  if (!(extent > 0) || width <= 0) return "";
  // A round length from a fifth to a half of the extent.
  const double length = roundUpToNiceStep(extent / 5.0);
  // extent must be the ground width of the picture shown width pixels wide, or the bar is out of
  // scale. A length of 200 in an extent of 1000 drawn 460 wide takes 92 pixels.
  const double pixels = length / extent * width;
  char buf[500];
  std::snprintf(buf, sizeof buf,
                "<svg class=\"scale-bar\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
                "height=\"26\"><rect x=\"2\" y=\"4\" width=\"%.1f\" height=\"6\" fill=\"#222\"/>"
                "<text x=\"2\" y=\"23\" font-size=\"11\">%s %s</text>"
                "<text x=\"%d\" y=\"12\" text-anchor=\"end\" font-size=\"12\">N &#8593;</text>"
                "</svg>",
                width, pixels, number(length).c_str(),
                unit.empty() ? "(file units)" : escapeHtml(unit).c_str(), width - 2);
  return buf;
}
