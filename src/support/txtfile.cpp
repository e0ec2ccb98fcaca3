// Placeholder until this unit is built.
#include "support/txtfile.h"
