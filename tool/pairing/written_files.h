// The temporary files this run wrote, by device and inode: a file read back
// must be the one the run wrote, never one that another process put in its
// place under the same name.
#ifndef VORDIX_WRITTEN_FILES_H
#define VORDIX_WRITTEN_FILES_H

#include <cstdio>
#include <string>

// Remembers the file open as fd as the run's file path.
void rememberWrittenFile(const std::string& path, int fd);

// True when the open file f is the file the run wrote as path.
bool isWrittenFile(const std::string& path, std::FILE* f);

// Forgets every file remembered.
void forgetWrittenFiles();

#endif
