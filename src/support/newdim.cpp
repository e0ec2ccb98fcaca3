// Placeholder until this unit is built.
#include "support/newdim.h"
