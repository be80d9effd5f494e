// The QC page's charts, written as inline SVG.
#ifndef VORDIX_SVG_CHART_H
#define VORDIX_SVG_CHART_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A point of a chart: x, y.
using ChartPoint = std::pair<double, double>;

// The objective at every evaluated exponent: one circle (class "evaluation")
// per point, joined in the order of x, and the chosen exponent marked
// (class "chosen"); the y axis from 0, with a dashed line at baseline
// (the variance before normalisation) unless it is not a number.
std::string fitChart(const std::vector<ChartPoint>& evaluated, const ChartPoint& chosen,
                     double baseline);

// One bar per label from 0 to its value, with a line at 1.
std::string factorChart(const std::vector<std::string>& labels, const std::vector<double>& values,
                        const char* xTitle, const char* yTitle);

// The incidence term's angle curve: a knot's angle (x) and factor (y), the
// knots the pairs do not determine marked (hollow, class "knot
// undetermined"), with a line at 1.
struct CurvePoint {
  double x, y;
  bool marked;
};
std::string curveChart(const std::vector<CurvePoint>& knots);

// Counts by bin (bins of width step from 0), one outline per series, each
// scaled to its own total; names and colours by series.
struct HistogramSeries {
  std::string name;
  std::string colour;
  const std::vector<uint64_t>* counts;
};
std::string histogramChart(const std::vector<HistogramSeries>& series, double step);

// The legend of the seam maps: the colour scale from 0 to its top.
std::string seamLegend();
// The ratio scale (after / before) with its ticks.
std::string ratioLegend();

// A scale bar for an image of extent (file units) shown width pixels wide:
// a round length from a fifth to a half of the extent, labelled in unit
// ("(file units)" where it is empty), and the north arrow.
std::string scaleBar(double extent, int width, const std::string& unit);

// Text with &, <, >, " and ' written as entities.
std::string escapeHtml(const std::string& text);

// value with digits significant digits (printf "%.*g").
std::string number(double value, int digits = 6);

#endif
