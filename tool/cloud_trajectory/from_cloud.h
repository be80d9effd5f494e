// LAS_Vordix_trajectory from-cloud LIST OUTPUT [-rate HZ] [-window S]
//     [-min-pulses N]
#ifndef VORDIX_FROM_CLOUD_H
#define VORDIX_FROM_CLOUD_H

// args[0] is the list file, args[1] the output, the rest options; count of
// them. Returns the exit status; failures end the process.
int runFromCloud(int count, char** args);

#endif
