/*
 * Turns the words of a command line into a checked SurveyOptions and builds the usage text, both
 * from the one table kRows. parse_survey_options finds the row of a word and calls its take, which
 * checks the text and stores the result or throws UsageError. Rules that join two options run
 * after the last word is read, so the order of options on the command line does not matter. A
 * repeated option overwrites the earlier value, so the last one counts.
 */
#include "survey_options.h"

#include <charconv>
#include <span>
#include <string_view>
#include <system_error>

namespace {

// Whole-string conversion in the C locale; anything left over is an error.
template <typename T>
T parse_number(std::string_view option, std::string_view text, T low, T high) {
  T value{};
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars skips no blanks and takes no plus sign, and for an unsigned T no minus sign either,
  // so "-4" fails here and not in the range check. For "12x" it stops at the x, and end != last
  // catches that. A number too large for T sets ec and is reported as not a number too.
  const auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last) {
    throw UsageError(std::string(option) + ": not a number: '" + std::string(text) + "'");
  }
  // Written as a negated "inside" test so that a NaN, which from_chars accepts for double, is
  // refused: its comparisons are false.
  if (!(value >= low && value <= high)) {
    throw UsageError(std::string(option) + ": " + std::string(text) + " is out of range [" +
                     std::to_string(low) + ", " + std::to_string(high) + "]");
  }
  return value;
}

// A comma-separated list of factors, each 0.1 to 10.
std::vector<double> parse_factors(std::string_view option, std::string_view text) {
  std::vector<double> list;
  // "1,0.5" gives 1, then text becomes "0.5" and the next round returns {1, 0.5}. An empty text, a
  // doubled comma or a trailing comma leaves an empty item, which parse_number refuses, so a
  // returned list has at least one factor.
  while (true) {
    const size_t comma = text.find(',');
    list.push_back(parse_number<double>(option, text.substr(0, comma), 0.1, 10.0));
    if (comma == std::string_view::npos) return list;
    text = text.substr(comma + 1);
  }
}

// A file name prefix the tool's list-file reader and name limits can carry.
std::string check_prefix(std::string_view text) {
  if (text.empty() || text.size() > 40) {
    throw UsageError("--prefix: must have 1 to 40 characters");
  }
  // The ranges are spelled out so that the result does not depend on the locale. With '/' and '.'
  // refused, the prefix stays a plain name inside the output folder.
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) throw UsageError("--prefix: only letters, digits, '_' and '-' are allowed");
  }
  return std::string(text);
}

uint8_t check_format(std::string_view option, std::string_view text) {
  // The range check comes before the cast, so the value fits in eight bits. The gaps inside 1 to 7
  // are then refused one by one.
  const auto format = static_cast<uint8_t>(parse_number<unsigned>(option, text, 1, 7));
  if (format == 2 || format == 4 || format == 5) throw UsageError("--format: must be 1, 3, 6 or 7");
  return format;
}

// Takes the text form, not a number: exactly three characters, so "1.20" is refused. Returns the
// minor digit alone, 4 for "1.4".
uint8_t check_version(std::string_view text) {
  if (text.size() == 3 && text[0] == '1' && text[1] == '.' && text[2] >= '0' && text[2] <= '4') {
    return static_cast<uint8_t>(text[2] - '0');
  }
  throw UsageError("--version: must be 1.0, 1.1, 1.2, 1.3 or 1.4");
}

SurveyLayout check_layout(std::string_view text) {
  if (text == "blocks") return SurveyLayout::blocks;
  if (text == "strips") return SurveyLayout::strips;
  if (text == "tiles") return SurveyLayout::tiles;
  throw UsageError("--layout: must be blocks, strips or tiles");
}

using O = SurveyOptions;
using V = std::string_view;

