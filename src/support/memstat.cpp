// Placeholder until this unit is built.
#include "support/memstat.h"
