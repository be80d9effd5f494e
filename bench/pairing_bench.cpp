// Pairing-phase benchmark: for each LAS file, the grid index, the pair search
// and the pair attributes, timed separately, with the number of candidate
// pairs the sweep tests (every two records of a cell, and every record of a
// cell against every record of each of its swept neighbours).
//
//   pairing_bench TRAJECTORY MAXDIST RADIUS MINTIME MAXTIME FILE.las [FILE.las ...]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_setup.h"
#include "las/las_input.h"
#include "model/mean_range.h"
#include "model/pair_statistics.h"
#include "pairing/grid_index.h"
#include "pairing/pair_data.h"
#include "pairing/pair_search.h"
#include "pairing/pair_store.h"
#include "run/run_steps.h"
#include "settings/run_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Candidate pairs of the sweep: k(k-1)/2 within a cell, k1*k2 for each
// unordered pair of neighbouring cells (the cell before it in its row and
// the three in the row before).
uint64_t candidates(const GridIndex& g) {
  uint64_t n = 0;
  forEachOccupiedCell(g, [&](uint32_t r, uint32_t c, CellSpan cell) {
    const uint64_t k = cell.count;
    n += k * (k - 1) / 2;
    if (c > 0) n += k * cellSpan(g, r, c - 1).count;
    if (r > 0) {
      for (int64_t d = -1; d <= 1; ++d) {
        const int64_t cc = static_cast<int64_t>(c) + d;
        if (cc >= 0 && cc < static_cast<int64_t>(g.ncols)) {
          n += k * cellSpan(g, r - 1, static_cast<uint32_t>(cc)).count;
        }
      }
    }
  });
  return n;
}

// Processor time of the process (all threads, user and system), in seconds:
// less disturbed than the wall clock by other work on a shared machine.
double processorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& v) { return static_cast<double>(v.tv_sec) + v.tv_usec * 1e-6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double peakGigabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (!setUpPairingBench(argc, argv, "pairing_bench")) return 2;
  for (int k = 6; k < argc; ++k) _pairInfo.push_back({argv[k], "tmp_RAI_bench.dat", 0, -1.0});

  std::fprintf(stderr, "%-28s %10s %12s %12s %8s %8s %8s %8s %10s %8s\n", "file", "returns",
               "candidates", "pairs", "index s", "search s", "cpu s", "attr s", "cand/s",
               "peak GB");
  for (size_t k = 0; k < _pairInfo.size(); ++k) {
    const auto t0 = Clock::now();
    GridIndex grid;
    RecordAttributes attributes;
    buildGridIndex(_pairInfo[k].LASName, runPairingSettings(), grid, attributes);
    const auto t1 = Clock::now();
    PairSequence pairs;
    const double cpu1 = processorSeconds();
    searchPairs(grid, runPairingSettings(), pairs);
    const double cpu2 = processorSeconds();
    const auto t2 = Clock::now();
    uint64_t leftOut = 0;
    const uint32_t written =
        writePairAttributes(static_cast<uint16_t>(k), attributes, pairs, leftOut);
    const auto t3 = Clock::now();
    const uint64_t tested = candidates(grid);
    std::fprintf(stderr, "%-28s %10zu %12llu %12u %8.3f %8.3f %8.3f %8.3f %10.3g %8.2f\n",
                 _pairInfo[k].LASName.c_str(), grid.fileIndex.size(),
                 static_cast<unsigned long long>(tested), written, seconds(t0, t1), seconds(t1, t2),
                 cpu2 - cpu1, seconds(t2, t3), tested / seconds(t1, t2), peakGigabytes());
    std::remove("tmp_RAI_bench.dat");
  }
  return 0;
}
