#include "run_settings.h"
