/*
 * Moves the images, line tallies and pair seam counts from the ranks that made them to rank 0, as
 * raw bytes under one tag. Each send function has a receive function that makes the same calls in
 * the same order with the same sizes; MPI keeps messages of one sender and tag in order, so
 * position alone tells what a message is. Files go first, in list order, then each rank's tallies
 * and seams, in rank order. Counts travel ahead of the data they size and are checked on arrival.
 */
#include "distributed/image_sharing.h"

#include <cstdint>
#include <type_traits>
#include <vector>

#include "base/console.h"
#include "distributed/distributed_run.h"
#include "distributed/mpi_job.h"
#include "distributed/mpi_wait.h"
#include "raster/file_images.h"

namespace distributed {
namespace {

// Differs from tags 1 to 3 in mpi_job.h, so a receive here cannot match a file's result, a running
// sum or a failed step's message.
constexpr int kTagImages = 5;

static_assert(std::is_trivially_copyable_v<RasterGrid>, "RasterGrid travels as bytes");
static_assert(sizeof(MapPoint) == 2 * sizeof(double), "a footprint's points travel as bytes");

// An image holds a value per cell of the grid, or none (after-images of a
// file the pass has not reached).
void sendImage(const std::vector<float>& image) {
  const uint64_t n = image.size();
  sendBytes(&n, sizeof n, 0, kTagImages);
  // For an empty image this sends nothing, and the receiver posts nothing for zero bytes, so the
  // two sides stay in step.
  sendBytes(image.data(), n * sizeof(float), 0, kTagImages);
}

void receiveImage(std::vector<float>& image, const RasterGrid& grid, int from) {
  uint64_t n = 0;
  receiveBytes(&n, sizeof n, from, kTagImages);
  // The grid must have arrived before the image: with 60000 cells, a count of 0 or 60000 passes
  // and any other stops the job before storage is sized by it.
  if (n != 0 && n != grid.cells()) failLine("\nQC page images of another rank are damaged");
  image.resize(n);
  receiveBytes(image.data(), n * sizeof(float), from, kTagImages);
}

// A file's line footprints: their number, then each line's PointSourceID,
// its number of points and the points.
void sendFootprints(const std::vector<LineFootprint>& footprints) {
  const uint64_t n = footprints.size();
  sendBytes(&n, sizeof n, 0, kTagImages);
  for (const LineFootprint& f : footprints) {
    const uint64_t points = f.hull.size();
    sendBytes(&f.line, sizeof f.line, 0, kTagImages);
    sendBytes(&points, sizeof points, 0, kTagImages);
    sendBytes(f.hull.data(), points * sizeof(MapPoint), 0, kTagImages);
  }
}

void receiveFootprints(std::vector<LineFootprint>& footprints, int from) {
  uint64_t n = 0;
  receiveBytes(&n, sizeof n, from, kTagImages);
  // A PointSourceID has 16 bits, so there are at most 65536 different lines.
  if (n > 65536) failLine("\nQC page images of another rank are damaged");
  footprints.resize(n);
  for (LineFootprint& f : footprints) {
    uint64_t points = 0;
    receiveBytes(&f.line, sizeof f.line, from, kTagImages);
    receiveBytes(&points, sizeof points, from, kTagImages);
    // Checked before the resize, so that a wrong count cannot ask for huge storage.
    if (points > 8 * uint64_t{kMaxImageSide} + 8) {
      failLine("\nQC page images of another rank are damaged");
    }
    f.hull.resize(points);
    receiveBytes(f.hull.data(), points * sizeof(MapPoint), from, kTagImages);
  }
}

// The lines' tallies of a rank's files, to rank 0, which adds them to its
// own (counts: the same in any order).
void sendLineTallies() {
  const std::vector<LineTallies::Line>& lines = lineTallies().lines();
  const uint64_t n = lines.size();
  sendBytes(&n, sizeof n, 0, kTagImages);
  for (const LineTallies::Line& line : lines) {
    sendBytes(&line.id, sizeof line.id, 0, kTagImages);
    sendBytes(&line.returns, sizeof line.returns, 0, kTagImages);
    // No lengths are sent: the receiver sizes the three vectors from kIntensityBins and
    // kRatioBins, so they must have those lengths here, and the order must be the same there.
    for (const std::vector<uint64_t>* counts : {&line.before, &line.after, &line.ratio}) {
      sendBytes(counts->data(), counts->size() * sizeof(uint64_t), 0, kTagImages);
    }
  }
}

void receiveLineTallies(int from) {
  uint64_t n = 0;
  receiveBytes(&n, sizeof n, from, kTagImages);
  if (n > 65536) failLine("\nQC page images of another rank are damaged");
  LineTallies ranks;
  for (uint64_t k = 0; k < n; ++k) {
    // The vectors get their full length first, because the receives below write into existing
    // storage and take their byte counts from it.
    LineTallies::Line line{0, 0, std::vector<uint64_t>(LineTallies::kIntensityBins),
                           std::vector<uint64_t>(LineTallies::kIntensityBins),
                           std::vector<uint64_t>(LineTallies::kRatioBins)};
    receiveBytes(&line.id, sizeof line.id, from, kTagImages);
    receiveBytes(&line.returns, sizeof line.returns, from, kTagImages);
    for (std::vector<uint64_t>* counts : {&line.before, &line.after, &line.ratio}) {
      receiveBytes(counts->data(), counts->size() * sizeof(uint64_t), from, kTagImages);
    }
    ranks.mergeLine(line);
  }
  // Rank 0's own tallies change only once the sender's lines have all arrived.
  addLineTallies(ranks);
}

// The seam figures of the pairs of lines of a rank's files, to rank 0, which
// adds them to its own (counts: the same in any order).
void sendLinePairSeams() {
  const std::vector<LinePairSeams::Pair>& pairs = linePairSeams().pairs();
  const uint64_t n = pairs.size();
  sendBytes(&n, sizeof n, 0, kTagImages);
  for (const LinePairSeams::Pair& pair : pairs) {
    sendBytes(&pair.a, sizeof pair.a, 0, kTagImages);
    sendBytes(&pair.b, sizeof pair.b, 0, kTagImages);
    sendBytes(pair.before.data(), pair.before.size() * sizeof(uint64_t), 0, kTagImages);
    sendBytes(pair.after.data(), pair.after.size() * sizeof(uint64_t), 0, kTagImages);
  }
}

void receiveLinePairSeams(int from) {
  uint64_t n = 0;
  receiveBytes(&n, sizeof n, from, kTagImages);
  // Above 1048576 pairs the job stops here, rather than wait in the loop for messages that may not
  // come.
  if (n > (uint64_t{1} << 20)) failLine("\nQC page images of another rank are damaged");
  LinePairSeams ranks;
  for (uint64_t k = 0; k < n; ++k) {
    LinePairSeams::Pair pair{0, 0, std::vector<uint64_t>(LinePairSeams::kBins),
                             std::vector<uint64_t>(LinePairSeams::kBins)};
    receiveBytes(&pair.a, sizeof pair.a, from, kTagImages);
    receiveBytes(&pair.b, sizeof pair.b, from, kTagImages);
    receiveBytes(pair.before.data(), pair.before.size() * sizeof(uint64_t), from, kTagImages);
    receiveBytes(pair.after.data(), pair.after.size() * sizeof(uint64_t), from, kTagImages);
    ranks.mergePair(pair);
  }
  addLinePairSeams(ranks);
}

}  // namespace

// Every rank must call this, after shareTableAndTrajectory has filled job.owner, and the wanted
// flags must agree across ranks: otherwise a send or a receive would wait without a partner.
void gatherFileImages() {
  if (!lineTalliesWanted()) return;
  everyRankStep([] {
    const Job& job = distributed::job();
    // Without images wanted the loop runs zero times, and the tallies and seams below still
    // travel.
    for (size_t file = 0; imagesWanted() && file < job.owner.size(); ++file) {
      const int holder = job.owner[file];
      // Rank 0's own files are already in place. With owners {0, 2, 1}, file 0 moves nothing, file
      // 1 goes from rank 2 to rank 0, and rank 1 passes straight on to file 2, whose messages rank
      // 0 takes when it gets there.
      if (holder == 0 || (job.rank != 0 && job.rank != holder)) continue;
      FileImages& images = fileImagesOf(static_cast<uint16_t>(file));
      if (job.rank == holder) {
        // The grid leads, since the receiver checks the size of each image against it.
        sendBytes(&images.grid, sizeof images.grid, 0, kTagImages);
        for (const RasterImages* set : {&images.before, &images.after}) {
          sendImage(set->mean);
          sendImage(set->seam);
        }
        sendFootprints(images.footprints);
        const uint64_t unit = images.unit.size();
        sendBytes(&unit, sizeof unit, 0, kTagImages);
        sendBytes(images.unit.data(), unit, 0, kTagImages);
        // Frees the holder's copy. This must follow the sends, which read from these buffers and
        // return only when MPI has finished with them.
        images = FileImages{};
      } else {
        receiveBytes(&images.grid, sizeof images.grid, holder, kTagImages);
        for (RasterImages* set : {&images.before, &images.after}) {
          receiveImage(set->mean, images.grid, holder);
          receiveImage(set->seam, images.grid, holder);
        }
        receiveFootprints(images.footprints, holder);
        uint64_t unit = 0;
        receiveBytes(&unit, sizeof unit, holder, kTagImages);
        if (unit > 64) failLine("\nQC page images of another rank are damaged");
        images.unit.resize(unit);
        receiveBytes(images.unit.data(), unit, holder, kTagImages);
      }
    }
    if (job.rank != 0) {
      sendLineTallies();
      sendLinePairSeams();
    } else {
      // Tallies before seams, as each sender sends them. A job of one rank skips this loop.
      for (int from = 1; from < job.size; ++from) {
        receiveLineTallies(from);
        receiveLinePairSeams(from);
      }
    }
  });
}

}  // namespace distributed
