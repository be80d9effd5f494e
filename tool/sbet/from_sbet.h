// LAS_Vordix_trajectory from-sbet SBET OUTPUT (-crs CRS | -like FILE.las)
//     [-rate HZ] [-cut LIST]
#ifndef VORDIX_FROM_SBET_H
#define VORDIX_FROM_SBET_H

// args[0] is the SBET, args[1] the output, the rest options; count of them.
// Returns the exit status; failures end the process.
int runFromSbet(int count, char** args);

#endif
