// The steps of a run, in the order the run plan takes them (run_plan.h):
// in one process, or on several, each pairing and writing the files it
// holds (pairStruct::local) and folding sums in list order
// (list_order_fold.h).
// Any step that fails prints its message and ends the process with status -1.
#ifndef VORDIX_RUN_STEPS_H
#define VORDIX_RUN_STEPS_H

#include <ctime>
#include <optional>
#include <vector>

#include "base/output_paths.h"

// Guards the console, answers --help and --version, finds the options and
// checks the number of arguments; prints the banner, and the usage when the
// count is wrong. The exit status when the run is to stop there (0 after
// --help or --version, -1 after a wrong call), nothing when it goes on.
// shows: this process shows the run's console (with -q, through the filter
// of progress lines); the others' text reaches it unfiltered, and it
// filters the whole in the order it shows it.
std::optional<int> startRun(int argc, char** argv, bool shows);

// Checks the four numeric arguments and stores them.
void checkArguments(char** argv);

// Reads the list file into the LAS file table and makes every check that
// comes before pairing: validation of each listed file, names listed twice,
// outputs that would overwrite inputs.
void readFileList(const char* listName);

// Loads the trajectory into _rd and prints its summary.
void loadTrajectory(const char* trajectoryName);

// The files the run reads or writes, each with what it is to the user: the
// list, the trajectory, and per listed file the input, its temporary files
// and (unless -n) its output. The table must be read.
std::vector<RunFile> filesOfRun(const char* listName, const char* trajectoryName);

// A stop by a signal removes every temporary name of the run, whichever
// process (rank) made the file, and the folders of their naming it empties.
// The table must be read; checkOutputPaths calls it.
void keepTemporaryNamesForStops();

// Before the pairing: refuses a -qc path that is empty, names a file the run
// reads or writes, or lies in a folder that cannot take it; warns about
// temporary and output files whose folders cannot be written (the run stops
// there later, as specified).
void checkOutputPaths(const char* listName, const char* trajectoryName);

// Before the pairing, where every pair would be left out: no return of any
// listed file lies within the trajectory's time span. Stops the run as the
// first file without pairs would stop it after the pairing.
void checkTrajectoryCoverage();

// Before the pairing: stops the run when a file system the outputs and the
// return-value files go to has less space free than they are certain to
// take (the RAI files, whose size the pairing tells, not counted).
void checkFreeSpace();

// Before the pairing: reads the coordinate system and unit every listed
// file declares; warns, naming the files, when they differ, and keeps the
// one unit they share for the -qc record.
void checkCoordinateUnits();

// Then each listed file is paired: pairDataToFile (pair_data.h); then
// the mean range: cmpFileMeanRanges and combineMeanRange (mean_range.h).

// Spread before normalisation and exponent search (batched or not, the same
// bits); then the pairs are released.
void computeSpreads(bool batched);

// With -gains or -qc, after the model: the gain model fitted to the pairs
// kept for it (-gains) and the seam figures.
void computeGainModel();

// Removes the RAI files and prints the summary report. Then, once for the
// run, warnAboutModel (model_warnings.h) warns about a model that rests on
// weak ground.
void reportModel();
// After it: the gain model's section (-gains) and the JSON file (-qc); then
// the pairs kept for the gain model are released.
void reportGainModel();
// In a process that does not print the report: the same clean-up.
void reportElsewhere();

// True unless -n: the run writes normalised outputs, with
// beginNormalization, normalizeFile of each file and endNormalization
// (normalize_writer.h).
bool writesOutputs();

// With -odir, creates the folder of the outputs where it is missing (and
// the folders leading to it); a failed run removes them again, empty.
void makeOutputFolder();

// The process's CPU time since start, in seconds.
double cpuSecondsSince(std::clock_t start);

// Prints the elapsed CPU time (cpuSeconds: of every process of the run) and
// returns the exit status: -1 when the report did not reach standard
// output, else 0.
int finishRun(double cpuSeconds);

#endif
