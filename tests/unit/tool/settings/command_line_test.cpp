/*
 * Feeds command lines to findOptionalArgs and checkArgs and compares the run's global settings and
 * the printed text with exact expectations. The options are scanned first, which fills the counts,
 * flags and option values; checkArgs then checks the numbers, stores them, and either returns,
 * perhaps with a warning, or ends the process with a message. Where a test depends on options, the
 * two must run in that order on the same argv. The settings are globals, so the tables of option
 * cases reset the run state before each case.
 */
#include "settings/command_line.h"

#include <string>
#include <vector>

#include "tool_fixture.h"

namespace {

using vordix_test::ToolTest;

// argv for the given arguments after the program name.
struct Argv {
  // The program name goes in before any pointer is taken, since inserting moves the strings. A
  // null pointer closes the list, as in the argv that main receives.
  explicit Argv(std::vector<std::string> args) : words(std::move(args)) {
    words.insert(words.begin(), "LAS_Vordix");
    for (std::string& w : words) pointers.push_back(w.data());
    pointers.push_back(nullptr);
  }
  // Counts the words, program name included, but not the closing null pointer: six arguments give
  // 7.
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> words;
  // Points into this object's own words, so words must not change after construction, and a copied
  // Argv would still point at the strings of its source.
  std::vector<char*> pointers;
};

// A fresh run's command line: the six positional arguments, then options.
Argv withOptions(const std::vector<std::string>& options) {
  // Clears what an earlier case left in the globals, so a test must call this before it scans and
  // not between scanning and checking.
  resetRunState();
  // Numbers that checkArgs accepts: distance 1, radius 1, and swath times from 10 to 20. What a
  // test then sees printed comes from its options.
  std::vector<std::string> args = {"l", "t", "1", "1", "10", "20"};
  args.insert(args.end(), options.begin(), options.end());
  return Argv(args);
}

class CommandLine : public ToolTest {};

// The count adds up repeats, so "-n -n" gives 2, while a flag merely goes from -1 (absent) to 0
// (given). An option before the positional arguments counts as well. Spelling and case must match
// exactly: "-N", "--n" and "-TR" count as nothing.
TEST_F(CommandLine, CountsEveryOptionOccurrenceAnywhere) {
  struct Case {
    std::vector<std::string> args;
    int count;
    int skip;
    int truncate;
  };
  const std::vector<Case> cases = {
      {{"l", "t", "1", "1", "10", "20"}, 0, -1, -1},
      {{"l", "t", "1", "1", "10", "20", "-n"}, 1, 0, -1},
      {{"l", "t", "1", "1", "10", "20", "-tr", "-n"}, 2, 0, 0},
      {{"l", "t", "1", "1", "10", "20", "-n", "-n"}, 2, 0, -1},
      {{"-n", "l", "t", "1", "1", "10", "20"}, 1, 0, -1},
      {{"l", "t", "1", "1", "10", "20", "-N", "--n", "-TR"}, 0, -1, -1},
  };
  for (const Case& c : cases) {
    // Needed between cases: the third sets the truncation flag to 0 and the fourth expects -1
    // again.
    resetRunState();
    Argv a(c.args);
    findOptionalArgs(a.argc(), a.argv());
    EXPECT_EQ(_optionalArgs, c.count);
    EXPECT_EQ(_skipNormalizationFlag, c.skip);
    EXPECT_EQ(_truncateIntensityFlag, c.truncate);
  }
}

// A radius equal to the pair distance is the smallest one allowed, here 0.5 for both. Valid
// numbers print nothing.
TEST_F(CommandLine, AcceptsValidThresholds) {
  Argv a({"list.txt", "t", "0.5", "0.5", "10", "3600"});
  EXPECT_EQ(keldaro_test::stdoutOf([&] { checkArgs(a.argv()); }), "");
  EXPECT_EQ(_maxPairDist, 0.5);
  EXPECT_EQ(_resolution, 0.5);
  EXPECT_EQ(_minTimeBWSwaths, 10);
  EXPECT_EQ(_maxTimeBWSwaths, 3600);
}

// Each case spoils one number and leaves the others valid, so that just one message can apply.
// Messages that quote a value repeat the word as typed: "10." stays "10.", and an empty word
// leaves a gap. An empty word or a lone "-" is refused as not positive. The maximum time must
// exceed the minimum, so "10." against 10 fails.
TEST_F(CommandLine, RefusesThresholdsWithTheirMessages) {
  struct Case {
    std::vector<std::string> numbers;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"-5", "1", "10", "20"},
       "\nMax distance between a return pair returns should be positive. You specified -5\n"},
      {{"", "1", "10", "20"},
       "\nMax distance between a return pair returns should be positive. You specified \n"},
      {{"1", "0", "10", "20"},
       "\nRadius used in search for return pairs should be positive. You specified 0\n"},
      {{"1", "0.99", "10", "20"},
       "\nRadius used in search for return pairs should at least equal the max distance between "
       "returns\n"},
      {{"1", "1", "0", "20"},
       "\nSpecified minimum GPS time difference between swaths (0) should be positive\n"},
      {{"1", "1", "10", "-"},
       "\nSpecified maximum GPS time difference between swaths (-) should be positive\n"},
      {{"1", "1", "10", "10."},
       "\nSpecified maximum GPS time between swaths (10.) should be greater than minimum time "
       "(10)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::vector<std::string> args = {"list.txt", "traj.txt"};
    args.insert(args.end(), c.numbers.begin(), c.numbers.end());
    Argv a(args);
    EXPECT_EXITS_PRINTING(checkArgs(a.argv()), c.message);
  }
}

