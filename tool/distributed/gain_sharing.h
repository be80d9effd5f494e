// The gain model (-gains) and the seam figures (-qc) in a distributed run:
// the pairs kept for them gather on rank 0 in list order, rank 0 fits and
// reports as the single process does, and the model reaches every rank for
// the outputs. Gathered in list order, the pairs are the single process's,
// key for key, so the model, the figures and the outputs are its bits.
#ifndef VORDIX_GAIN_SHARING_H
#define VORDIX_GAIN_SHARING_H

namespace distributed {

// With -gains or -qc: every rank's kept pairs, file by file in list order,
// into rank 0's store (the other ranks release theirs); the returns per
// line and class summed. Rank 0 makes room for every pair before any
// moves, so that a lack of memory stops the job cleanly.
void gatherGainPairs();

// With -gains: rank 0's fitted model on every rank.
void shareGainModel();

}  // namespace distributed

#endif
