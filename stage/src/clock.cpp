// The virtual clock is header-only (clock.h); this unit exists so that every header of the platform
// layer has its implementation file.
#include "stage/clock.h"