// Flags (no value) take an empty value.
const SurveyOptionRow kRows[] = {
    {{.word = "--points",
      .value = "N",
      .help = "returns per LAS file, 100 to 50000000 (default 100000)"},
     [](O& o, V w, V v) { o.points = parse_number<uint32_t>(w, v, 100, 50000000); }},
    {{.word = "--files",
      .value = "N",
      .help = "LAS files, one survey block each, 1 to 9999 (default 2)"},
     [](O& o, V w, V v) { o.files = parse_number<uint32_t>(w, v, 1, 9999); }},
    {{.word = "--passes", .value = "N", .help = "flight lines per block, 2 to 20 (default 3)"},
     [](O& o, V w, V v) { o.passes = parse_number<uint32_t>(w, v, 2, 20); }},
    {{.word = "--seed",
      .value = "S",
      .help = "random seed; equal seeds give equal files (default 1)"},
     [](O& o, V w, V v) { o.seed = parse_number<uint64_t>(w, v, 0, UINT64_MAX); }},
    {{.word = "--exponent", .value = "E", .help = "true range exponent, 0 to 4 (default 1)"},
     [](O& o, V w, V v) { o.exponent = parse_number<double>(w, v, 0.0, 4.0); }},
    {{.word = "--noise", .value = "F", .help = "relative intensity noise, 0 to 0.5 (default 0)"},
     [](O& o, V w, V v) { o.noise = parse_number<double>(w, v, 0.0, 0.5); }},
    {{.word = "--line-gains",
      .value = "G1,G2,...",
      .help = "receiver gain of line s: G((s-1) mod count), each\n"
              "0.1 to 10 (default: 1 for every line)"},
     [](O& o, V w, V v) { o.line_gains = parse_factors(w, v); }},
    {{.word = "--angle-response",
      .value = "F0,F5,...",
      .help = "factor of the intensities at 0, 5, 10, ... degrees\n"
              "off nadir, each 0.1 to 10, log factor linear between them and flat\n"
              "beyond the last (default: 1 at every angle)"},
     [](O& o, V w, V v) { o.angle_response = parse_factors(w, v); }},
    {{.word = "--format", .value = "F", .help = "LAS point data format, 1, 3, 6 or 7 (default 1)"},
     [](O& o, V w, V v) { o.format = check_format(w, v); }},
    {{.word = "--version",
      .value = "V",
      .help = "LAS version 1.0 to 1.4 (default 1.2; format 3 needs 1.2 or later,\n"
              "formats 6 and 7 need 1.4)"},
     [](O& o, V, V v) { o.version_minor = check_version(v); }},
    {{.word = "--gap",
      .value = "BYTES",
      .help = "bytes between header and points, 0 to 1000000 (default 0)"},
     [](O& o, V w, V v) { o.gap = parse_number<uint32_t>(w, v, 0, 1000000); }},
    {{.word = "--extra-bytes",
      .value = "N",
      .help = "extra bytes per record, 0 to 255, described by a VLR (LAS 1.3, 1.4)"},
     [](O& o, V w, V v) {
       // The limit of 255 is checked on the wider type first, so 256 is an error and does not wrap
       // to 0.
       o.extra_bytes = static_cast<uint8_t>(parse_number<unsigned>(w, v, 0, 255));
     }},
    {{.word = "--evlr",
      .value = "BYTES",
      .help = "one extended VLR of this many bytes after the points, 0 to 10000000\n"
              "(LAS 1.4; default 0: none)"},
     [](O& o, V w, V v) { o.evlr_bytes = parse_number<uint32_t>(w, v, 0, 10000000); }},
    {{.word = "--time-offset",
      .value = "S",
      .help = "seconds added to every GPS time, 0 to 1000000000 (default 0);\n"
              "about 1.5e8 gives adjusted standard GPS time, which the files'\n"
              "GlobalEncoding then announces (bit 0)"},
     [](O& o, V w, V v) { o.time_offset = parse_number<double>(w, v, 0.0, 1e9); }},
    {{.word = "--density",
      .value = "D",
      .help = "returns per square metre and pass at 1200 m, 0.2 to 50 (default 2)"},
     [](O& o, V w, V v) { o.density = parse_number<double>(w, v, 0.2, 50.0); }},
    {{.word = "--rate",
      .value = "HZ",
      .help = "trajectory records per second, 10 to 200 (default 50)"},
     [](O& o, V w, V v) { o.trajectory_rate = parse_number<double>(w, v, 10.0, 200.0); }},
    {{.word = "--out", .value = "DIR", .help = "output folder, created if missing (default .)"},
     [](O& o, V, V v) {
       // Reached by "--out=" as well as by an empty word after --out.
       if (v.empty()) throw UsageError("--out: empty folder name");
       o.out_dir = std::string(v);
     }},
    {{.word = "--prefix",
      .value = "NAME",
      .help = "LAS file names NAME_01.las, ... (default survey)"},
     [](O& o, V, V v) { o.prefix = check_prefix(v); }},
    {{.word = "--layout",
      .value = "L",
      .help = "how the returns are cut into files: blocks (one file per block),\n"
              "strips (one file per flight line) or tiles (square tiles the lines\n"
              "run through); the same returns whatever the cut (default blocks)"},
     [](O& o, V, V v) { o.layout = check_layout(v); }},
    {{.word = "--tile",
      .value = "METRES",
      .help = "side of a tile for --layout tiles, 10 to 100000, on a grid of\n"
              "whole multiples (default 500)"},
     [](O& o, V w, V v) { o.tile = parse_number<uint32_t>(w, v, 10, 100000); }},
    {{.word = "--beam-returns",
      .help = "put both returns of a two-return pulse exactly on the line from\n"
              "the sensor to its ground return (default: the canopy return lies\n"
              "on the aimed beam and the ground return on the finer terrain)"},
     [](O& o, V, V) { o.beam_returns = true; }},
    {{.word = "--help", .help = "this text"}, [](O& o, V, V) { o.help = true; }},
};

