// Sums over the pairs of every listed file, folded in list order. Each sum is
// one running sum from the first pair of the first file to the last pair of
// the last file, so its bits do not depend on who adds which file: a driver
// may hand the running sums from the holder of file k to the holder of file
// k + 1 (another rank of a distributed run) without changing the result.
#ifndef VORDIX_LIST_ORDER_FOLD_H
#define VORDIX_LIST_ORDER_FOLD_H

#include <cstdint>
#include <functional>

// Adds the terms of one file's pairs, in RAI order, to sums.
using FileFold = std::function<void(uint16_t file, double* sums)>;

// Runs fold over every listed file in list order, continuing the count sums
// in sums (which the caller sets to 0 first).
using ListOrderFold = std::function<void(int count, double* sums, const FileFold& fold)>;

// Folds with the fold installed: by default every file, here.
void foldInListOrder(int count, double* sums, const FileFold& fold);

// Installs who folds the sums; an empty function restores the default.
void setListOrderFold(ListOrderFold fold);

#endif
