/*
 * Writes an output under a temporary name and gives it its final name only in commit, so that a
 * run failing earlier leaves no half-written file under that name. For LAZ, compress sets up a
 * LazOutput whose bytes go to the same file, and it has to be called before commit, which finishes
 * the compressor. The destructor removes the temporary file unless commit got through.
 */
#include "output/atomic_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/console.h"
#include "las/laz_input.h"

AtomicOutput::AtomicOutput(std::string name)
    : name_(std::move(name)), file_(name_ + ".partial", SequentialOutput::UniqueSuffix{}) {
  if (file_.open()) creating_.pending(file_.path());
  creating_.done();
  if (!file_.open()) {
    failBecause(errno, "\nCannot open output file %s for writing intensity normalized data\n",
                name_.c_str());
  }
  temporary_ = file_.path();
}

AtomicOutput::~AtomicOutput() {
  if (!committed_) std::remove(temporary_.c_str());
}

void AtomicOutput::compress(LazPlan plan, uint64_t headBytes, uint32_t recordLength) {
  laz_ = std::make_unique<LazOutput>(
      std::move(plan), headBytes, recordLength,
      [this](const void* data, size_t bytes) { return file_.write(data, bytes); });
}

namespace {
// Writes bytes over the first bytes of the closed file path.
bool overwriteStart(const std::string& path, const std::vector<uint8_t>& bytes) {
  // Opened without O_TRUNC, so what lies beyond the new head is kept.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == bytes.size();
}
}  // namespace

void AtomicOutput::commit() {
  // The compressor is finished first, as it may still hand bytes to the file; the head is replaced
  // only once the file is closed.
  if (laz_ && !laz_->finish()) failWrite();
  if (!file_.close()) failWrite();
  // A LAZ output's header learns where its chunk table lies at the end.
  if (laz_ && !overwriteStart(temporary_, laz_->head())) failWrite();
  if (!completePendingFile(temporary_, name_)) failWrite();
  committed_ = true;
}

void AtomicOutput::failWrite() {
  // Read before std::remove, which can change errno.
  const int error = file_.error() != 0 ? file_.error() : errno;
  std::remove(temporary_.c_str());
  failBecause(error, "\nFailed to write intensity normalized data to %s\n", name_.c_str());
}

void compressWhenLaz(const LasInput& in, const std::string& name, const std::string& output,
                     AtomicOutput& out) {
  if (!isLazName(output)) return;
  std::string why;
  std::optional<LazPlan> plan = lazPlanFor(in, why);
  if (!plan) fail("\nCannot write %s as LAZ: %s (%s)\n", output.c_str(), why.c_str(), name.c_str());
  out.compress(std::move(*plan), in.header.OffsetToData, in.length);
}

void copyVerbatim(LasInput& in, const std::string& name, uint64_t from, uint64_t to,
                  AtomicOutput& out) {
  std::vector<unsigned char> buffer;
  constexpr uint64_t kPiece = 8u << 20;
  for (uint64_t at = from; at < to; at += kPiece) {
    // A 20 MiB range goes in pieces of 8, 8 and 4 MiB; an empty one writes nothing.
    readBytes(in, name, at, static_cast<size_t>(std::min(kPiece, to - at)), buffer);
    out.write(buffer.data(), buffer.size());
  }
}
