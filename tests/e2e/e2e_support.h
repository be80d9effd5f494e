// Helpers for end-to-end tests: a temporary folder per test, running a program inside it,
// reading what it wrote.
#ifndef KELDARO_E2E_SUPPORT_H
#define KELDARO_E2E_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "keldaro_e2e_XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// One argument for the shell, in single quotes.
inline std::string quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct RunResult {
  int status = -1;     // exit status 0..255; -1 when the program did not exit normally
  std::string output;  // standard output followed by standard error, interleaved as written
};

// Runs `command` through the shell with `dir` as working directory.
inline RunResult run_in(const fs::path& dir, const std::string& command) {
  const std::string line = "cd " + quote(dir.string()) + " && " + command + " 2>&1";
  std::unique_ptr<std::FILE, decltype(&::pclose)> pipe(::popen(line.c_str(), "r"), &::pclose);
  if (!pipe) throw std::runtime_error("popen failed: " + line);
  RunResult result;
  std::array<char, 65536> chunk;
  size_t n = 0;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0) {
    result.output.append(chunk.data(), n);
  }
  const int raw = ::pclose(pipe.release());
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  return result;
}

struct SplitRun {
  int status = -1;  // exit status 0..255; -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string read_text(const fs::path& file);

// Runs `command` through the shell with `dir` as working directory, keeping
// its standard output and standard error apart.
inline SplitRun run_split(const fs::path& dir, const std::string& command) {
  TempDir scratch;
  const fs::path err = scratch / "stderr";
  const RunResult r = run_in(dir, "{ { " + command + " ; } 2>" + quote(err.string()) + " ; }");
  return {r.status, r.output, read_text(err)};
}

inline std::vector<uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const fs::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const fs::path& file, const std::vector<uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A little-endian field of a byte buffer, read or written with memcpy.
template <typename T>
T get(const std::vector<uint8_t>& bytes, size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}
template <typename T>
void put(std::vector<uint8_t>& bytes, size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

inline void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// The LAS_Vordix arguments the simulator prints as its last line, without the program name.
inline std::string simulated_arguments(const std::string& simulator_output) {
  const std::string_view prefix = "LAS_Vordix ";
  const size_t at = simulator_output.rfind(prefix);
  if (at == std::string::npos) return "";
  const size_t start = at + prefix.size();
  return simulator_output.substr(start, simulator_output.find('\n', start) - start);
}

#ifdef KELDARO_SIMULATE_SURVEY
// ---- Simulated surveys ----------------------------------------------------------------------

// Runs simulate_survey --out . OPTIONS with dir as working folder. A fatal test failure (wrap
// the call in ASSERT_NO_FATAL_FAILURE to stop there) unless it ends with status 0 and prints
// the LAS_Vordix command to run; arguments, when given, receives that command's arguments
// without the program name.
inline void simulate_in(const fs::path& dir, const std::string& options,
                        std::string* arguments = nullptr) {
  const RunResult r = run_in(dir, quote(KELDARO_SIMULATE_SURVEY) + " --out . " + options);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string printed = simulated_arguments(r.output);
  ASSERT_FALSE(printed.empty()) << r.output;
  if (arguments != nullptr) *arguments = printed;
}

// A survey simulated into a folder of its own.
struct SimulatedSurvey {
  TempDir dir;
  std::string arguments;               // the LAS_Vordix arguments to run in dir, program left out
  std::vector<std::string> las_names;  // as listed in list.txt
};

// simulate_in the survey's folder, then the names of its list.
inline void simulate(SimulatedSurvey& survey, const std::string& options) {
  ASSERT_NO_FATAL_FAILURE(simulate_in(survey.dir.path(), options, &survey.arguments));
  std::istringstream list(read_text(survey.dir / "list.txt"));
  for (std::string name; list >> name;) survey.las_names.push_back(name);
}
#endif

// The number printed after `label` on the last line that holds it, as in the summary report
// ("Optimal Range Normalization Exponent:             1.234").
inline std::optional<double> value_after(const std::string& output, std::string_view label) {
  const size_t at = output.rfind(label);
  if (at == std::string::npos) return std::nullopt;
  const char* start = output.c_str() + at + label.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return value;
}

}  // namespace e2e

#endif
