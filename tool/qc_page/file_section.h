// The QC page's section of one file: its figures, the mean intensity of its
// first returns before and after, and its seam maps before and after, its
// flight lines outlined and labelled.
#ifndef VORDIX_FILE_SECTION_H
#define VORDIX_FILE_SECTION_H

#include <string>

#include "gain/pair_differences.h"
#include "raster/file_images.h"
#include "settings/record_types.h"

// Pixels an image takes on the page, whatever its number of cells.
constexpr int kImageWidth = 440;

// differences may be null (no figures for the file); anchor is the
// section's id; without images, only its figures.
std::string fileSection(const pairStruct& entry, const FileImages& images,
                        const PairDifferences* differences, const std::string& anchor,
                        bool withImages);

#endif
