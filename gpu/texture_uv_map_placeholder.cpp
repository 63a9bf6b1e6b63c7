#include "gpu/debug_overlay.h"

// The surface log's texture UV map belongs to the scene renderer's
// diagnostics, which are not built yet: the surface log switch of the
// overlay has nothing to log until they are.
void texture_uv_map(int, int) {}
void texture_uv_map_reset() {}
