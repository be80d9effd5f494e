#include "base/sequential_output.h"

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tool_fixture.h"

namespace {

using keldaro_test::Bytes;
using vordix_test::ToolTest;

class SequentialOutputTest : public ToolTest {};

// Pieces of odd sizes, one larger than the internal buffer, and a tail that
// ends off any block boundary: the file holds exactly the bytes given.
TEST_F(SequentialOutputTest, WritesExactlyTheBytesGiven) {
  Bytes expected;
  uint32_t state = 7;
  auto piece = [&](size_t n) {
    Bytes b(n);
    for (auto& c : b) c = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    return b;
  };
  const size_t sizes[] = {227, 40, 3, 9'000'001, 4096, 1, 123'457};
  // Here and on a memory file system, which may not take direct transfers.
  const std::vector<std::string> folders = {".", "/dev/shm"};
  for (const std::string& folder : folders) {
    if (!std::filesystem::is_directory(folder)) continue;
    const std::string path = folder + "/sequential_output_test_" + std::to_string(::getpid());
    expected.clear();
    {
      SequentialOutput out(path);
      ASSERT_TRUE(out.open()) << path;
      for (const size_t n : sizes) {
        const Bytes b = piece(n);
        expected.insert(expected.end(), b.begin(), b.end());
        ASSERT_TRUE(out.write(b.data(), b.size()));
      }
      ASSERT_TRUE(out.close());
    }
    EXPECT_EQ(keldaro_test::readFile(path), expected) << path;
    std::filesystem::remove(path);
  }
}

TEST_F(SequentialOutputTest, ReplacesASymbolicLinkWithoutFollowingIt) {
  keldaro_test::writeFile("target.bin", {1, 2, 3});
  std::filesystem::create_symlink("target.bin", "out.bin");
  {
    SequentialOutput out("out.bin");
    ASSERT_TRUE(out.open());
    const unsigned char data[] = {9, 9};
    ASSERT_TRUE(out.write(data, 2));
    ASSERT_TRUE(out.close());
  }
  EXPECT_EQ(keldaro_test::readFile("target.bin"), (Bytes{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::is_symlink("out.bin"));
  EXPECT_EQ(keldaro_test::readFile("out.bin"), (Bytes{9, 9}));
}

}  // namespace
