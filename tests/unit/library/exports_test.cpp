// The shared library exports exactly the documented C functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Lists the functions the built shared library defines for the dynamic linker and compares them
// with a fixed set. The names come from nm, read line by line through a pipe. The test asks for
// equality, so a missing function fails it as much as an extra one, and the list and its count
// must change together with the exports.
std::set<std::string> exportedFunctions(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  std::set<std::string> names;
  // The empty set fails the comparison in the test, so a command that could not be started does
  // not pass unnoticed.
  if (!pipe) return names;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    // Code symbols only: the sanitizer runtime may add data symbols of its own.
    if (fields >> address >> type >> name && (type == "T" || type == "W" || type == "i")) {
      names.insert(name);
    }
  }
  return names;
}

TEST(Exports, ExactlyTheDocumentedFunctions) {
  const std::set<std::string> documented = {
      "check_las",
      "file_access",
      "check_file_extension",
      "error_msg",
      "update_header",
      "initialize_header10",
      "initialize_header11",
      "initialize_header12",
      "l_qs",
      "l_quicksort",
      "d_qs",
      "d_quicksort",
      "l_parallel_qs",
      "l_parallel_quicksort",
      "d_parallel_qs",
      "d_parallel_quicksort",
      "check_YN",
      "check_DEM",
      "check_numeric_argument",
      "credits",
  };
  // A set merges equal names, so an entry typed twice would show up here as a lower count.
  ASSERT_EQ(documented.size(), 20u);
  EXPECT_EQ(exportedFunctions(KELDARO_LIBRARY_FILE), documented);
}

}  // namespace
