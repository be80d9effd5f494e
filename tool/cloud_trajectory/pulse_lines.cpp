#include "cloud_trajectory/pulse_lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "las/las_input.h"
#include "las/listed_returns.h"

namespace {

// A well-mixed hash of a return's number, so that the sample does not follow
// the scan pattern.
uint64_t mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t listedReturnCount() {
  uint64_t total = 0;
  for (const pairStruct& entry : _pairInfo) {
    total += openLasInput(entry.LASName, "\nCannot open LAS file %s for reading\n").count;
  }
  return total;
}

// The pulse ends of one line, as read. Far more pulses than the track needs
// come with a dense survey, so a line keeps about kEndsPerSecond ends a
// second: when it holds more, it keeps only those whose time hashes to 0
// modulo the next power of two (both ends of a pulse share their time, and a
// hash does not follow the scan pattern).
constexpr double kEndsPerSecond = 4000;

// The ends of a line are sampled pass by pass: returns that follow the
// line's latest by a gap start a new pass with a sample of its own, so that
// passes of one source (PointSourceID 0 on every return) keep the ends each
// would keep under its own ID.
struct LineEnds {
  std::vector<PulseEnd> done;  // of the passes before
  struct Pass {
    std::vector<PulseEnd> ends;
    unsigned level = 0;  // kept: hash of the time divisible by 2^level
    double first = 0, last = 0;
    bool started = false;
  } pass;
  double gap = HUGE_VAL;

  void see(double time) {
    if (!std::isfinite(time)) return;
    if (pass.started && time - pass.last >= gap) {
      done.insert(done.end(), pass.ends.begin(), pass.ends.end());
      pass = Pass{};
    }
    if (!pass.started || time < pass.first) pass.first = time;
    if (!pass.started || time > pass.last) pass.last = time;
    pass.started = true;
  }
  std::vector<PulseEnd> all() {
    done.insert(done.end(), pass.ends.begin(), pass.ends.end());
    pass = Pass{};
    return std::move(done);
  }

  static uint64_t hashOf(double time) {
    uint64_t bits;
    std::memcpy(&bits, &time, sizeof bits);
    return mix(bits);
  }
  void add(const PulseEnd& e) {
    std::vector<PulseEnd>& ends = pass.ends;
    unsigned& level = pass.level;
    const double seconds = pass.last - pass.first;
    if ((hashOf(e.time) & ((uint64_t{1} << level) - 1)) != 0) return;
    ends.push_back(e);
    if (static_cast<double>(ends.size()) > kEndsPerSecond * std::max(seconds, 1.0) && level < 40) {
      ++level;
      const uint64_t mask = (uint64_t{1} << level) - 1;
      std::erase_if(ends, [&](const PulseEnd& x) { return (hashOf(x.time) & mask) != 0; });
    }
  }
};

}  // namespace

std::vector<PulseBeam> matchPulses(std::vector<PulseEnd>& ends, double minLength) {
  std::sort(ends.begin(), ends.end(), [](const PulseEnd& a, const PulseEnd& b) {
    return a.time != b.time ? a.time < b.time : a.returnNumber < b.returnNumber;
  });
  std::vector<PulseBeam> beams;
  for (size_t k = 0; k < ends.size();) {
    size_t end = k + 1;
    while (end < ends.size() && ends[end].time == ends[k].time) ++end;
    // Exactly one first and one last return of the same pulse.
    if (end - k == 2 && ends[k].returnNumber == 1 && ends[k + 1].returnNumber == ends[k].returns &&
        ends[k + 1].returns == ends[k].returns) {
      const Vec3d& a = ends[k].position;
      const Vec3d& b = ends[k + 1].position;
      const Vec3d d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
      const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      // The first return lies nearer the sensor, which is above.
      if (length >= minLength && d[2] > 0.2 * length) {
        beams.push_back({ends[k].time, a, {d[0] / length, d[1] / length, d[2] / length}, length});
      }
    }
    k = end;
  }
  return beams;
}

std::map<uint16_t, LineReturns> readLines(uint64_t maxSamples, double gap) {
  const uint64_t total = listedReturnCount();
  const uint64_t stride = std::max<uint64_t>(1, (total + maxSamples - 1) / maxSamples);
  std::map<uint16_t, LineReturns> lines;
  std::map<uint16_t, LineEnds> ends;
  uint64_t index = 0;
  // Returns come line by line: the map is searched only when the line changes.
  LineReturns* current = nullptr;
  LineEnds* currentEnds = nullptr;
  uint16_t currentSource = 0;
  forEachListedReturn([&](const ListedReturn& r) {
    if (current == nullptr || r.source != currentSource) {
      current = &lines[r.source];
      currentEnds = &ends[r.source];
      currentEnds->gap = gap;
      currentSource = r.source;
    }
    LineReturns& line = *current;
    currentEnds->see(r.time);
    if (line.returns == 0 || r.time < line.firstTime) line.firstTime = r.time;
    if (line.returns == 0 || r.time > line.lastTime) line.lastTime = r.time;
    ++line.returns;
    if (std::isfinite(r.time)) {
      TimeBin& bin = line.seconds[std::floor(r.time)];
      if (bin.returns == 0 || r.time < bin.first) bin.first = r.time;
      if (bin.returns == 0 || r.time > bin.last) bin.last = r.time;
      ++bin.returns;
    }
    if (r.returns >= 2 && (r.returnNumber == 1 || r.returnNumber == r.returns)) {
      currentEnds->add({r.time, {r.x, r.y, r.z}, r.returnNumber, r.returns});
    }
    if (stride == 1 || mix(index) % stride == 0) {
      line.samples.push_back({r.time, r.x, r.y, r.z, r.scanAngle});
    }
    ++index;
  });
  // Beams shorter than this tell the direction too poorly to be worth a place.
  constexpr double kMinBeamLength = 0.5;
  for (auto& [source, line] : lines) {
    auto found = ends.find(source);
    if (found != ends.end()) {
      std::vector<PulseEnd> lineEnds = found->second.all();
      line.beams = matchPulses(lineEnds, kMinBeamLength);
    }
    std::sort(line.samples.begin(), line.samples.end(),
              [](const ScanSample& a, const ScanSample& b) { return a.time < b.time; });
  }
  return lines;
}
