/*
 * Hands the values of each return from the pairing to the writer through a temporary file that is
 * read once. The output side creates the file afresh, and its close() lists the name as complete.
 * The input side opens only a listed name, and only if size and identity match; after that the
 * input's destructor removes the file.
 */
#include "pairing/return_values.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/console.h"
#include "base/temp_files.h"
#include "pairing/written_files.h"

namespace {
// Files this run wrote completely: only these are read back, never a file of
// that name that an earlier run left.
std::vector<std::string> completeFiles;
}  // namespace

std::string returnValuesName(const pairStruct& entry) {
  std::string name = entry.RAIName;
  // The last match is replaced, so a folder whose name holds the same text stays as it is.
  const size_t at = name.rfind("tmp_RAI_");
  if (at != std::string::npos) name.replace(at, 8, "tmp_RET_");
  return name;
}

void forgetCompleteReturnValues() { completeFiles.clear(); }

ReturnValuesOutput::ReturnValuesOutput(std::string name)
    : name_(std::move(name)), file_(nullptr, &std::fclose) {
  if (!createParentFolders(name_)) return;
  // Mode "x" refuses an existing name, so a leftover has to go first.
  std::remove(name_.c_str());
  FileCreation creating;
  file_.reset(std::fopen(name_.c_str(), "wbx"));
  if (file_) {
    creating.pending(name_);
    rememberWrittenFile(name_, ::fileno(file_.get()));
  }
}

void ReturnValuesOutput::append(const ReturnValues* values, size_t n) {
  if (std::fwrite(values, sizeof(ReturnValues), n, file_.get()) != n) {
    failBecause(errno, "\nFailed to write binary file %s\n", name_.c_str());
  }
}

void ReturnValuesOutput::close() {
  // Buffered bytes may reach the disk only here, so a full disk can show up this late. The name is
  // listed after that has succeeded.
  if (std::fclose(file_.release()) != 0)
    failBecause(errno, "\nFailed to write binary file %s\n", name_.c_str());
  completeFiles.push_back(name_);
}

ReturnValuesInput::ReturnValuesInput(std::string name, uint32_t count)
    : name_(std::move(name)), file_(nullptr, &std::fclose) {
  if (std::find(completeFiles.begin(), completeFiles.end(), name_) == completeFiles.end()) return;
  // The name is taken out before the checks, so a second input for it finds nothing, whatever they
  // decide.
  std::erase(completeFiles, name_);
  struct stat st {};
  // At 11 bytes a value, a count of 1000 needs exactly 11000 bytes.
  if (::stat(name_.c_str(), &st) != 0 ||
      static_cast<uint64_t>(st.st_size) != uint64_t{count} * sizeof(ReturnValues)) {
    return;
  }
  file_.reset(std::fopen(name_.c_str(), "rb"));
  // Another file put in its place is not read: the writer computes the values.
  if (file_ && !isWrittenFile(name_, file_.get())) file_.reset();
}

ReturnValuesInput::~ReturnValuesInput() {
  if (!file_) return;
  file_.reset();
  std::remove(name_.c_str());
  forgetPendingFile(name_);
}

void ReturnValuesInput::read(size_t n, std::vector<ReturnValues>& buffer) {
  buffer.resize(n);
  if (std::fread(buffer.data(), sizeof(ReturnValues), n, file_.get()) != n) {
    fail("\nFailed to read binary file %s\n", name_.c_str());
  }
}
