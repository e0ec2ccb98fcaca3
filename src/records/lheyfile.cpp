// Placeholder until this unit is built.
#include "records/lheyfile.h"
