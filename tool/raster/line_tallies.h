// Per flight line (PointSourceID): the intensities of its returns before and
// after normalisation and the ratio of the two, in histograms of their
// logarithms, so that a line's medians can be summed over the files it
// crosses in any order and read to about 0.1 % (intensities) and 0.02 %
// (ratios).
#ifndef VORDIX_LINE_TALLIES_H
#define VORDIX_LINE_TALLIES_H

#include <cstddef>
#include <cstdint>
#include <vector>

class LineTallies {
 public:
  // Intensity bins: 0 alone, then log2 of the intensity in steps of
  // 1/kIntensityScale from 0. Ratio bins: log2(after / before) in steps of
  // 1/kRatioScale from -kRatioOctaves (below and above are clamped); returns
  // with an input intensity of 0 have no ratio.
  static constexpr int kIntensityScale = 512;
  static constexpr size_t kIntensityBins = 16 * kIntensityScale + 1;
  static constexpr int kRatioScale = 2048;
  static constexpr int kRatioOctaves = 4;
  static constexpr size_t kRatioBins = 2 * kRatioOctaves * kRatioScale;

  struct Line {
    uint16_t id = 0;
    uint64_t returns = 0;
    std::vector<uint64_t> before, after, ratio;
  };

  void add(uint16_t line, uint16_t before, uint16_t after);
  // Adds the counts of other (lines stay sorted by id).
  void merge(const LineTallies& other);
  // Adds a line's counts (its vectors the sizes above).
  void mergeLine(const Line& line);
  const std::vector<Line>& lines() const { return lines_; }

 private:
  Line& lineOf(uint16_t id);
  std::vector<Line> lines_;  // sorted by id
  size_t last_ = 0;
};

// The medians of one line: intensity before and after, and the factor its
// intensities were multiplied by (the median of after / before); not a
// number where it has no return (no ratio).
struct LineMedians {
  uint16_t id;
  uint64_t returns;
  double before, after, factor;
};
LineMedians lineMedians(const LineTallies::Line& line);

#endif
