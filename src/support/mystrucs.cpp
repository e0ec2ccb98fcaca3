// Placeholder until this unit is built.
#include "support/mystrucs.h"
