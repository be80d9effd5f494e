#include "base/background_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Chunk = std::vector<unsigned char>;

// Chunks reach the sink whole and in the order given, while the caller
// refills the buffers it gets back.
TEST(BackgroundWriter, WritesEveryChunkInOrder) {
  std::vector<Chunk> written;
  BackgroundWriter writer([&](const unsigned char* data, size_t bytes) {
    written.emplace_back(data, data + bytes);
    return true;
  });
  std::vector<Chunk> given;
  Chunk chunk;
  for (unsigned char k = 0; k < 50; ++k) {
    chunk.assign(1000 + k, k);
    given.push_back(chunk);
    ASSERT_TRUE(writer.put(chunk));
  }
  EXPECT_TRUE(writer.finish());
  EXPECT_EQ(written, given);
}

// Once a write fails, no later chunk is written and the caller is told.
TEST(BackgroundWriter, StopsAtTheFirstFailedWrite) {
  int calls = 0;
  BackgroundWriter writer([&](const unsigned char*, size_t) { return ++calls < 3; });
  Chunk chunk(64, 1);
  bool accepted = true;
  int puts = 0;
  while (accepted && puts < 10) {
    accepted = writer.put(chunk);
    puts += accepted;
  }
  EXPECT_FALSE(accepted);
  EXPECT_FALSE(writer.finish());
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(puts, 3);
}

}  // namespace
