// Reading a binary SBET: records of 17 little-endian doubles (GPS time,
// latitude, longitude, ellipsoidal height, velocities, roll, pitch, heading,
// wander angle, accelerations, angular rates), every one checked.
#ifndef VORDIX_SBET_FILE_H
#define VORDIX_SBET_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct SbetRecord {
  double time;       // GPS time, seconds
  double latitude;   // radians, WGS 84
  double longitude;  // radians, WGS 84
  double height;     // ellipsoidal height, metres
  double velocity[3];
  double roll, pitch, heading, wander;
  double acceleration[3];
  double angularRate[3];
};
#pragma pack(pop)
static_assert(sizeof(SbetRecord) == 136);
static_assert(offsetof(SbetRecord, height) == 24);

// The position of a record as the trajectory needs it.
struct SbetPosition {
  double time, latitude, longitude, height;
};

// Why a record cannot be taken, or an empty string. index counts from 1;
// previousTime is the time of the record before (ignored for the first).
std::string sbetRecordProblem(const SbetRecord& r, uint64_t index, double previousTime);

// Reads every record of the SBET file name. Ends the run with a message when
// the file cannot be read, its length is not a whole number of records, it
// holds fewer than two, or a record has a value that is not finite, a time
// that does not increase, a latitude outside -pi/2 to pi/2 or a longitude
// outside -2 pi to 2 pi.
std::vector<SbetPosition> readSbet(const std::string& name);

#endif
