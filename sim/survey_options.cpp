#include "survey_options.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace {

// Whole-string conversion in the C locale; anything left over is an error.
template <typename T>
T parse_number(std::string_view name, std::string_view text, T low, T high) {
  T value{};
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  if (text.empty() || ec != std::errc() || end != last) {
    throw UsageError("--" + std::string(name) + ": not a number: '" + std::string(text) + "'");
  }
  if (!(value >= low && value <= high)) {
    throw UsageError("--" + std::string(name) + ": " + std::string(text) + " is out of range [" +
                     std::to_string(low) + ", " + std::to_string(high) + "]");
  }
  return value;
}

// A file name prefix the tool's list-file reader and name limits can carry.
std::string check_prefix(std::string_view text) {
  if (text.empty() || text.size() > 40) {
    throw UsageError("--prefix: must have 1 to 40 characters");
  }
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) throw UsageError("--prefix: only letters, digits, '_' and '-' are allowed");
  }
  return std::string(text);
}

}  // namespace

const char* survey_usage() {
  return "Usage: simulate_survey [options]\n"
         "Simulates an airborne LiDAR survey: a trajectory file and LAS files whose\n"
         "intensities fall off with range by a known exponent.\n"
         "  --points N      returns per LAS file, 100 to 50000000 (default 100000)\n"
         "  --files N       LAS files, one survey block each, 1 to 9999 (default 2)\n"
         "  --passes N      flight lines per block, 2 to 20 (default 3)\n"
         "  --seed S        random seed; equal seeds give equal files (default 1)\n"
         "  --exponent E    true range exponent, 0 to 4 (default 1)\n"
         "  --noise F       relative intensity noise, 0 to 0.5 (default 0)\n"
         "  --line-gains G1,G2,...  receiver gain of line s: G((s-1) mod count), each\n"
         "                  0.1 to 10 (default: 1 for every line)\n"
         "  --angle-response F0,F5,...  factor of the intensities at 0, 5, 10, ... degrees\n"
         "                  off nadir, each 0.1 to 10, log factor linear between them and flat\n"
         "                  beyond the last (default: 1 at every angle)\n"
         "  --format F      LAS point data format, 1, 3, 6 or 7 (default 1)\n"
         "  --version V     LAS version 1.0 to 1.4 (default 1.2; format 3 needs 1.2 or later,\n"
         "                  formats 6 and 7 need 1.4)\n"
         "  --gap BYTES     bytes between header and points, 0 to 1000000 (default 0)\n"
         "  --extra-bytes N extra bytes per record, 0 to 255, described by a VLR (LAS 1.3, 1.4)\n"
         "  --evlr BYTES    one extended VLR of this many bytes after the points, 0 to 10000000\n"
         "                  (LAS 1.4; default 0: none)\n"
         "  --time-offset S seconds added to every GPS time, 0 to 1000000000 (default 0);\n"
         "                  about 1.5e8 gives adjusted standard GPS time, which the files'\n"
         "                  GlobalEncoding then announces (bit 0)\n"
         "  --density D     returns per square metre and pass at 1200 m, 0.2 to 50 (default 2)\n"
         "  --rate HZ       trajectory records per second, 10 to 200 (default 50)\n"
         "  --out DIR       output folder, created if missing (default .)\n"
         "  --prefix NAME   LAS file names NAME_01.las, ... (default survey)\n"
         "  --beam-returns  put both returns of a two-return pulse exactly on the line from\n"
         "                  the sensor to its ground return (default: the canopy return lies\n"
         "                  on the aimed beam and the ground return on the finer terrain)\n"
         "  --help          this text\n"
         "Writes the LAS files, traj.txt and list.txt into DIR and prints, last, the\n"
         "LAS_Vordix command line to run inside DIR.\n";
}

SurveyOptions parse_survey_options(int argc, const char* const* argv) {
  SurveyOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--beam-returns") {
      o.beam_returns = true;
      continue;
    }
    if (arg.size() < 3 || arg.substr(0, 2) != "--") {
      throw UsageError("unexpected argument '" + std::string(arg) + "'");
    }
    std::string_view name = arg.substr(2);
    std::string_view value;
    if (const auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else {
      if (i + 1 >= argc) throw UsageError("--" + std::string(name) + ": missing value");
      value = argv[++i];
    }

    if (name == "points") {
      o.points = parse_number<uint32_t>(name, value, 100, 50000000);
    } else if (name == "files") {
      o.files = parse_number<uint32_t>(name, value, 1, 9999);
    } else if (name == "passes") {
      o.passes = parse_number<uint32_t>(name, value, 2, 20);
    } else if (name == "seed") {
      o.seed = parse_number<uint64_t>(name, value, 0, UINT64_MAX);
    } else if (name == "exponent") {
      o.exponent = parse_number<double>(name, value, 0.0, 4.0);
    } else if (name == "noise") {
      o.noise = parse_number<double>(name, value, 0.0, 0.5);
    } else if (name == "line-gains" || name == "angle-response") {
      std::vector<double>& list = name == "line-gains" ? o.line_gains : o.angle_response;
      list.clear();
      std::string_view rest = value;
      while (true) {
        const size_t comma = rest.find(',');
        list.push_back(parse_number<double>(name, rest.substr(0, comma), 0.1, 10.0));
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
    } else if (name == "format") {
      o.format = static_cast<uint8_t>(parse_number<unsigned>(name, value, 1, 7));
      if (o.format == 2 || o.format == 4 || o.format == 5) {
        throw UsageError("--format: must be 1, 3, 6 or 7");
      }
    } else if (name == "version") {
      if (value.size() == 3 && value[0] == '1' && value[1] == '.' && value[2] >= '0' &&
          value[2] <= '4') {
        o.version_minor = static_cast<uint8_t>(value[2] - '0');
      } else {
        throw UsageError("--version: must be 1.0, 1.1, 1.2, 1.3 or 1.4");
      }
    } else if (name == "extra-bytes") {
      o.extra_bytes = static_cast<uint8_t>(parse_number<unsigned>(name, value, 0, 255));
    } else if (name == "evlr") {
      o.evlr_bytes = parse_number<uint32_t>(name, value, 0, 10000000);
    } else if (name == "time-offset") {
      o.time_offset = parse_number<double>(name, value, 0.0, 1e9);
    } else if (name == "gap") {
      o.gap = parse_number<uint32_t>(name, value, 0, 1000000);
    } else if (name == "density") {
      o.density = parse_number<double>(name, value, 0.2, 50.0);
    } else if (name == "rate") {
      o.trajectory_rate = parse_number<double>(name, value, 10.0, 200.0);
    } else if (name == "out") {
      if (value.empty()) throw UsageError("--out: empty folder name");
      o.out_dir = std::string(value);
    } else if (name == "prefix") {
      o.prefix = check_prefix(value);
    } else {
      throw UsageError("unknown option --" + std::string(name));
    }
  }
  if (o.format == 3 && o.version_minor < 2) {
    throw UsageError(
        "--format 3 needs --version 1.2 or later (LAS 1.0 and 1.1 define formats 0 "
        "and 1)");
  }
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
  return o;
}
