// Placeholder until this unit is built.
#include "har/harmodel.h"
