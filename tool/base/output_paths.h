// Protection of the files an option names for writing (-qc FILE and the
// like): such a path must never name a file the run reads or writes, a folder
// that cannot take it is found before the long work, and the file appears
// complete or not at all.
#ifndef VORDIX_OUTPUT_PATHS_H
#define VORDIX_OUTPUT_PATHS_H

#include <string>
#include <string_view>
#include <vector>

// The path as the system resolves it: symbolic links, "." and ".." followed.
// A file that does not exist yet keeps its own name after its resolved
// folder; a folder that does not exist leaves the path as given.
std::string resolvedPath(const std::string& path);

// A file of the run and what it is to the user ("the list file", "the
// listed input a.las", "the output a_NormI.las").
struct RunFile {
  std::string path;
  std::string role;
};

// True when a and b name one file: the same file on disk (a hard link
// included) where both exist, else the same resolved path.
bool sameFile(const std::string& a, const std::string& b);

// The entry of files that path names (sameFile), or null.
const RunFile* clashingRunFile(const std::string& path, const std::vector<RunFile>& files);

// Ends the run, naming option, when path is empty or names one of files.
void refuseClashingOutputPath(const std::string& path, const char* option,
                              const std::vector<RunFile>& files);

// Why a new file cannot be written at path: its folder does not exist, is no
// folder or may not be written, or path is a folder; the empty string when
// nothing stands in the way. With foldersCreated, missing folders are
// created by the writer, and the deepest folder that exists is checked.
std::string whyNotWritable(const std::string& path, bool foldersCreated = false);

// The errno with which creating path (with foldersCreated, and its missing
// folders) would fail, as far as the folders tell, creating nothing: ENOTDIR
// where a folder is a file, EISDIR where path is a folder, that of stat or
// access on the deepest folder that exists; 0 when nothing stands in the way.
int creationError(const std::string& path, bool foldersCreated = false);

// Writes bytes to a new file beside path (named path + pattern, whose
// XXXXXX mkstemp makes unique) and renames it into place, so that path holds
// the old content or the new one, never a part. Returns 0, or the errno value
// of the step that failed (nothing is then left behind).
int writeFileReplacing(const std::string& path, std::string_view bytes,
                       const char* pattern = ".XXXXXX");

#endif