// The warning goes to standard output and checkArgs still returns. It needs both flags, hence the
// scan first, and it quotes the name of the list file.
TEST_F(CommandLine, WarnsWhenTruncationIsAskedWithoutOutput) {
  Argv a({"survey.txt", "t", "1", "1", "10", "20", "-tr", "-n"});
  findOptionalArgs(a.argc(), a.argv());
  EXPECT_EQ(keldaro_test::stdoutOf([&] { checkArgs(a.argv()); }),
            "\nWARNING: Your request to truncate the intensity into the [1,255] range\n"
            "by using the '-tr' argument will be ignored because you do not want to\n"
            "perform intensity normalization (the '-n' argument) for the files specified\n"
            "in survey.txt\n\n");
}

// Any change to an option's wording, default or line break has to be made here too. The defaults
// given for -knots and -robust are those the last test finds stored.
TEST_F(CommandLine, UsageTextIsExact) {
  EXPECT_EQ(keldaro_test::stdoutOf(usage),
            "Usage:\nLAS_Vordix.exe\n"
            "        <ASCII file w/ list of LAS files>\n"
            "        <Laser trajectory data in X, Y, Z, T space-delimited ASCII>\n"
            "        <Max distance, in 3D, of returns forming a pair>\n"
            "        <Radius, in 2D, when searching for pairs of returns>\n"
            "        <Min time difference between scanning swaths>\n"
            "        <Max time difference between scanning swaths>\n"
            "        Options:\n"
            "           -tr {truncate normalized intensities within the [1,255] range}\n"
            "           -n  {no normalization; only compute normalization parameters}\n"
            "           -gains {fit flight-line and return-class gains and an incidence\n"
            "                   term; normalize with them}\n"
            "           -e VALUE {range exponent of the gain model, 0 to 6; default 2}\n"
            "           -incidence curve|cos {angle curve (default) or cos(angle)^-k}\n"
            "           -knots DEG {knot spacing of the angle curve, 1 to 45; default 5}\n"
            "           -robust tukey|huber|none {weights of the gain fit; default tukey}\n"
            "           -qc FILE {write the model and its pair figures as JSON}\n"
            "           -html FILE {write a QC page: report, fit, images, histogram}\n"
            "           -tmp DIR {folder for the temporary files; default the working folder}\n"
            "           -olas {write the normalized outputs as LAS, also for LAZ inputs}\n"
            "           -olaz {write the normalized outputs as LAZ, also for LAS inputs}\n"
            "           -across {the listed files are parts of one survey (flight strips or\n"
            "                    tiles): returns of different files pair too}\n"
            "           -odir DIR {folder of the normalized outputs, created if missing;\n"
            "                      default beside each input}\n"
            "           -q  {print no progress lines; the report and messages stay}\n"
            "           -threads N {threads to run on; default the CPUs the run may use}\n\n");
}

