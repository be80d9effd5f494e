// The process-wide run settings and results, under their fixed names; the
// step functions read and write them (run/run_state.h lists the run state).
#ifndef VORDIX_RUN_SETTINGS_H
#define VORDIX_RUN_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record_types.h"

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
// -incidence cos: the gain model's incidence term is cos(angle)^-k instead of
// the angle curve; -knots: the curve's knot spacing in degrees; -robust: the
// fit's weights (0 none, 1 Tukey's biweight, 2 Huber's).
extern bool _gainIncidenceCosine;
extern double _gainKnotSpacing;
extern uint8_t _gainRobustWeights;

// -html: the file that receives the run's QC page (empty when not given).
extern std::string _htmlFileName;
// -tmp: the folder of the temporary files (empty: the working folder).
extern std::string _tempFolder;

// The threads the run's parallel work runs on, the run's own included
// (base/thread_pool.h); LAS_VORDIX_THREADS sets it for tests and measurements.
extern uint32_t _threadCount;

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

// Puts every setting and result back to its value at the start of the
// process (run_state.h resets the whole run).
void resetRunSettings();

#endif
