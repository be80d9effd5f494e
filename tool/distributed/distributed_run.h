// The run's steps spread over the ranks of an MPI job. Every rank takes the
// same steps in the same order; rank 0 alone prints, and the other ranks'
// per-file console text and warnings reach it and are printed in list order. Each rank
// pairs and writes the files it holds (pairStruct::local); sums over all
// files are folded in list order, passing from rank to rank, so every figure
// is the single-process one, bit for bit.
//
// A failure on any rank (a step that ends its process through fail()) stops
// every rank: rank 0 prints the message once, every rank removes its RAI
// files, its outputs and its incomplete files, and every process ends with
// status -1.
#ifndef VORDIX_DISTRIBUTED_RUN_H
#define VORDIX_DISTRIBUTED_RUN_H

#include <cstdint>
#include <functional>

namespace distributed {

// Starts MPI. Ranks other than 0 keep their console text and warnings in
// memory from here on.
void start(int* argc, char*** argv);
bool onRankZero();

// Rank 0 takes the step alone; the others wait for its outcome.
void rankZeroStep(const std::function<void()>& step);

// Every rank takes the step; a failure on any of them stops all. Only rank
// 0's console text and warnings are shown.
void everyRankStep(const std::function<void()>& step);

// Every rank runs task on each file it holds, in list order. Rank 0 prints
// each file's console text and warnings in list order, with a progress line naming what
// has happened to how many files ("paired", "written"). Should the job stop
// later, undo is called for every file whose task completed.
void forEachHeldFile(const char* done, const std::function<void(uint16_t)>& task,
                     const std::function<void(uint16_t)>& undo = {});

// Sums over the files fold in list order across the ranks from here on.
void foldAcrossRanks();

// The sum of value over the ranks, on every rank, added in rank order.
double sumOverRanks(double value);

// Ends MPI and returns status.
int finish(int status);

}  // namespace distributed

#endif
