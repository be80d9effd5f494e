// Sums over all files in list order across the ranks: the holder of file
// k continues the sums it receives from the holder of file k - 1 and hands
// them to the holder of file k + 1; the holder of the last file gives the
// result to every rank. A failure travels along with the sums.
#ifndef VORDIX_CHAIN_FOLD_H
#define VORDIX_CHAIN_FOLD_H

#include <cstddef>

#include "model/list_order_fold.h"

namespace distributed {

class ChainFold {
 public:
  // The list-order fold of up to four sums (list_order_fold.h); a failure
  // on any rank stops the job.
  void operator()(int count, double* sums, const FileFold& fold);

  // From the exit handler: folding the current file failed. False when no
  // fold is under way.
  bool abandon();

 private:
  static constexpr int kWidth = 5;  // up to four sums and the failure

  void passOn(size_t file);
  void receiveFor(size_t file);
  void runFrom(size_t first, const FileFold* fold);
  void finishEvaluation();

  int count_ = 0;
  double* sums_ = nullptr;
  bool failed_ = false;
  bool active_ = false;
  size_t at_ = 0;
};

}  // namespace distributed

#endif
