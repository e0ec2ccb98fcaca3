// Tests of memstat on Windows.
#include "support/memstat.h"
