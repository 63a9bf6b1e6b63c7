#include "frontend/result_step.h"

#include "core/keyboard.h"
#include "core/tables.h"
#include "core/tick_timer.h"
#include "editor/snapshot.h"
#include "frontend/pointer.h"
#include "platform/present.h"
#include "track/palette.h"

int32_t result_keys_held = 0;

bool any_key_held() {
  for (uint8_t k : key_state)
    if (k) return true;
  return false;
}

static void begin_pointer_frame() {
  hotspots_begin(screen_width > 0 ? screen_width : 640, screen_height > 0 ? screen_height : 400);
}

int result_screen_step(int32_t* phase) {
  if (!phase || *phase != 1) return 0;
  if (fade_palette_running()) {
    fade_palette_step();
    present_frame();
  }
  if (fade_palette_running()) return 0;
  frame_ticks.store(0);
  if (g_snapshot_mode) {
    result_keys_held = 0;
    if (!snapshot_done()) present_frame();
    *phase = 2;
    return -1;
  }
  flush_keys();
  result_keys_held = any_key_held() ? -1 : 0;
  begin_pointer_frame();
  pointer_clicked();
  *phase = 2;
  return -1;
}

int result_wait_input() {
  if (result_keys_held) {
    if (!any_key_held()) result_keys_held = 0;
    flush_keys();
    return 0;
  }
  if (!g_snapshot_mode) {
    begin_pointer_frame();
    if (pointer_clicked()) click_as_enter();
  }
  return key_available();
}
