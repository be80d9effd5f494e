// The normalised output of one LAS file, written to a temporary file beside
// it and renamed into place once complete, so that a failed run never leaves
// a truncated output.
#ifndef VORDIX_ATOMIC_OUTPUT_H
#define VORDIX_ATOMIC_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/sequential_output.h"
#include "base/temp_files.h"
#include "las/las_input.h"
#include "output/laz_output.h"

// The temporary file's name (NAME_NormI.las.partial.XXXXXX) is new: the run
// removes only what it created, never a file of someone else's.
class AtomicOutput {
 public:
  // Creates the temporary file of output name; ends the run when it cannot.
  explicit AtomicOutput(std::string name);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // From here on the bytes appended are those of a LAS that the file holds
  // compressed (LazOutput); call before the first append.
  void compress(LazPlan plan, uint64_t headBytes, uint32_t recordLength);

  // Appends bytes; ends the run when that fails.
  void write(const void* data, size_t bytes) {
    if (!append(data, bytes)) failWrite();
  }
  // Appends bytes; false when that failed (failWrite then ends the run).
  bool append(const void* data, size_t bytes) {
    return laz_ ? laz_->append(data, bytes) : file_.write(data, bytes);
  }
  // Closes the file and names it; ends the run when that fails.
  void commit();
  [[noreturn]] void failWrite();

 private:
  std::string name_;
  FileCreation creating_;  // from before file_ is made until it is named
  SequentialOutput file_;
  std::string temporary_;
  bool committed_ = false;
  std::unique_ptr<LazOutput> laz_;  // a LAZ output, else null
};

// Makes out, the output of input in named name, a LAZ output when its name
// ends in .laz (lazPlanFor); ends the run when in's records cannot be
// compressed.
void compressWhenLaz(const LasInput& in, const std::string& name, const std::string& output,
                     AtomicOutput& out);

// Copies bytes [from, to) of the input name into out unchanged.
void copyVerbatim(LasInput& in, const std::string& name, uint64_t from, uint64_t to,
                  AtomicOutput& out);

#endif
