// A C stream that closes itself.
#ifndef VORDIX_FILE_H
#define VORDIX_FILE_H

#include <cstdio>
#include <memory>

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

#endif
