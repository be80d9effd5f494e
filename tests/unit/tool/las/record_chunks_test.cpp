// The passes over a file's records: every record once, in file order, a
// chunk at a time, from whichever source the file's records come.
#include "las/record_chunks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

// A source that makes its records instead of reading them, as a decoder
// would: record k holds k in its first four bytes. It checks that every
// pass asks for its chunks in file order from record 0 on, and can fail at
// one chunk, by a short read or by memory.
class MadeRecords final : public RecordSource {
 public:
  enum class Failure { kNone, kShortRead, kNoMemory };
  MadeRecords(uint32_t length, uint64_t failAt, Failure failure)
      : length_(length), failAt_(failAt), failure_(failure) {}

  bool read(uint64_t first, uint32_t n, std::vector<unsigned char>& buffer) override {
    EXPECT_TRUE(first == 0 || first == next_) << first;
    if (first == 0) ++passes;
    next_ = first + n;
    if (first == failAt_ && failure_ == Failure::kNoMemory) throw std::bad_alloc();
    buffer.assign(static_cast<size_t>(n) * length_, 0);
    for (uint32_t k = 0; k < n; ++k) {
      const auto number = static_cast<uint32_t>(first + k);
      std::memcpy(buffer.data() + static_cast<size_t>(k) * length_, &number, sizeof number);
    }
    return !(first == failAt_ && failure_ == Failure::kShortRead);
  }
  int passes = 0;

 private:
  uint32_t length_;
  uint64_t failAt_;
  Failure failure_;
  uint64_t next_ = 0;
};

constexpr uint64_t kNever = ~uint64_t{0};

// An input of count records of length bytes from a made source.
LasInput madeInput(uint32_t count, uint32_t length, uint64_t failAt = kNever,
                   MadeRecords::Failure failure = MadeRecords::Failure::kNone) {
  LasInput in;
  in.count = count;
  in.length = length;
  in.records = std::make_unique<MadeRecords>(length, failAt, failure);
  return in;
}

// The record numbers a pass saw, checking that the chunks follow each other.
std::vector<uint32_t> numbersOf(RecordChunks& chunks, uint32_t length) {
  std::vector<uint32_t> numbers;
  chunks.forEach([&](const RecordChunk& chunk) {
    EXPECT_EQ(chunk.first, numbers.size());
    EXPECT_EQ(chunk.length, length);
    EXPECT_EQ(chunk.bytes->size(), static_cast<size_t>(chunk.count) * length);
    for (uint32_t k = 0; k < chunk.count; ++k) {
      uint32_t number;
      std::memcpy(&number, chunk.record(k), sizeof number);
      numbers.push_back(number);
    }
  });
  return numbers;
}

TEST(RecordChunks, EveryPassGivesEveryRecordOnceInFileOrder) {
  // Chunks of about 8 MiB: 299,593 records of 28 bytes, 128 of 65,535.
  struct Case {
    uint32_t count, length;
  };
  for (const Case c :
       {Case{0, 28}, Case{1, 28}, Case{299593, 28}, Case{700000, 28}, Case{300, 65535}}) {
    SCOPED_TRACE(testing::Message() << c.count << " x " << c.length);
    LasInput in = madeInput(c.count, c.length);
    RecordChunks chunks(in, "made.las");
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<uint32_t> numbers = numbersOf(chunks, c.length);
      ASSERT_EQ(numbers.size(), c.count);
      for (uint32_t k = 0; k < c.count; ++k) ASSERT_EQ(numbers[k], k);
    }
    EXPECT_EQ(static_cast<MadeRecords&>(*in.records).passes, c.count == 0 ? 0 : 2);
  }
}

TEST(RecordChunks, AChunkThatCannotBeHadStopsThePass) {
  using Failure = MadeRecords::Failure;
  struct Case {
    Failure failure;
    const char* message;
  };
  const Case cases[] = {
      {Failure::kShortRead, "Failed to read the point records of made.las\n$"},
      {Failure::kNoMemory, "Failed to allocate memory for reading 8388604 bytes of made.las\n$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    // Without ending the run: no chunk from the failed one on.
    LasInput in = madeInput(700000, 28, 299593, c.failure);
    std::vector<uint64_t> firsts;
    EXPECT_FALSE(RecordChunks(in, "made.las").tryForEach([&](const RecordChunk& chunk) {
      firsts.push_back(chunk.first);
    }));
    EXPECT_EQ(firsts, std::vector<uint64_t>{0});
    EXPECT_EXIT(
        {
          keldaro_test::stdoutToStderr();
          LasInput failing = madeInput(700000, 28, 299593, c.failure);
          RecordChunks(failing, "made.las").forEach([](const RecordChunk&) {});
        },
        testing::ExitedWithCode(255), c.message);
  }
}

class StoredRecordChunks : public vordix_test::ToolTest {};

TEST_F(StoredRecordChunks, GiveTheRecordsAsTheFileHoldsThem) {
  std::vector<vordix_test::Return> returns;
  for (int k = 0; k < 500; ++k) {
    returns.push_back({k, 2 * k, 3 * k, static_cast<uint16_t>(k), k + 0.5});
  }
  const keldaro_test::Bytes file = vordix_test::format1File(returns, 0.01, 0, 0, 1, 0, 1);
  keldaro_test::writeFile("f.las", file);
  LasInput in = openLasInput("f.las", "%s");
  RecordChunks chunks(in, "f.las");
  keldaro_test::Bytes records;
  ASSERT_TRUE(chunks.tryForEach([&](const RecordChunk& chunk) {
    records.insert(records.end(), chunk.bytes->begin(), chunk.bytes->end());
  }));
  EXPECT_EQ(records, keldaro_test::Bytes(file.begin() + LAS_HEADER_SIZE, file.end()));
  // A file cut short after it was opened: the pass fails instead of giving
  // records that are not there.
  ASSERT_EQ(::truncate("f.las", static_cast<off_t>(file.size() / 2)), 0);
  EXPECT_FALSE(chunks.tryForEach([](const RecordChunk&) {}));
}

}  // namespace
