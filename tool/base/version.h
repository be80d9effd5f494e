// The version of the programs, set once in the project's CMakeLists.txt.
#ifndef VORDIX_VERSION_H
#define VORDIX_VERSION_H

// "MAJOR.MINOR.PATCH".
const char* vordixVersion();

#endif
