// What the normalised writer needs of every return, kept from the pairing:
// the pairing computes range, angle and cosine of every return anyway, and
// writes them, in file order, to a temporary file beside the RAI file. The
// writer reads them back instead of walking the trajectory again, so its
// work per return is a read, a multiplication and a write; every value is the
// same double the writer would compute.
#ifndef VORDIX_RETURN_VALUES_H
#define VORDIX_RETURN_VALUES_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "settings/run_settings.h"
#include "trajectory/range_angle.h"

#pragma pack(push, 1)
// One return as the writer takes it, in the bytes of the file: a placed
// return holds its 16-bit range and the cosine of its angle (cos(angle *
// 0.01745329252)); a return whose range cannot be stored holds that range
// + 0.5, for the message; a return outside the trajectory holds nothing.
class ReturnValues {
 public:
  ReturnValues() = default;  // outside the trajectory
  // A placed return's range and angle in degrees.
  static ReturnValues placed(uint16_t range, float angle) {
    return {range, kPlaced, std::cos(angle * kDegreesToRadians)};
  }
  static ReturnValues outsideTrajectory() { return {0, kOutsideTrajectory, 0}; }
  static ReturnValues rangeUnstorable(double rounded) { return {0, kRangeUnstorable, rounded}; }

  Placement placement() const { return static_cast<Placement>(placement_); }
  // Of a placed return.
  uint16_t range() const { return range_; }
  double cosine() const { return value_; }
  // Of a return whose range cannot be stored: the range + 0.5.
  double roundedRange() const { return value_; }

  // The layout of the file: the range at 0, the placement at 2, the value at 3.
  static constexpr bool hasFileLayout() {
    return offsetof(ReturnValues, range_) == 0 && offsetof(ReturnValues, placement_) == 2 &&
           offsetof(ReturnValues, value_) == 3;
  }

 private:
  ReturnValues(uint16_t range, Placement placement, double value)
      : range_(range), placement_(placement), value_(value) {}
  uint16_t range_ = 0;
  uint8_t placement_ = kOutsideTrajectory;
  double value_ = 0;
};
#pragma pack(pop)
static_assert(sizeof(ReturnValues) == 11 && ReturnValues::hasFileLayout());
static_assert(std::is_standard_layout_v<ReturnValues> &&
              std::is_trivially_copyable_v<ReturnValues>);

// The file of entry's return values: its RAI file's name with "tmp_RET_" in
// place of "tmp_RAI_".
std::string returnValuesName(const pairStruct& entry);

// Forgets which return-value files this run wrote completely.
void forgetCompleteReturnValues();

// Writes the return values of one LAS file in file order. The file counts as
// incomplete (removed however the run ends) until the writer has used it.
class ReturnValuesOutput {
 public:
  // Creates the file; false from open() when it cannot be created.
  explicit ReturnValuesOutput(std::string name);
  bool open() const { return file_ != nullptr; }
  // Appends n values; ends the run when the write fails.
  void append(const ReturnValues* values, size_t n);
  // Completes the file; ends the run when that fails.
  void close();

 private:
  std::string name_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

// Reads the return values of one LAS file back, chunk by chunk, and removes
// the file once read. available() is false when there is no complete file
// of count values (the writer then computes the values itself).
class ReturnValuesInput {
 public:
  ReturnValuesInput(std::string name, uint32_t count);
  ~ReturnValuesInput();
  ReturnValuesInput(const ReturnValuesInput&) = delete;
  ReturnValuesInput& operator=(const ReturnValuesInput&) = delete;
  bool available() const { return file_ != nullptr; }
  // The next n values into buffer; ends the run on a short read.
  void read(size_t n, std::vector<ReturnValues>& buffer);

 private:
  std::string name_;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_;
};

#endif
