// The QC page's images in a distributed run: each rank rasters the files it
// holds in the passes it makes over them; before the page is written, the
// images of every file reach rank 0, which writes the page.
#ifndef VORDIX_IMAGE_SHARING_H
#define VORDIX_IMAGE_SHARING_H

namespace distributed {

// With -html: the images of every file, from its holder, in rank 0's table
// of images (file_images.h); with -html or -qc, every rank's line tallies
// added to rank 0's.
void gatherFileImages();

}  // namespace distributed

#endif
