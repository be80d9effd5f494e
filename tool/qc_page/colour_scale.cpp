#include "qc_page/colour_scale.h"

#include <algorithm>
#include <cmath>
#include <functional>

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

uint8_t greyLevel(double value, const Stretch& stretch) {
  if (!(stretch.high > stretch.low)) return 128;
  const double t = (value - stretch.low) / (stretch.high - stretch.low);
  if (!(t > 0)) return 0;
  if (t >= 1) return 255;
  return static_cast<uint8_t>(std::lround(t * 255.0));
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

RgbaImage paint(const std::vector<float>& values, uint32_t width, uint32_t height,
                const std::function<std::array<uint8_t, 3>(double)>& colour) {
  RgbaImage image{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
  for (size_t c = 0; c < values.size() && c < static_cast<size_t>(width) * height; ++c) {
    if (values[c] != values[c]) continue;
    const std::array<uint8_t, 3> rgb = colour(values[c]);
    std::copy(rgb.begin(), rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(4 * c));
    image.pixels[4 * c + 3] = 255;
  }
  return image;
}

}  // namespace

RgbaImage greyImage(const std::vector<float>& values, uint32_t width, uint32_t height,
                    const Stretch& stretch) {
  return paint(values, width, height, [&stretch](double v) {
    const uint8_t g = greyLevel(v, stretch);
    return std::array<uint8_t, 3>{g, g, g};
  });
}

RgbaImage seamImage(const std::vector<float>& values, uint32_t width, uint32_t height) {
  return paint(values, width, height, seamColour);
}
