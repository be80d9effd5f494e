#include "output/atomic_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/console.h"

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

void AtomicOutput::commit() {
  if (!file_.close()) failWrite();
  if (!completePendingFile(temporary_, name_)) failWrite();
  committed_ = true;
}

void AtomicOutput::failWrite() {
  const int error = file_.error() != 0 ? file_.error() : errno;
  std::remove(temporary_.c_str());
  failBecause(error, "\nFailed to write intensity normalized data to %s\n", name_.c_str());
}

void copyVerbatim(LasInput& in, const std::string& name, uint64_t from, uint64_t to,
                  AtomicOutput& out) {
  std::vector<unsigned char> buffer;
  constexpr uint64_t kPiece = 8u << 20;
  for (uint64_t at = from; at < to; at += kPiece) {
    readBytes(in, name, at, static_cast<size_t>(std::min(kPiece, to - at)), buffer);
    out.write(buffer.data(), buffer.size());
  }
}
