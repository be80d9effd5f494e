// The list file of LAS names: counting pass, LAS file table, validation of
// every listed file and the checks on names that would clash.
#ifndef VORDIX_LIST_FILE_H
#define VORDIX_LIST_FILE_H

#include <cstdio>
#include <string>

// Counts the words of the list file into _fileCount; stops the run on an
// empty list or one of more than 65,535 names.
void countListedFiles(std::FILE* f, const char* listName);

// Builds the LAS file table _pairInfo from the first _fileCount words of f.
void init_pairInfo(std::FILE* f);

// "tmp_RAI_" + name without its last four characters + ".dat", in the
// folder of -tmp when given.
std::string raiNameFor(const std::string& lasName);
// The name without its last four characters + "_NormI.las".
std::string normalizedNameFor(const std::string& lasName);

// Validates every listed file; stops the run at the first one the tool cannot
// read for lack of GPS time. LAS 1.3 and 1.4 files are also checked for
// their record length, counts and what follows the points. Returns with f
// rewound.
void check_las_4_GPSTime(std::FILE* f);

// Opens the list file, counts its names, builds the LAS file table and
// validates every listed file (the three steps above, in that order).
void readValidatedList(const char* listName);

// Stops the run when a file is listed twice, or when a normalised output
// would overwrite a listed input (unless no output is written).
void checkListedNames();

// Stops the run when a file is listed twice (by the same name or through
// another path to it), as checkListedNames does.
void refuseFilesListedTwice();

#endif