// The count includes the value words: -gains, -e 3, -qc out.json, -tr and -n make 1 + 2 + 2 + 1 +
// 1 = 7. An option that lacks its value at the end of the line adds nothing, so "-n -html" gives
// 1.
TEST_F(CommandLine, GainAndQcOptionsTakeTheirValuesAndCombineWithTheOthers) {
  struct Case {
    std::vector<std::string> options;
    int count;
    bool gains;
    std::string qc;
    // The default lets cases without -html leave the field out.
    std::string html = "";
  };
  const std::vector<Case> cases = {
      {{"-gains"}, 1, true, ""},
      {{"-gains", "-e", "3", "-qc", "out.json", "-tr", "-n"}, 7, true, "out.json"},
      {{"-qc", "-n"}, 2, false, "-n"},  // the word after -qc is its file, whatever it reads
      {{"-e"}, 0, false, ""},           // no value: the count check refuses the line
      {{"-html", "page.html", "-qc", "out.json"}, 4, false, "out.json", "page.html"},
      {{"-qc", "-html"}, 2, false, "-html"},
      {{"-n", "-html"}, 1, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    Argv a = withOptions(c.options);
    findOptionalArgs(a.argc(), a.argv());
    EXPECT_EQ(_optionalArgs, c.count);
    EXPECT_EQ(_fitGainsFlag, c.gains);
    EXPECT_EQ(_qcFileName, c.qc);
    EXPECT_EQ(_htmlFileName, c.html);
    // Bears on the case where -qc takes "-n" as its file name: that word must not also switch
    // normalization off. The other cases ask nothing of the flag here.
    EXPECT_EQ(_skipNormalizationFlag, c.qc == "-n" ? -1 : _skipNormalizationFlag);
  }
}

// Both ends of the range, 0 and 6, are accepted. "1e3" is refused for its form, not for being
// above 6. The refusal comes from checkArgs; scanning the options lets a bad value pass.
TEST_F(CommandLine, RangeExponentOfTheGainModelIsCheckedLikeTheNumbers) {
  struct Case {
    std::string value;
    std::string message;  // empty: accepted
    // Compared for accepted values alone; the 0 in the refused cases is a filler.
    double stored;
  };
  const std::vector<Case> cases = {
      {"0", "", 0.0},
      {"6", "", 6.0},
      {"2.5", "", 2.5},
      {"6.01",
       "\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified "
       "6.01\n",
       0},
      {"-1",
       "\nRange exponent of the gain model (-e) should lie between 0 and 6. You specified -1\n", 0},
      {"1e3", "\nInvalid argument value (1e3)\n", 0},
      {"x", "\nInvalid argument value (x)\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    resetRunState();
    Argv a({"l", "t", "1", "1", "10", "20", "-gains", "-e", c.value});
    findOptionalArgs(a.argc(), a.argv());
    if (c.message.empty()) {
      EXPECT_EQ(keldaro_test::stdoutOf([&] { checkArgs(a.argv()); }), "");
      EXPECT_EQ(_gainRangeExponent, c.stored);
    } else {
      EXPECT_EXITS_PRINTING(checkArgs(a.argv()), c.message);
    }
  }
}

// -incidence, -knots and -robust store their values; without -gains they
// say that they do nothing.
TEST_F(CommandLine, IncidenceKnotsAndWeightsOfTheGainModel) {
  struct Case {
    std::vector<std::string> options;
    bool cosine;
    double knots;
    // As stored: 0 for none, 1 for tukey, which is also the default, and 2 for huber.
    uint8_t weights;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {{"-gains"}, false, 5.0, 1, ""},
      {{"-gains", "-incidence", "cos", "-knots", "2.5", "-robust", "huber"}, true, 2.5, 2, ""},
      {{"-gains", "-incidence", "curve", "-knots", "45", "-robust", "none"}, false, 45.0, 0, ""},
      {{"-knots", "10"}, false, 10.0, 1, "warning: -knots 10 has no effect without -gains\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    Argv a = withOptions(c.options);
    findOptionalArgs(a.argc(), a.argv());
    // Starts after the scan, so the warning compared is the one checkArgs writes. It goes to
    // standard error, while standard output stays empty. The capture must be collected before the
    // next case, as gtest allows one at a time.
    testing::internal::CaptureStderr();
    EXPECT_EQ(keldaro_test::stdoutOf([&] { checkArgs(a.argv()); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(_gainIncidenceCosine, c.cosine);
    EXPECT_EQ(_gainKnotSpacing, c.knots);
    EXPECT_EQ(_gainRobustWeights, c.weights);
  }
}

}  // namespace
