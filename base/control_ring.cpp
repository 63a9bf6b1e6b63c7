/*
 * Defines the ring and its two indices, both starting at frame 0.
 */
#include "base/control_ring.h"

tControlWord control_ring[CONTROL_RING_FRAMES][16];
int32_t ring_write = 0, ring_read = 0;
