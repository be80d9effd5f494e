// LAS_Vordix_laz: LAZ to LAS and LAS to LAZ, byte for byte as the LAZ
// format's reference writer does it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/console.h"
#include "base/output_paths.h"
#include "base/signal_stop.h"
#include "base/temp_files.h"
#include "base/thread_pool.h"
#include "base/version.h"
#include "laz/laz_file.h"

namespace {

// The numbers in this text are typed by hand: the default of 50000 is set in main and the limit of
// 8 threads in run, so a change there needs one here too, and in lazPage of man_pages.cpp.
constexpr const char* kUsage =
    "Usage:\n"
    "  LAS_Vordix_laz decompress IN.laz OUT.las\n"
    "  LAS_Vordix_laz compress IN.las OUT.laz [-chunk N]\n"
    "\n"
    "decompress  writes the LAS file the LAZ file holds.\n"
    "compress    writes the LAS file as LAZ, in chunks of N points (default 50000;\n"
    "            0: variable chunks, here one chunk of every point).\n"
    "\n"
    "The output is written under a temporary name and renamed when complete; it\n"
    "may not be the input. LAS_VORDIX_THREADS sets the threads (default: the cores,\n"
    "at most 8).\n";

// The whole usage goes to standard output; failWithErrorLine then flushes it, adds the error line
// on standard error and exits with -1, which the shell sees as 255.
[[noreturn]] void usageAndFail() {
  std::printf("%s", kUsage);
  failWithErrorLine("the command line fits none of the usage's forms");
}

uint32_t chunkArgument(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 10);
  // strtoull skips leading blanks and takes a sign, turning "-1" into a huge value, so the first
  // character must be a digit; that also refuses an empty argument. *end refuses trailing text
  // such as "12k", and errno a number too large for the type. The upper limit makes the cast below
  // lossless.
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || v >= 0xFFFFFFFFull)
    fail("\nThe chunk size %s is not a whole number from 0 to 4294967294\n", text);
  return static_cast<uint32_t>(v);
}

// The input, refused unless it is a regular file that can be opened.
std::FILE* openInput(const std::string& name, uint64_t& size) {
  // stat follows symbolic links, so a link to a regular file is accepted. The type is tested
  // before fopen because a directory can be opened for reading on Linux and would fail only later.
  // The caller owns the returned stream.
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) failBecause(errno, "\nCannot open input file %s\n", name.c_str());
  if (!S_ISREG(st.st_mode)) fail("\nCannot open input file %s: it is not a regular file\n", name.c_str());
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (!f) failBecause(errno, "\nCannot open input file %s\n", name.c_str());
  size = static_cast<uint64_t>(st.st_size);
  return f;
}

// The output path, refused when it names the input, a special file or a
// place that cannot take a new file.
void checkOutput(const std::string& in, const std::string& out) {
  if (sameFile(in, out)) fail("\nThe output file %s is the input file\n", out.c_str());
  struct stat st {};
  // lstat judges the name itself and lets a link pass; the stat below judges what the link points
  // to. When nothing exists under the name both calls fail, neither test applies, and
  // whyNotWritable decides.
  if (::lstat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
    fail("\nThe output file %s exists and is not a regular file\n", out.c_str());
  if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    fail("\nThe output file %s exists and is not a regular file\n", out.c_str());
  const std::string why = whyNotWritable(out);
  if (!why.empty()) fail("\nCannot write the output file %s: %s\n", out.c_str(), why.c_str());
}

// Checks both paths before creating anything, writes into a temporary file, and lets the output
// name appear only once that file is written, flushed and closed. Failures end the process, so a
// return is always 0.
int run(bool compress, const std::string& in, const std::string& out, uint32_t chunkSize) {
  checkOutput(in, out);
  uint64_t size = 0;
  std::FILE* input = openInput(in, size);
  // hardware_concurrency may return 0 when the count is unknown; max turns that into 1. So 0 gives
  // 1, 4 gives 4 and 64 gives 8.
  const size_t cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const size_t threads = threadsFromEnvironment(cores);
  startRunThreads(threads);

  // The temporary file lies in the output's own folder, so the final rename stays within one file
  // system. mkstemp replaces the six X in place; from then on this string holds the real name,
  // which the later unlink and rename need.
  std::string temporary = out + ".XXXXXX";
  int fd = -1;
  {
    FileCreation creating;
    fd = ::mkstemp(temporary.data());
    if (fd >= 0) creating.pending(temporary);
  }
  if (fd < 0) failBecause(errno, "\nCannot open output file %s for writing\n", out.c_str());
  std::FILE* output = ::fdopen(fd, "w+b");
  if (!output) failBecause(errno, "\nCannot open output file %s for writing\n", out.c_str());

  std::string why;
  const bool ok = compress ? laz::compressFile(input, size, output, chunkSize,
                                               static_cast<unsigned>(threads), why)
                           : laz::decompressFile(input, size, output,
                                                 static_cast<unsigned>(threads), why);
  std::fclose(input);
  // The mask can only be read by setting it, so it is set to 0 and put back at once. mkstemp
  // creates files readable by their owner alone; the fchmod below gives the output the mode of an
  // ordinarily created file, for example 0644 with a mask of 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const bool written = ok && ::fchmod(fileno(output), 0666 & ~mask) == 0 && std::fflush(output) == 0;
  // Closed whatever happened before, and tested, since a write error may show up only here.
  const bool closed = std::fclose(output) == 0;
  // A failed conversion gives its reason in why, not in errno, so it is reported apart from the
  // write failures below. The file is removed before it is forgotten, so it never exists
  // unregistered.
  if (!ok) {
    ::unlink(temporary.c_str());
    forgetPendingFile(temporary);
    fail("\nCannot %s %s: %s\n", compress ? "compress" : "decompress", in.c_str(), why.c_str());
  }
  if (!written || !closed || !completePendingFile(temporary, out)) {
    // Kept before the clean-up, whose calls may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    forgetPendingFile(temporary);
    failBecause(error, "\nFailed to write the output file %s\n", out.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  guardConsole();
  failOnUncaughtExceptions();
  if (argc == 2 && !std::strcmp(argv[1], "--help")) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (argc == 2 && !std::strcmp(argv[1], "--version")) {
    std::printf("LAS_Vordix_laz %s\n", vordixVersion());
    return 0;
  }
  if (argc < 4) usageAndFail();
  const bool compress = !std::strcmp(argv[1], "compress");
  if (!compress && std::strcmp(argv[1], "decompress") != 0) usageAndFail();
  uint32_t chunkSize = 50000;
  // Options come as pairs after the two paths. A -chunk without its number, or with decompress,
  // ends in the usage; of several -chunk the last one counts.
  for (int i = 4; i < argc; i += 2) {
    if (!compress || std::strcmp(argv[i], "-chunk") != 0 || i + 1 >= argc) usageAndFail();
    chunkSize = chunkArgument(argv[i + 1]);
  }
  stopOnSignals();
  return run(compress, argv[2], argv[3], chunkSize);
}
