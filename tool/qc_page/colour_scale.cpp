#include "qc_page/colour_scale.h"

#include <algorithm>
#include <cmath>

Stretch percentileStretch(const std::vector<float>& values, double lowPercent, double highPercent) {
  std::vector<float> numbers;
  for (const float v : values) {
    if (v == v) numbers.push_back(v);
  }
  if (numbers.empty()) return {};
  auto at = [&numbers](double percent) {
    const double rank = std::round(percent / 100.0 * static_cast<double>(numbers.size() - 1));
    const auto k = numbers.begin() + static_cast<std::ptrdiff_t>(rank);
    std::nth_element(numbers.begin(), k, numbers.end());
    return static_cast<double>(*k);
  };
  const double low = at(lowPercent);
  return {low, at(highPercent)};
}

uint8_t greyIndex(double value, const Stretch& stretch) {
  constexpr int kLast = kColours - 1;
  if (!(stretch.high > stretch.low)) return kLast / 2;
  const double t = (value - stretch.low) / (stretch.high - stretch.low);
  if (!(t > 0)) return 0;
  if (t >= 1) return kLast;
  return static_cast<uint8_t>(std::lround(t * kLast));
}

std::array<uint8_t, 3> seamColour(double relative) {
  // Dark blue, pale yellow, dark red at 0, kSeamTop / 2 and kSeamTop.
  static constexpr double kStops[3][3] = {{49, 54, 149}, {255, 255, 191}, {165, 0, 38}};
  double t = relative / kSeamTop;
  t = t > 0 ? (t < 1 ? t : 1) : 0;
  const int segment = t < 0.5 ? 0 : 1;
  const double within = (t - 0.5 * segment) / 0.5;
  std::array<uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const double v = kStops[segment][c] + (kStops[segment + 1][c] - kStops[segment][c]) * within;
    out[c] = static_cast<uint8_t>(std::lround(v));
  }
  return out;
}

namespace {

// The image of values with index(value) for each cell that is a number;
// colour(k) gives palette entry k < kColours.
template <typename Index, typename Colour>
IndexedImage paint(const std::vector<float>& values, uint32_t width, uint32_t height, Index&& index,
                   Colour&& colour) {
  const size_t cells = static_cast<size_t>(width) * height;
  IndexedImage image{width, height, std::vector<uint8_t>(cells, kTransparent),
                     std::vector<uint8_t>(4 * (kColours + 1), 0)};
  for (size_t c = 0; c < values.size() && c < cells; ++c) {
    if (values[c] == values[c]) image.indices[c] = index(values[c]);
  }
  for (int k = 0; k < kColours; ++k) {
    const std::array<uint8_t, 3> rgb = colour(k);
    std::copy(rgb.begin(), rgb.end(), image.palette.begin() + 4 * k);
    image.palette[4 * k + 3] = 255;
  }
  return image;
}

}  // namespace

IndexedImage greyImage(const std::vector<float>& values, uint32_t width, uint32_t height,
                       const Stretch& stretch) {
  return paint(
      values, width, height, [&stretch](double v) { return greyIndex(v, stretch); },
      [](int k) {
        const auto g = static_cast<uint8_t>(std::lround(k * 255.0 / (kColours - 1)));
        return std::array<uint8_t, 3>{g, g, g};
      });
}

IndexedImage seamImage(const std::vector<float>& values, uint32_t width, uint32_t height) {
  return paint(
      values, width, height,
      [](double v) {
        const double t = v / kSeamTop;
        if (!(t > 0)) return uint8_t{0};
        return static_cast<uint8_t>(t >= 1 ? kColours - 1 : std::lround(t * (kColours - 1)));
      },
      [](int k) { return seamColour(kSeamTop * k / (kColours - 1)); });
}
