// Test support for the utility library: a fresh working directory per test,
// small LAS files built in code, and exact capture of what the library prints.
#ifndef KELDARO_TESTS_LAS_FIXTURE_H
#define KELDARO_TESTS_LAS_FIXTURE_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "KELDARO_LiDAR.h"

namespace keldaro_test {

using Bytes = std::vector<unsigned char>;

// Every test runs inside its own empty directory, so files can be named
// relative to the working directory exactly as the library's users name them.
class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "keldaro_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path dir_;
};

template <typename T>
void put(Bytes& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
T get(const Bytes& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Header fields a test chooses; everything else gets recognisable filler.
struct LasSpec {
  uint8_t versionMajor = 1;
  uint8_t versionMinor = 2;
  uint8_t format = 1;
  uint16_t recordLength = 28;
  uint32_t offsetToData = LAS_HEADER_SIZE;
  uint32_t numberOfPointReturns = 0;
  double scale[3] = {0.01, 0.01, 0.01};
  double offset[3] = {0.0, 0.0, 0.0};
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  int32_t z = 0;
  uint8_t bitfield = 0x09;
};

// A 227-byte public header. Bytes the validation and the header rebuild do not
// own are filled with a pattern, so that a test notices if they are touched.
inline Bytes lasHeader(const LasSpec& s) {
  Bytes h(LAS_HEADER_SIZE);
  for (size_t k = 0; k < h.size(); ++k) h[k] = static_cast<unsigned char>(0x40 + k % 61);
  std::memcpy(h.data(), "LASF", 4);
  h[offsetof(LAS12Header, VersionMajor)] = s.versionMajor;
  h[offsetof(LAS12Header, VersionMinor)] = s.versionMinor;
  put<uint16_t>(h, offsetof(LAS12Header, HeaderSize), LAS_HEADER_SIZE);
  put<uint32_t>(h, offsetof(LAS12Header, OffsetToData), s.offsetToData);
  put<uint32_t>(h, offsetof(LAS12Header, NumberOfVariableLengthRecords), 0);
  h[offsetof(LAS12Header, PointDataFormatID)] = s.format;
  put<uint16_t>(h, offsetof(LAS12Header, PointDataRecordLength), s.recordLength);
  put<uint32_t>(h, offsetof(LAS12Header, NumberOfPointReturns), s.numberOfPointReturns);
  for (size_t axis = 0; axis < 3; ++axis) {
    put<double>(h, offsetof(LAS12Header, XScaleFactor) + 8 * axis, s.scale[axis]);
    put<double>(h, offsetof(LAS12Header, XOffset) + 8 * axis, s.offset[axis]);
  }
  return h;
}

// One point record of the given length (cut short if the length is too small
// for the coordinates); the bytes after the bit field carry a pattern that
// depends on the record's position.
inline Bytes lasRecord(const Point& p, size_t length, size_t index) {
  Bytes r(std::max<size_t>(length, sizeof(LAS12fm3)));
  for (size_t k = 0; k < r.size(); ++k) r[k] = static_cast<unsigned char>(index * 7 + k * 13);
  put<int32_t>(r, LAS_RECORD_X, p.x);
  put<int32_t>(r, LAS_RECORD_Y, p.y);
  put<int32_t>(r, LAS_RECORD_Z, p.z);
  r[LAS_RECORD_BITFIELD] = p.bitfield;
  r.resize(length);
  return r;
}

// Header, (offsetToData - 227) bytes of variable-length-record filler, the
// records and a trailing fragment of the given size.
inline Bytes lasFile(const LasSpec& s, const std::vector<Point>& points, size_t fragment = 0) {
  Bytes file = lasHeader(s);
  file.resize(std::max<size_t>(s.offsetToData, LAS_HEADER_SIZE), 0x5A);
  for (size_t k = 0; k < points.size(); ++k) {
    const Bytes r = lasRecord(points[k], s.recordLength, k);
    file.insert(file.end(), r.begin(), r.end());
  }
  file.insert(file.end(), fragment, 0x77);
  return file;
}

inline void writeFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

inline Bytes readFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Everything fn prints on standard output while it runs in this process.
template <typename Fn>
std::string stdoutOf(Fn&& fn) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// An anchored POSIX extended regular expression matching text byte for byte.
inline std::string exactly(std::string_view text) {
  std::string re = "^";
  for (const char c : text) {
    switch (c) {
      case '^':
        re += "\\^";
        break;
      case '.':
      case '[':
      case '$':
      case '(':
      case ')':
      case '|':
      case '*':
      case '+':
      case '?':
      case '{':
      case '\\':
        re += '[';
        re += c;
        re += ']';
        break;
      default:
        re += c;
    }
  }
  // A failure of the tool adds its one error line on standard error.
  return re + "(error: [^\n]*\n)?$";
}

// Sends the library's standard output to the death test's captured stream.
inline void stdoutToStderr() {
  std::fflush(stdout);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
}

}  // namespace keldaro_test

// The statement must end the process with status -1 after printing exactly
// `text` on standard output.
#define EXPECT_EXITS_PRINTING(statement, text) \
  EXPECT_EXIT(                                 \
      {                                        \
        keldaro_test::stdoutToStderr();        \
        statement;                             \
      },                                       \
      testing::ExitedWithCode(255), keldaro_test::exactly(text))

#endif
