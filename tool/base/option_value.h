// Values of options that take a number.
#ifndef VORDIX_OPTION_VALUE_H
#define VORDIX_OPTION_VALUE_H

// The word after option as a number above 0, checked like the numeric
// arguments; ends the run with a message naming the option otherwise.
double positiveOptionValue(const char* option, const char* word);

#endif
