#include "trajectory/trajectory_text.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/text_words.h"
#include "tool_fixture.h"

namespace {

using vordix_test::ToolTest;

// What the words say read one at a time, four to a record, the words after
// the last complete record left out.
TrajectoryText wordByWord(const std::string& path, uint64_t maxRecords) {
  TrajectoryText t;
  std::FILE* f = std::fopen(path.c_str(), "r");
  WordReader words(f);
  std::vector<std::string> all;
  for (std::string word; words.next(word);) all.push_back(word);
  std::fclose(f);
  const size_t counted = all.size() / 4 * 4;
  std::vector<double> v;
  for (size_t k = 0; k < counted; ++k) {
    bool whole = true;
    v.push_back(wordToDouble(all[k], whole));
    if (!whole) {
      if (t.notNumbers++ == 0) {
        t.firstNotNumber = k;
        t.firstNotNumberText = all[k];
      }
      t.commas = t.commas || all[k].find(',') != std::string::npos;
    }
    if (!std::isfinite(v.back()) && !t.notFinite) {
      t.notFinite = true;
      t.firstNotFinite = k;
      t.firstNotFiniteText = all[k];
    }
  }
  for (size_t k = 0; k + 3 < v.size(); k += 4) {
    if (t.records.size() == maxRecords) {
      t.tooMany = true;
      break;
    }
    t.records.push_back({v[k], v[k + 1], v[k + 2], v[k + 3]});
  }
  return t;
}

void expectSame(const TrajectoryText& a, const TrajectoryText& b) {
  ASSERT_EQ(a.tooMany, b.tooMany);
  if (a.tooMany) return;  // reading stopped: the rest is not looked at
  ASSERT_EQ(a.records.size(), b.records.size());
  for (size_t k = 0; k < a.records.size(); ++k) {
    const refDataStruct& x = a.records[k];
    const refDataStruct& y = b.records[k];
    // Bit for bit: NaN words compare as their bits.
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "record " << k;
  }
  EXPECT_EQ(a.readFailed, b.readFailed);
  EXPECT_EQ(a.notNumbers, b.notNumbers);
  EXPECT_EQ(a.firstNotNumber, b.firstNotNumber);
  EXPECT_EQ(a.firstNotNumberText, b.firstNotNumberText);
  EXPECT_EQ(a.commas, b.commas);
  EXPECT_EQ(a.notFinite, b.notFinite);
  EXPECT_EQ(a.firstNotFinite, b.firstNotFinite);
  EXPECT_EQ(a.firstNotFiniteText, b.firstNotFiniteText);
}

class TrajectoryTextRead : public ToolTest {
 protected:
  TrajectoryText read(const std::string& text, size_t chunk, uint64_t maxRecords = 1000000) {
    keldaro_test::writeFile("traj.txt", keldaro_test::Bytes(text.begin(), text.end()));
    std::FILE* f = std::fopen("traj.txt", "r");
    TrajectoryText t = readTrajectoryText(f, maxRecords, chunk);
    std::fclose(f);
    return t;
  }
};

// The chunks and the parts they are split into (down to a few bytes, so
// that words, records and flagged words straddle every kind of seam) never
// change what is read.
TEST_F(TrajectoryTextRead, ChunksAndPartsReadAsWordByWord) {
  const std::string longWord(100, '7');
  const std::string texts[] = {
      "3 30 300 102.5\n2 20 200 101.25\t1 10 100 100\n9 9",
      "X Y Z T\r\n1 2 3 4\r\n5 6 7 8\r\n",
      "1,2,3,4\n5 6 7 8\n",
      "1 2 3 4 5 6 7 nan\n",
      "1 2 3 4 nan",  // a value that is not a number after the last record
      "1 2 3 inf 5 6 7 8 x,y",
      "  \n\t " + longWord + " 2 3 4.5e3 +1 0x10 1e999 -7\n\n",
      "",
      "\n \n",
      "1 2 3",
  };
  for (const std::string& text : texts) {
    keldaro_test::writeFile("traj.txt", keldaro_test::Bytes(text.begin(), text.end()));
    const TrajectoryText expected = wordByWord("traj.txt", 1000000);
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{5}, size_t{16}, size_t{64},
                               kTrajectoryChunk}) {
      SCOPED_TRACE("text \"" + text + "\", chunk " + std::to_string(chunk));
      expectSame(read(text, chunk), expected);
    }
  }
}

// A few megabytes in chunks large enough for both threads, with irregular
// spacing and number forms.
TEST_F(TrajectoryTextRead, LargeTextOnBothThreads) {
  std::mt19937_64 random(7);
  std::string text = "title line\n";
  const char* const separators[] = {" ", "  ", "\t", "\n", "\r\n", " \n "};
  for (int k = 0; k < 200000; ++k) {
    const double v = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    char word[64];
    std::snprintf(word, sizeof word, k % 3 == 0 ? "%.17g" : "%.6f", v);
    text += word;
    text += separators[random() % 6];
  }
  text += "1.5,";
  keldaro_test::writeFile("traj.txt", keldaro_test::Bytes(text.begin(), text.end()));
  const TrajectoryText expected = wordByWord("traj.txt", 1000000);
  ASSERT_GT(text.size(), size_t{2} << 20);
  for (const size_t chunk : {size_t{1} << 20, (size_t{3} << 20) / 2, kTrajectoryChunk}) {
    SCOPED_TRACE("chunk " + std::to_string(chunk));
    expectSame(read(text, chunk), expected);
  }
}

TEST_F(TrajectoryTextRead, StopsPastTheMostRecords) {
  const TrajectoryText t = read("1 2 3 4 5 6 7 8 9 10 11 12", 5, 2);
  EXPECT_TRUE(t.tooMany);
  EXPECT_EQ(t.records.size(), 2u);
  EXPECT_FALSE(read("1 2 3 4 5 6 7 8", 5, 2).tooMany);
}

}  // namespace
