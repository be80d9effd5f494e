/*
 * Checks how trajectory text becomes time-ordered records. Words are taken four at a time as X, Y,
 * Z and T, whatever the line breaks, then sorted by time and summed up on stdout; a column that
 * never changes stops the run with a message. The tests go through the fixture's load, which
 * writes the text to a file and leaves the records in the global _rd. Loading also sets
 * _refDataRecords, _refTimeMin and _refTimeMax, which some tests read afterwards.
 */
#include "trajectory/trajectory.h"

#include <cstdio>
#include <string>

#include "tool_fixture.h"

namespace {

using vordix_test::ToolTest;

class Trajectory : public ToolTest {
 protected:
  // Counts and loads text as the run does; returns the summary printed.
  std::string load(const std::string& text, bool capture = true) {
    keldaro_test::writeFile("traj.txt", keldaro_test::Bytes(text.begin(), text.end()));
    std::FILE* f = std::fopen("traj.txt", "r");
    std::string out;
    // Loads that are meant to stop the run pass capture = false, so that their message is left for
    // EXPECT_EXITS_PRINTING to match.
    if (capture) {
      out = keldaro_test::stdoutOf([&] { _rd = sort_reference_data_by_time(f, "traj.txt"); });
    } else {
      _rd = sort_reference_data_by_time(f, "traj.txt");
    }
    std::fclose(f);
    return out;
  }
};

TEST_F(Trajectory, OrdersByTimeAndPrintsTheSummary) {
  // Fourteen words split by spaces, a tab and line ends: three records, latest first, and two
  // words left over.
  const std::string out = load("3 30 300 102.5\n2 20 200 101.25\t1 10 100 100\n9 9");
  ASSERT_EQ(_refDataRecords, 3u);  // the two trailing words make no record
  ASSERT_EQ(_rd.size(), 3u);
  EXPECT_EQ(_rd[0].X, 1);
  EXPECT_EQ(_rd[1].Y, 20);
  EXPECT_EQ(_rd[2].Z, 300);
  EXPECT_EQ(_rd[2].T, 102.5);
  EXPECT_EQ(out,
            "                Reference Data             \n"
            "-------------------------------------------\n"
            "File: traj.txt\n"
            "Records:              3\n"
            "Minimum Time:       100.000000\n"
            "Maximum Time:       102.500000\n\n");
}

TEST_F(Trajectory, ReadsLongWordsWholeAndTitlesAsZeros) {
  load(
      "X Y Z T\n500000.123456789 4000000.123456789 1200.5 100.000001\n"
      "500001 4000001 1201 101\n");
  // The four title words fill exactly one record, so the columns of the lines after it stay
  // aligned.
  ASSERT_EQ(_rd.size(), 3u);
  EXPECT_EQ(_rd[0].X, 0);  // the title line reads as zeros, placed at time 0
  EXPECT_EQ(_rd[0].T, 0);
  EXPECT_EQ(_rd[1].X, 500000.123456789);
  EXPECT_EQ(_rd[1].Y, 4000000.123456789);
}

// The order among equal times is pinned although it is not the file's order. The times here never
// decrease, yet the records are still rearranged, so a shortcut for ordered input must not treat
// equal times as already in order.
TEST_F(Trajectory, EqualTimesComeOutAsTheIndexSortLeavesThem) {
  // Keys 5 5 5 5 leave the companions as 2 3 0 1.
  load("0 0 0 5  1 1 1 5  2 2 2 5  3 3 3 5 4 4 4 6");
  ASSERT_EQ(_rd.size(), 5u);
  const double expectedX[] = {2, 3, 0, 1, 4};
  for (size_t k = 0; k < 5; ++k) EXPECT_EQ(_rd[k].X, expectedX[k]) << k;
}

TEST_F(Trajectory, RecordsInTimeOrderOrNotComeOutInTimeOrder) {
  // Already in order (the sort is skipped), reversed, and in order but for
  // the last record: the same records in the same order.
  std::string ordered, reversed, lastEarly = "7 7 7 0.5\n";
  for (int k = 1; k <= 1000; ++k) {
    const std::string record = std::to_string(k) + " " + std::to_string(2 * k) + " " +
                               std::to_string(3 * k) + " " + std::to_string(100 + k * 0.02) + "\n";
    ordered += record;
    // Prepending each record puts the latest time first.
    reversed = record + reversed;
  }
  // The record with time 0.5 moves to the end of the text, so only the last record is out of
  // order.
  lastEarly = ordered + lastEarly;
  for (const std::string* text : {&ordered, &reversed, &lastEarly}) {
    load(*text, false);
    // In the third text the early record sorts to the front and shifts the other thousand by one.
    const size_t first = text == &lastEarly ? 1 : 0;
    ASSERT_EQ(_rd.size(), 1000 + first);
    if (first == 1) {
      EXPECT_EQ(_rd[0].X, 7);
    }
    for (size_t k = 0; k < 1000; ++k) {
      ASSERT_EQ(_rd[first + k].X, static_cast<double>(k + 1)) << k;
      ASSERT_EQ(_rd[first + k].Y, static_cast<double>(2 * (k + 1))) << k;
    }
  }
}

TEST_F(Trajectory, ConstantValuesOfAnyMagnitudeStopTheRunInTheOrderXYZT) {
  // The first constant column in the order X, Y, Z, T is the one named. In "1 2 3 4 5 2 3 4" only
  // X changes, so Y is reported though Z and T are constant too; a single record has no range at
  // all and reports X. The values beyond 10^8 would slip past a search for the extremes that
  // starts from a smaller fixed bound.
  const std::pair<const char*, const char*> cases[] = {
      {"150000000 2 3 4 150000000 5 6 7", "\nData range of X in traj.txt is zero\n"},
      {"1 -200000000 3 4 2 -200000000 6 7", "\nData range of Y in traj.txt is zero\n"},
      {"1 2 3 150000000 5 6 7 150000000", "\nData range of T in traj.txt is zero\n"},
      {"1 2 3 4", "\nData range of X in traj.txt is zero\n"},
      {"1 2 3 4 5 2 3 4", "\nData range of Y in traj.txt is zero\n"},
      {"1 2 3 4 5 6 3 4", "\nData range of Z in traj.txt is zero\n"},
      {"1 2 3 4 5 6 7 4", "\nData range of T in traj.txt is zero\n"},
      {"1 2", "\nReference data file traj.txt holds no complete X Y Z T record\n"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EXITS_PRINTING(load(text, false), message);
  }
}

TEST_F(Trajectory, SummaryShowsTheTrueSpanOfTimesOfAnyMagnitude) {
  // Adjusted standard GPS times of recent surveys exceed 10^8.
  const struct {
    const char* text;
    double minimum, maximum;
    const char* lines;
  } cases[] = {
      {"1 1 1 150000010.25 2 2 2 150000000.5", 150000000.5, 150000010.25,
       "Minimum Time: 150000000.500000\nMaximum Time: 150000010.250000\n"},
      {"1 1 1 -150000000 2 2 2 -150000010", -150000010, -150000000,
       "Minimum Time: -150000010.000000\nMaximum Time: -150000000.000000\n"},
  };
  // The negative times catch a maximum that starts at 0: it would stay there instead of reaching
  // -150000000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string out = load(c.text);
    EXPECT_EQ(_refTimeMin, c.minimum);
    EXPECT_EQ(_refTimeMax, c.maximum);
    EXPECT_NE(out.find(c.lines), std::string::npos) << out;
  }
}

}  // namespace
