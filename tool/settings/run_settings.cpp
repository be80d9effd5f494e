/*
 * Holds the process-wide settings and results as plain globals and puts them back to their start
 * values. The option table and the argument checks write the settings, and other steps read them
 * directly. resetRunSettings repeats the initial values by hand, so a changed default or a new
 * variable has to be entered in both places, or a second run in the same process would start from
 * different values than the first.
 */
#include "settings/run_settings.h"

#include "base/thread_pool.h"

// The specified settings and results.
double _maxPairDist = 0;
double _resolution = 0;
double _minTimeBWSwaths = 0;
double _maxTimeBWSwaths = 0;

uint16_t _optionalArgs = 0;
// -1 means not given and 0 means given, so code compares with 0; a plain truth test would read the
// flag the wrong way round.
int16_t _skipNormalizationFlag = -1;
int16_t _truncateIntensityFlag = -1;

uint16_t _fileCount = 0;
std::vector<pairStruct> _pairInfo;
uint32_t _refDataRecords = 0;
std::vector<refDataStruct> _rd;
// The span starts inverted, minimum above maximum, and so stands for no times yet.
double _refTimeMin = 99999999.99;
double _refTimeMax = -99999999.99;

double _GPSTimeMin = 0;
double _GPSTimeMax = 0;
std::vector<uint16_t> _rangeVec;
std::vector<float> _angleVec;

uint32_t _maxPairsForOneLASFile = 0;
double _allPairs = 0;
double _meanRange = 0;
double _preNormIntensityVar = 0;
double _postNormIntensityVar = 0;
double _normFactor = 0;

// The settings this system adds.
bool _fitGainsFlag = false;
double _gainRangeExponent = 2.0;
bool _gainIncidenceCosine = false;
double _gainKnotSpacing = 5.0;
// An index into the weight names of -robust: 1 is tukey.
uint8_t _gainRobustWeights = 1;
OutputForm _outputForm = OutputForm::kAsInput;

std::string _qcFileName;
std::string _htmlFileName;

bool _pairAcrossFiles = false;

std::string _tempFolder;
std::string _outputFolder;
std::string _coordinateUnit;
bool _quietFlag = false;

// The run's threads.
uint32_t _threadCount = 0;

void resetRunSettings() {
  _maxPairDist = _resolution = _minTimeBWSwaths = _maxTimeBWSwaths = 0;
  _optionalArgs = 0;
  _skipNormalizationFlag = _truncateIntensityFlag = -1;
  _fileCount = 0;
  _pairInfo.clear();
  _refDataRecords = 0;
  _rd.clear();
  _refTimeMin = 99999999.99;
  _refTimeMax = -99999999.99;
  _GPSTimeMin = _GPSTimeMax = 0;
  _rangeVec.clear();
  _angleVec.clear();
  _maxPairsForOneLASFile = 0;
  _allPairs = _meanRange = _preNormIntensityVar = _postNormIntensityVar = _normFactor = 0;

  _fitGainsFlag = false;
  _gainRangeExponent = 2.0;
  _gainIncidenceCosine = false;
  _gainKnotSpacing = 5.0;
  _gainRobustWeights = 1;
  _outputForm = OutputForm::kAsInput;
  _qcFileName.clear();
  _htmlFileName.clear();
  _pairAcrossFiles = false;
  _tempFolder.clear();
  _outputFolder.clear();
  _coordinateUnit.clear();
  _quietFlag = false;

  _threadCount = 0;
}
