/*
 * Clears debug switches held in globals, which outlive a test, so one test's clicks don't carry
 * into the next.
 */
#include "tests/gpu/overlay_test_support.h"

#include "core/free_camera.h"
#include "platform/events.h"

void reset_debug_switches() {
  g_disable_mipmaps = g_wireframe = 0;
  g_culling_mode = 0;
  g_pick_textures = g_pick_textures_png = g_render_stats_log = g_surface_debug_labels = g_surface_log = 0;
  g_surface_log_id = -2;
  g_show_net_stats = 0;
  noclip_on = free_look_on = 0;
}
