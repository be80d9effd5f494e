// Fuzz target: LAS validation and header rebuild on arbitrary file contents.
// check_las runs in-process (it only returns); update_header, which ends the
// process on failure, runs on a copy in a child process.
#include <cstdint>
#include <cstring>
#include <string>

#include "KELDARO_LiDAR.h"
#include "fork_runner.h"

namespace {

// The LAS type code the header bytes call for, worked out independently of
// check_las from the validation rules.
int expectedTypeCode(const uint8_t* d, size_t n) {
  if (n < 4 || std::memcmp(d, "LASF", 4) != 0) return -1;
  if (n < 26 || d[24] != 1 || d[25] > 2) return -1;
  if (n < 107 || d[104] > 3) return -1;
  const unsigned minor = d[25];
  const unsigned format = d[104];
  if (minor < 2 && format >= 2) return 0;
  static constexpr unsigned kLengths[4] = {20, 28, 26, 34};
  const unsigned length = d[105] | (d[106] << 8);
  if (length != kLengths[format]) return -1;
  return static_cast<int>(2 * minor + format + 1);
}

uint32_t u32(const std::string& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& dir = fuzz::freshWorkDir();
  const std::string input(reinterpret_cast<const char*>(data), size);
  fuzz::writeFile(dir / "input.las", data, size);

  const int16_t code = check_las((dir / "input.las").c_str());
  if (code != expectedTypeCode(data, size)) {
    fuzz::finding("check_las returned " + std::to_string(code) + ", the header calls for " +
                  std::to_string(expectedTypeCode(data, size)));
  }
  if (code <= 0) return 0;

  fuzz::writeFile(dir / "copy.las", data, size);
  const fuzz::ChildEnd end = fuzz::runInChild(dir, [] { update_header("copy.las"); });
  fuzz::requireCleanEnd(end);
  if (fuzz::readFile(dir / "input.las") != input) fuzz::finding("the input file changed");

  const std::string copy = fuzz::readFile(dir / "copy.las");
  if (end.status != 0) {
    // A refused rebuild leaves the file as it was.
    if (copy != input) fuzz::finding("update_header failed but changed the file");
    return 0;
  }
  if (copy.size() != input.size()) fuzz::finding("update_header changed the file's size");
  // Only the record counts (bytes 107-130) and the extents (179-226) change.
  for (size_t k = 0; k < copy.size(); ++k) {
    const bool rebuilt = (k >= 107 && k < 131) || (k >= 179 && k < LAS_HEADER_SIZE);
    if (!rebuilt && copy[k] != input[k]) {
      fuzz::finding("update_header changed byte " + std::to_string(k));
    }
  }
  static constexpr uint32_t kRecordSize[9] = {0, 20, 28, 20, 28, 20, 28, 26, 34};
  const uint64_t offset = u32(input, 96);
  const uint64_t records = size > offset ? (size - offset) / kRecordSize[code] : 0;
  if (u32(copy, 107) != records) {
    fuzz::finding("update_header counted " + std::to_string(u32(copy, 107)) +
                  " records, the file holds " + std::to_string(records));
  }
  uint64_t byReturn = 0;
  for (size_t k = 0; k < 5; ++k) byReturn += u32(copy, 111 + 4 * k);
  if (byReturn > records) fuzz::finding("the counts by return exceed the record count");
  return 0;
}
