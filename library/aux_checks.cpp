// Argument checks shared by the suite's tools: a yes/no flag and the name of
// a DEM raster (ASCII grid ".asc", or floating-point grid ".flt" with its
// ".hdr" text header beside it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KELDARO_LiDAR.h"

KELDARO_API int16_t check_YN(const char* text) {
  for (const char* accepted : {"Y", "N", "y", "n"}) {
    if (std::strcmp(text, accepted) == 0) return 0;
  }
  std::printf("\nASCII Header Flag should be either Y (y) or N (n)\n");
  return -1;
}

KELDARO_API void check_DEM(const char* str) {
  if (check_file_extension(str, "asc") < 0 && check_file_extension(str, "flt") < 0) {
    std::printf(
        "\nDEM file extension should be either '.asc' (ASCII) or '.flt' (floating point "
        "binary)\n");
    std::exit(-1);
  }
  // An ASCII grid needs nothing else; its own existence is not examined here.
  if (check_file_extension(str, "flt") < 0) return;

  // A floating-point grid is described by a text header of the same base name;
  // the extension test above guarantees the name ends in ".flt".
  std::string header(str);
  header.replace(header.size() - 4, 4, ".hdr");
  if (file_access(header.c_str()) < 0) {
    std::printf("\nFloating point binary DEM files also require a ASCII header file ('.hdr')\n");
    std::exit(-1);
  }
}
