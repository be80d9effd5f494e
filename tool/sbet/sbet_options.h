// Options of LAS_Vordix_trajectory from-sbet, one table row each.
#ifndef VORDIX_SBET_OPTIONS_H
#define VORDIX_SBET_OPTIONS_H

#include <span>
#include <string>

#include "base/option_table.h"

struct SbetOptions {
  std::string sbet, output;
  const char* crs = nullptr;
  const char* like = nullptr;
  double rate = 0;            // 0: every record
  const char* cut = nullptr;  // list file whose returns' span the output covers
  // The time scale of the output: the one of the LAS files (-cut, -like)
  // unless forced; the GPS week of the SBET's week seconds, -1 to infer it.
  enum class Time { kAsTheLasFiles, kWeek, kAdjusted } time = Time::kAsTheLasFiles;
  int week = -1;
};

std::span<const ValueOptionRow<SbetOptions>> sbetOptionTable();

// args[0] is the SBET, args[1] the output, the rest options; count of them.
// Ends the run on a word it cannot take.
SbetOptions parseSbetOptions(int count, char** args);

#endif
