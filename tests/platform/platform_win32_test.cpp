// Tests of the Windows platform layer.
#include "platform/platform.h"
