/* The one translation unit that holds Nuklear's implementation, built with
   the overlay's configuration. */
#define NK_IMPLEMENTATION
#include "gpu/nuklear_config.h"
