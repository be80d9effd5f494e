// LAS_Vordix: estimates, from returns of overlapping passes, how return
// intensity depends on range, and writes range-normalised copies of the LAS
// files. The run is one fixed sequence of steps; any failure ends it.
#include "run/one_process_run.h"

int main(int argc, char** argv) { return runInOneProcess(argc, argv); }
