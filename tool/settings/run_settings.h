// The process-wide run settings and results, under their fixed names; the
// step functions read and write them (run/run_state.h lists the run state).
#ifndef VORDIX_RUN_SETTINGS_H
#define VORDIX_RUN_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "settings/record_types.h"

// ---- The specified settings and results, as the original command line and
// run define them. ----

// Command-line thresholds: the positional values MAXDIST, RADIUS, MINTIME
// and MAXTIME (LIST and TRAJECTORY stay words of the command line).
extern double _maxPairDist;
extern double _resolution;
extern double _minTimeBWSwaths;
extern double _maxTimeBWSwaths;

// Options: the count of option words and values (the count check needs it),
// and -n and -tr: -1 while absent, 0 once given.
extern uint16_t _optionalArgs;
extern int16_t _skipNormalizationFlag;
extern int16_t _truncateIntensityFlag;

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

// ---- Settings this system adds beside the specified ones: the options
// after -n and -tr (settings/vordix_options.cpp lists them) and the run's
// resources. ----

// -gains: fit line and class gains and an incidence exponent after the
// exponent search; -e: the range exponent of that model; -incidence cos: the
// gain model's incidence term is cos(angle)^-k instead of the angle curve;
// -knots: the curve's knot spacing in degrees; -robust: the fit's weights
// (0 none, 1 Tukey's biweight, 2 Huber's).
extern bool _fitGainsFlag;
extern double _gainRangeExponent;
extern bool _gainIncidenceCosine;
extern double _gainKnotSpacing;
extern uint8_t _gainRobustWeights;

// -qc: the file that receives the model and its figures as JSON; -html: the
// file that receives the run's QC page (each empty when not given).
extern std::string _qcFileName;
extern std::string _htmlFileName;

// -olas / -olaz: the form of the normalised outputs, LAS or LAZ, whatever the
// form of their inputs; by default each output takes its input's form.
enum class OutputForm : uint8_t { kAsInput, kLas, kLaz };
extern OutputForm _outputForm;

// -across: the listed files are parts of one survey, and returns of different
// files pair as if the files were one.
extern bool _pairAcrossFiles;

// The run's resources. -tmp: the folder of the temporary files (empty: the
// working folder).
extern std::string _tempFolder;
// The linear unit every listed file declares ("metre", "US survey foot"),
// empty where they do not all declare one and the same.
extern std::string _coordinateUnit;
// -odir: the folder of the normalised outputs (empty: beside each input).
extern std::string _outputFolder;
// -q: no progress lines on standard output.
extern bool _quietFlag;

// The threads the run's parallel work runs on, the run's own included
// (base/thread_pool.h): -threads; 0 until the run starts its threads, which
// then takes LAS_VORDIX_THREADS (for tests and measurements) or else the
// CPUs the process may use (base/cpu_count.h, defaultThreads).
extern uint32_t _threadCount;

// Puts every setting and result back to its value at the start of the
// process (run_state.h resets the whole run).
void resetRunSettings();

#endif
