/*
 * Checks how warning texts are sorted into kinds, how a group is worded, and how many of a kind
 * are printed. Kinds and groups follow from the texts given, but printing depends on a switch and
 * counts kept between calls, which the last test sets and clears itself.
 */
#include "base/warning_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A kind leaves out the subject and the numbers, so that the same condition
// of other files, lines or figures is one kind.
TEST(WarningGroups, KindAndSubjectOfAText) {
  struct Case {
    const char* text;
    const char* kind;
    const char* subject;
  };
  // A list such as 1, 2 and 15 becomes a single #, as does 2.5e+01 with its exponent.
  const Case cases[] = {
      {"a_01.las: 12 pairs; fewer than 1000 is unreliable", "# pairs; fewer than # is unreliable",
       "a_01.las"},
      {"line 7: its gain 0.6021 only matches", "its gain # only matches", "line 7"},
      {"return class single: gain 2.5e+01 lies outside", "gain # lies outside",
       "return class single"},
      {"lines 1, 2 and 15 have no pairs", "lines # have no pairs", "1, 2 and 15"},
      {"gain model: 3 gains stay 1", "gain model: # gains stay #", "3"},
      {"no number here", "no number here", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(warningKind(c.text), c.kind);
    EXPECT_EQ(warningSubject(c.text), c.subject);
  }
}

TEST(WarningGroups, GroupsByKindInOrderAndNamesTheFirstSubjects) {
  const std::vector<std::string> texts = {"a.las: 1 pairs", "gain model: odd", "b.las: 2 pairs",
                                          "c.las: 3 pairs", "d.las: 40 pairs", "e.las: 5 pairs"};
  const std::vector<WarningGroup> groups = groupWarnings(texts);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].count, 5u);
  EXPECT_EQ(groups[0].subjects, (std::vector<std::string>{"a.las", "b.las", "c.las"}));
  // Of the 5, 3 subjects are named, which leaves 2 more, and the dots stand for d.las and e.las.
  EXPECT_EQ(groupLine(groups[0], "all in the -qc record"),
            "2 more warnings of the kind of \"a.las: 1 pairs\" (5 in all, for a.las; b.las; "
            "c.las; ...); all in the -qc record");
  EXPECT_EQ(groups[1].count, 1u);
}

TEST(WarningGroups, PrintsTheFirstFewOfAKindOnlyWhileGrouping) {
  forgetWarningGroups();
  groupRepeatedWarnings(false);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(printWarningNow("x.las: 1 pairs"));
  groupRepeatedWarnings(true);
  // Counting starts afresh here, whatever the five calls above left behind.
  forgetWarningGroups();
  for (size_t k = 0; k < kWarningsShownPerKind; ++k) EXPECT_TRUE(printWarningNow("x.las: 1"));
  // The kind is # for x.las and y.las alike, so this text is one past the number shown.
  EXPECT_FALSE(printWarningNow("y.las: 2"));
  EXPECT_TRUE(printWarningNow("other kind"));
  // The switch and counts outlive this test, so they are reset for later ones.
  groupRepeatedWarnings(false);
  forgetWarningGroups();
}

}  // namespace
