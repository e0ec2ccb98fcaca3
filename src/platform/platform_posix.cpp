// Placeholder until this unit is built.
#include "platform/platform.h"
