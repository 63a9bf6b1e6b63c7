// Nuklear as the overlay builds it: fixed-size types, the standard
// allocator, font baking with the built-in font, and command memory zeroed
// before each command is written, so that two frames that build the same GUI
// leave the same bytes in the command buffer (the overlay hashes them).
#pragma once
#define NK_INCLUDE_FIXED_TYPES
#define NK_INCLUDE_DEFAULT_ALLOCATOR
#define NK_INCLUDE_FONT_BAKING
#define NK_INCLUDE_DEFAULT_FONT
#define NK_ZERO_COMMAND_MEMORY
#include "nuklear/nuklear.h"