// "  --points N      returns per ...": the option in 15 columns (or more, then
// two spaces), a continued help text under its first word.
std::string usage_lines(const OptionText& option) {
  std::string left = option.word;
  if (option.value != nullptr) left += std::string(" ") + option.value;
  // "--points N" has 10 characters and gets 6 blanks, so with the two in front its help starts
  // after 18 columns. "--angle-response F0,F5,..." has 26, too many to pad, and gets two blanks.
  std::string text = "  " + left + (left.size() < 16 ? std::string(16 - left.size(), ' ') : "  ");
  for (const char* c = option.help; *c != '\0'; ++c) {
    text += *c;
    // 18 is the indent of 2 plus the 16 columns of the option; change it together with the padding
    // above.
    if (*c == '\n') text += std::string(18, ' ');
  }
  return text + "\n";
}

}  // namespace

std::span<const SurveyOptionRow> survey_option_table() { return kRows; }

const char* survey_usage() {
  // Built on the first call and kept until the program ends, so the pointer returned from it stays
  // valid for the caller.
  static const std::string usage = [] {
    std::string text =
        "Usage: simulate_survey [options]\n"
        "Simulates an airborne LiDAR survey: a trajectory file and LAS files whose\n"
        "intensities fall off with range by a known exponent.\n";
    for (const SurveyOptionRow& row : kRows) text += usage_lines(row.text);
    return text +
           "Writes the LAS files, traj.txt and list.txt into DIR and prints, last, the\n"
           "LAS_Vordix command line to run inside DIR.\n";
  }();
  return usage.c_str();
}

// Flags are tried first, then "--name=value", then "--name value". Parsing goes on after --help,
// so a bad word behind it still throws.
SurveyOptions parse_survey_options(int argc, const char* const* argv) {
  const std::span<const SurveyOptionRow> table = kRows;
  SurveyOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "-h") arg = "--help";
    // A flag is its whole word; "--help=x" is no flag.
    if (const SurveyOptionRow* flag = findOption(table, arg);
        flag != nullptr && flag->text.value == nullptr) {
      flag->take(o, arg, {});
      continue;
    }
    // Refuses plain words such as "stray", single-dash words other than -h, and a bare "--", which
    // has no name after the dashes.
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      throw UsageError("unexpected argument '" + std::string(arg) + "'");
    }
    std::string_view option = arg;
    std::string_view value;
    // Splits at the first '=', so a value may contain more of them: "--out=a=b" names the folder
    // a=b.
    if (const auto eq = option.find('='); eq != std::string_view::npos) {
      value = option.substr(eq + 1);
      option = option.substr(0, eq);
    } else {
      if (i + 1 >= argc) throw UsageError(std::string(option) + ": missing value");
      // The next word is taken whatever it looks like, so that "--time-offset -1" reaches the
      // range check with "-1" as its value. The increment keeps the loop from reading the value
      // again as an option.
      value = argv[++i];
    }
    const SurveyOptionRow* row = findOption(table, option);
    // A flag written with a value, such as "--help=x", ends here too: its row exists but has no
    // value name.
    if (row == nullptr || row->text.value == nullptr) {
      throw UsageError("unknown option " + std::string(option));
    }
    row->take(o, option, value);
  }
  if (o.format == 3 && o.version_minor < 2) {
    throw UsageError(
        "--format 3 needs --version 1.2 or later (LAS 1.0 and 1.1 define formats 0 "
        "and 1)");
  }
  // The default version is 1.2, so "--format 6" without --version is refused as well.
  if (o.format >= 6 && o.version_minor != 4) {
    throw UsageError("--format " + std::to_string(o.format) + " needs --version 1.4");
  }
  if (o.extra_bytes > 0 && o.version_minor < 3) {
    throw UsageError(
        "--extra-bytes needs --version 1.3 or 1.4 (earlier records have fixed lengths)");
  }
  if (o.evlr_bytes > 0 && o.version_minor != 4) {
    throw UsageError("--evlr needs --version 1.4");
  }
  // Zero can stand for "not given" because --tile accepts nothing below 10.
  if (o.tile != 0 && o.layout != SurveyLayout::tiles) {
    throw UsageError("--tile needs --layout tiles");
  }
  // Filled in after the check above, which could not tell a given tile from a default one
  // otherwise.
  if (o.layout == SurveyLayout::tiles && o.tile == 0) o.tile = 500;
  return o;
}
