/*
 * Compiles the VORDIX_VERSION macro into one function that callers share.
 */
#include "base/version.h"

const char* vordixVersion() { return VORDIX_VERSION; }
