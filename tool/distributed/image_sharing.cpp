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

constexpr int kTagImages = 5;

static_assert(std::is_trivially_copyable_v<RasterGrid>, "RasterGrid travels as bytes");

// An image holds a value per cell of the grid, or none (after-images of a
// file the pass has not reached).
void sendImage(const std::vector<float>& image) {
  const uint64_t n = image.size();
  sendBytes(&n, sizeof n, 0, kTagImages);
  sendBytes(image.data(), n * sizeof(float), 0, kTagImages);
}

void receiveImage(std::vector<float>& image, const RasterGrid& grid, int from) {
  uint64_t n = 0;
  receiveBytes(&n, sizeof n, from, kTagImages);
  if (n != 0 && n != grid.cells()) failLine("\nQC page images of another rank are damaged");
  image.resize(n);
  receiveBytes(image.data(), n * sizeof(float), from, kTagImages);
}

}  // namespace

void gatherFileImages() {
  if (!imagesWanted()) return;
  everyRankStep([] {
    const Job& job = distributed::job();
    for (size_t file = 0; file < job.owner.size(); ++file) {
      const int holder = job.owner[file];
      if (holder == 0 || (job.rank != 0 && job.rank != holder)) continue;
      FileImages& images = fileImagesOf(static_cast<uint16_t>(file));
      if (job.rank == holder) {
        sendBytes(&images.grid, sizeof images.grid, 0, kTagImages);
        for (const RasterImages* set : {&images.before, &images.after}) {
          sendImage(set->mean);
          sendImage(set->seam);
        }
        images = FileImages{};
      } else {
        receiveBytes(&images.grid, sizeof images.grid, holder, kTagImages);
        for (RasterImages* set : {&images.before, &images.after}) {
          receiveImage(set->mean, images.grid, holder);
          receiveImage(set->seam, images.grid, holder);
        }
      }
    }
  });
}

}  // namespace distributed
