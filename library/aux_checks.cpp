// Filled in by the library work.
#include "KELDARO_LiDAR.h"
