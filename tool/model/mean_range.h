// The mean range of the paired returns: per file, then over all files.
#ifndef VORDIX_MEAN_RANGE_H
#define VORDIX_MEAN_RANGE_H

// cmpFileMeanRanges, then combineMeanRange. An entry point of the tool's
// fixed interface, kept with its name and signature: the run no longer calls
// it, since it takes the two steps apart (the files' figures are shared
// between the processes in between, run_plan.cpp).
// tests/unit/tool/run/fixed_entry_points_test.cpp checks that both give the
// same mean ranges, bit for bit.
void cmpMeanRange();
// Fills the meanRange of every entry held here (pairStruct::local) from the
// run's pair store and sets _maxPairsForOneLASFile over them. Where the
// store does not hold them all (their pairs were not made by this process),
// the store is made from their RAI files, once, for every later reader.
void cmpFileMeanRanges();
// Sets _allPairs and _meanRange from every entry's nPairs and meanRange, in
// list order.
void combineMeanRange();

#endif
