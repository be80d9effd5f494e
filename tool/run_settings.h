// Process-wide run settings and results shared by the tool's modules, and the
// record types of the trajectory, the LAS file table and the pair files.
#ifndef VORDIX_RUN_SETTINGS_H
#define VORDIX_RUN_SETTINGS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// Command-line thresholds.
extern double _maxPairDist;
extern double _resolution;
extern double _minTimeBWSwaths;
extern double _maxTimeBWSwaths;

// Options: -1 while absent, 0 once given.
extern uint16_t _optionalArgs;
extern int16_t _skipNormalizationFlag;
extern int16_t _truncateIntensityFlag;
// -gains: fit line and class gains and an incidence exponent after the
// exponent search; -e: the range exponent of that model; -qc: the file that
// receives the model and its figures as JSON (empty when not given).
extern bool _fitGainsFlag;
extern double _gainRangeExponent;
extern std::string _qcFileName;

// LAS file table and trajectory.
extern uint16_t _fileCount;
extern std::vector<pairStruct> _pairInfo;
extern uint32_t _refDataRecords;
extern std::vector<refDataStruct> _rd;
extern double _refTimeMin;
extern double _refTimeMax;

// Batch handed to the range and angle computation.
extern double _GPSTimeMin;
extern double _GPSTimeMax;
extern std::vector<uint16_t> _rangeVec;
extern std::vector<float> _angleVec;

// Model results.
extern uint32_t _maxPairsForOneLASFile;
extern double _allPairs;
extern double _meanRange;
extern double _preNormIntensityVar;
extern double _postNormIntensityVar;
extern double _normFactor;

#endif
