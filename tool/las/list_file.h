// The list file of LAS names: counting pass, LAS file table, validation of
// every listed file and the checks on names that would clash.
#ifndef VORDIX_LIST_FILE_H
#define VORDIX_LIST_FILE_H

#include <cstdio>
#include <string>
#include <vector>

// The names the list gives, read once: the words of the list file, of
// standard input when listName is "-", or, when it is a folder, the paths of
// its .las and .laz files (upper case too) sorted by name, leaving out the
// outputs of earlier runs (NAME_NormI.las). Stops the run on a list that
// cannot be read, is empty or names more than 65,535 files; sets _fileCount.
std::vector<std::string> readListedNames(const char* listName);

// Builds the LAS file table _pairInfo from the names.
void init_pairInfo(const std::vector<std::string>& names);

// "tmp_RAI_" + name without its last four characters + ".dat", in the
// folder of -tmp when given.
std::string raiNameFor(const std::string& lasName);
// The name without its last four characters + "_NormI.las", or "_NormI.laz"
// for a LAZ output: of a LAZ input (named .laz), or of any input with -olaz
// (-olas: every output LAS); with -odir, that name's last part in the folder
// of -odir.
std::string normalizedNameFor(const std::string& lasName);

// Validates every listed file; stops the run at the first one the tool cannot
// read for lack of GPS time. LAS 1.3 and 1.4 files are also checked for
// their record length, counts and what follows the points.
void check_las_4_GPSTime(const std::vector<std::string>& names);

// Reads the list's names, builds the LAS file table and validates every
// listed file (the three steps above, in that order).
void readValidatedList(const char* listName);

// Stops the run when a file is listed twice, when a normalised output would
// overwrite a listed input, or when two inputs would have one output
// (unless no output is written).
void checkListedNames();

// Stops the run when a file is listed twice (by the same name or through
// another path to it), as checkListedNames does.
void refuseFilesListedTwice();

#endif
