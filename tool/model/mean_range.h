// The mean range of the paired returns: per file, then over all files.
#ifndef VORDIX_MEAN_RANGE_H
#define VORDIX_MEAN_RANGE_H

// cmpFileMeanRanges, then combineMeanRange.
void cmpMeanRange();
// Fills the meanRange of every entry held here (pairStruct::local) from its
// stored pairs or its RAI file and sets _maxPairsForOneLASFile over them.
// Keeps their pairs in memory for the spread computations when they fit
// comfortably.
void cmpFileMeanRanges();
// Sets _allPairs and _meanRange from every entry's nPairs and meanRange, in
// list order.
void combineMeanRange();

#endif
