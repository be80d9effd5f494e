// The record types of the trajectory, the LAS file table and the pair files.
#ifndef VORDIX_RECORD_TYPES_H
#define VORDIX_RECORD_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>

// One trajectory record: sensor position and its GPS time.
struct refDataStruct {
  double X;
  double Y;
  double Z;
  double T;
};
static_assert(sizeof(refDataStruct) == 32);

// One entry of the LAS file table.
struct pairStruct {
  std::string LASName;  // as written in the list file
  std::string RAIName;  // "tmp_RAI_" + LASName without its last four characters + ".dat"
  uint32_t nPairs = 0;
  double meanRange = -1.0;
  // This process pairs the file, holds its pairs and writes its output (in
  // a distributed run, another rank may).
  bool local = true;
  // GPS time span of the file's returns, once paired (min > max: no returns).
  double timeMin = 0;
  double timeMax = 0;
};

#pragma pack(push, 1)
// One pair's ranges, off-nadir angles and intensities, as stored in an RAI file.
struct RangeAngleIntensityStruct {
  uint16_t Range1;
  float Angle1;
  uint16_t Intensity1;
  uint16_t Range2;
  float Angle2;
  uint16_t Intensity2;
};
#pragma pack(pop)
static_assert(sizeof(RangeAngleIntensityStruct) == 16);
static_assert(offsetof(RangeAngleIntensityStruct, Angle1) == 2);
static_assert(offsetof(RangeAngleIntensityStruct, Intensity1) == 6);
static_assert(offsetof(RangeAngleIntensityStruct, Range2) == 8);
static_assert(offsetof(RangeAngleIntensityStruct, Angle2) == 10);
static_assert(offsetof(RangeAngleIntensityStruct, Intensity2) == 14);

// Angles are stored in degrees; their cosines are taken of the angle times
// this factor.
constexpr double kDegreesToRadians = 0.01745329252;

#endif
