// The normalised output of one LAS file, written to a temporary file beside
// it and renamed into place once complete, so that a failed run never leaves
// a truncated output.
#ifndef VORDIX_ATOMIC_OUTPUT_H
#define VORDIX_ATOMIC_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/sequential_output.h"
#include "base/temp_files.h"
#include "las/las_input.h"

// The temporary file's name (NAME_NormI.las.partial.XXXXXX) is new: the run
// removes only what it created, never a file of someone else's.
class AtomicOutput {
 public:
  // Creates the temporary file of output name; ends the run when it cannot.
  explicit AtomicOutput(std::string name);
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Appends bytes; ends the run when that fails.
  void write(const void* data, size_t bytes) {
    if (!append(data, bytes)) failWrite();
  }
  // Appends bytes; false when that failed (failWrite then ends the run).
  bool append(const void* data, size_t bytes) { return file_.write(data, bytes); }
  // Closes the file and names it; ends the run when that fails.
  void commit();
  [[noreturn]] void failWrite();

 private:
  std::string name_;
  FileCreation creating_;  // from before file_ is made until it is named
  SequentialOutput file_;
  std::string temporary_;
  bool committed_ = false;
};

// Copies bytes [from, to) of the input name into out unchanged.
void copyVerbatim(LasInput& in, const std::string& name, uint64_t from, uint64_t to,
                  AtomicOutput& out);

#endif
