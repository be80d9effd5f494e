/*
 * Reads an SBET in chunks and keeps only the time and position of each record. readSbet works out
 * the number of records from the file size, reads exactly that many and passes each one to
 * sbetRecordProblem with its number and the time before it. The first problem ends the run, so a
 * caller gets at least two records, in strictly increasing time.
 */
#include "sbet/sbet_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "base/console.h"
#include "base/file.h"

// The bytes are read straight into SbetRecord without swapping, so a big-endian build would
// misread every value.
static_assert(std::endian::native == std::endian::little, "SBET records are little-endian");

namespace {
// The order must match the doubles of SbetRecord: the index of a bad field picks its name here.
constexpr const char* kFieldNames[17] = {
    "GPS time",       "latitude",       "longitude",      "height",         "velocity x",
    "velocity y",     "velocity z",     "roll",           "pitch",          "heading",
    "wander angle",   "acceleration x", "acceleration y", "acceleration z", "angular rate x",
    "angular rate y", "angular rate z"};

// 65536 records of 136 bytes make a buffer of about 8.9 MB, whatever the size of the file.
constexpr size_t kChunkRecords = 1 << 16;
}  // namespace

std::string sbetRecordProblem(const SbetRecord& r, uint64_t index, double previousTime) {
  double fields[17];
  std::memcpy(fields, &r, sizeof fields);
  char text[256];
  // This test comes first because a NaN compares false and would slip through the range tests on
  // latitude and longitude below.
  for (int k = 0; k < 17; ++k) {
    if (!std::isfinite(fields[k])) {
      std::snprintf(text, sizeof text, "record %llu holds a %s that is not a finite number",
                    static_cast<unsigned long long>(index), kFieldNames[k]);
      return text;
    }
  }
  // The first record has no predecessor. Equal times are refused too, not just falling ones.
  if (index > 1 && !(r.time > previousTime)) {
    std::snprintf(text, sizeof text,
                  "record %llu has GPS time %.6f, not after the %.6f of the record before: times "
                  "must increase",
                  static_cast<unsigned long long>(index), r.time, previousTime);
    return text;
  }
  if (std::abs(r.latitude) > std::numbers::pi / 2) {
    std::snprintf(text, sizeof text,
                  "record %llu has latitude %.9f, outside -pi/2 to pi/2 radians (is it in "
                  "degrees?)",
                  static_cast<unsigned long long>(index), r.latitude);
    return text;
  }
  // The wide limit admits both usual conventions, -pi to pi and 0 to 2 pi.
  if (std::abs(r.longitude) > 2 * std::numbers::pi) {
    std::snprintf(text, sizeof text,
                  "record %llu has longitude %.9f, outside -2 pi to 2 pi radians (is it in "
                  "degrees?)",
                  static_cast<unsigned long long>(index), r.longitude);
    return text;
  }
  return {};
}

std::vector<SbetPosition> readSbet(const std::string& name) {
  File f(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!f) fail("\nCannot open SBET file %s\n", name.c_str());
  struct stat st {};
  // The record count is derived from st_size, which tells the length of the data only for a
  // regular file, not for a pipe.
  if (::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail("\nSBET file %s is not a regular file\n", name.c_str());
  }
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size % sizeof(SbetRecord) != 0) {
    fail("\nSBET file %s is %llu bytes long, not a whole number of 136-byte records\n",
         name.c_str(), static_cast<unsigned long long>(size));
  }
  const uint64_t count = size / sizeof(SbetRecord);
  // An empty file passes the remainder test above with 0 records and is stopped here.
  if (count < 2) {
    fail("\nSBET file %s holds %llu records; a trajectory needs at least two\n", name.c_str(),
         static_cast<unsigned long long>(count));
  }
  std::vector<SbetPosition> out;
  out.reserve(count);
  std::vector<SbetRecord> chunk(kChunkRecords);
  double previous = 0.0;
  while (out.size() < count) {
    // The last chunk is cut to what remains: 100000 records are read as 65536 and then 34464.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkRecords, count - out.size()));
    if (std::fread(chunk.data(), sizeof(SbetRecord), want, f.get()) != want) {
      fail("\nFailed to read SBET file %s\n", name.c_str());
    }
    for (size_t k = 0; k < want; ++k) {
      const SbetRecord& r = chunk[k];
      // out grows by one per accepted record across all chunks, so its size plus one is the
      // record's number in the file, counted from 1.
      const std::string problem = sbetRecordProblem(r, out.size() + 1, previous);
      if (!problem.empty()) fail("\nSBET file %s: %s\n", name.c_str(), problem.c_str());
      out.push_back({r.time, r.latitude, r.longitude, r.height});
      previous = r.time;
    }
  }
  return out;
}
