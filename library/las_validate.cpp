// Validation of LAS files: existence, extension, signature, version, point
// format and record length, classified into a LAS type code.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "KELDARO_LiDAR.h"

namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Record length each (version minor, point format) requires, and its type code.
struct LasType {
  uint16_t recordLength;
  int16_t code;
};
constexpr LasType kTypes[3][4] = {
    {{20, 1}, {28, 2}, {0, 0}, {0, 0}},
    {{20, 3}, {28, 4}, {0, 0}, {0, 0}},
    {{20, 5}, {28, 6}, {26, 7}, {34, 8}},
};

// Header bytes check_las needs: up to and including PointDataRecordLength.
constexpr size_t kBytesNeeded = 107;

int16_t reportTruncated(const char* filename) {
  std::printf("\nFile %s ends before its LAS header is complete\n", filename);
  return -1;
}

}  // namespace

KELDARO_API void error_msg(int i, const char* text) {
  switch (i) {
    case 1:
      std::printf("\nFile %s does NOT exist\n", text);
      break;
    case 2:
      std::printf("\nFile %s already exists\n", text);
      break;
    case 3:
      std::printf("\nSame file name (%s) has been specified twice\n", text);
      break;
    default:
      break;
  }
}

KELDARO_API int16_t file_access(const char* filename) {
  // Opened without blocking: opening a named pipe for reading would otherwise
  // wait for a writer that may never come.
  const int fd = ::open(filename, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::printf("Unable to open file %s in file_access()\n", filename);
    return -1;
  }
  ::close(fd);
  return 0;
}

KELDARO_API int16_t check_file_extension(const char* filename, const char* extension) {
  const size_t n = std::strlen(filename);
  if (n <= 4) {
    std::printf("\nFile name (%s) is too short\n", filename);
    return -1;
  }
  if (filename[n - 4] != '.') {
    // "preceeded" is kept as the library has printed it: scripts match its
    // messages letter for letter (las_validate_test.cpp pins it).
    std::printf("\nExtension of file %s should be preceeded by a dot (.)\n", filename);
    return -1;
  }
  if (std::strcmp(filename + n - 3, extension) == 0) return 0;
  std::printf("\nFile extension of %s is not .%s\n", filename, extension);
  return -1;
}

KELDARO_API int16_t check_las(const char* filename) {
  if (file_access(filename) < 0) {
    error_msg(1, filename);
    return -1;
  }
  if (check_file_extension(filename, "las") < 0) return -1;

  struct stat st {};
  const bool known = ::stat(filename, &st) == 0;
  if (known && S_ISDIR(st.st_mode)) {
    std::printf("\n%s is a directory, not a LAS file\n", filename);
    return -1;
  }
  // A named pipe or a device would block the read below or never end.
  if (!known || !S_ISREG(st.st_mode)) {
    std::printf("\n%s is not a regular file\n", filename);
    return -1;
  }
  File f(std::fopen(filename, "rb"), &std::fclose);
  if (!f) {
    std::printf("\nCannot open %s for reading as raw bytes\n", filename);
    return -1;
  }
  unsigned char h[kBytesNeeded];
  const size_t got = std::fread(h, 1, sizeof h, f.get());
  if (std::ferror(f.get())) {
    std::printf("\nCannot read %s as raw bytes\n", filename);
    return -1;
  }
  if (got < 4) return reportTruncated(filename);
  if (std::memcmp(h, "LASF", 4) != 0) {
    std::printf("\n%s is not a valid .las file\n\n", filename);
    return -1;
  }
  if (got < 26) return reportTruncated(filename);
  const unsigned major = h[24];
  const unsigned minor = h[25];
  if (major != 1) {
    std::printf("\nCannot handle las files of version %c.x\n", static_cast<char>('0' + major));
    return -1;
  }
  if (minor > 2) {
    std::printf("\nCannot handle las files of version %c.%c\n", static_cast<char>('0' + major),
                static_cast<char>('0' + minor));
    return -1;
  }
  if (got < kBytesNeeded) return reportTruncated(filename);
  const unsigned format = h[104];
  if (format > 3) {
    std::printf("\nPointDataFormatID in %s is %c. Only 0, 1, 2, or 3 is accepted\n", filename,
                static_cast<char>('0' + format));
    return -1;
  }
  const unsigned length = static_cast<unsigned>(h[105]) | (static_cast<unsigned>(h[106]) << 8);
  const LasType& type = kTypes[minor][format];
  if (type.code == 0) return 0;
  if (length == type.recordLength) return type.code;
  std::printf("\nData format of %s (%c) is incompatible with Length of Data Record (%d)\n",
              filename, static_cast<char>('0' + format), static_cast<int>(length));
  return -1;
}
