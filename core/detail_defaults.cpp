/*
 * Turns the measured machine speed into drawing, view and recording settings, after the pending
 * speed count has ended.
 */
#include "core/detail_defaults.h"

#include <SDL3/SDL_log.h>

#include "base/random.h"
#include "base/settings.h"

// Each row applies on top of the rows above it.
void apply_detail_defaults() {
  if (legacy_settings_found) {
    if (draw_ahead) draw_ahead = machine_speed >= 2800 ? 32 : 24;
    return;
  }
  const int32_t d0 = detail_flags;
  const int32_t s = machine_speed;
  // Each mask starts from the d0 snapshot and holds the bits of the masks above it, so the last
  // matching row decides: speed 4400 ends with d0 | 0xC0800.
  if (s <= 8999) detail_flags = d0 | 0x80000;
  if (s <= 4999) detail_flags = d0 | 0xC0000;
  if (s <= 4599) detail_flags = d0 | 0xC0800;
  if (s <= 4299) detail_flags = d0 | 0xC0808;
  if (s <= 3999) draw_ahead = 32;
  if (s <= 3799) allengines = 0;
  if (s <= 3749) detail_flags = d0 | 0xC0828;
  if (s <= 3499) detail_flags = d0 | 0xC0838;
  if (s <= 3249) detail_flags = d0 | 0xC0A38;
  if (s <= 2999) view_size = 48;
  if (s <= 2899) record_replays = 0;
  if (s <= 2799) draw_ahead = 24;
}

void settle_detail_defaults() {
  if (!machine_speed_measure_end()) return;
  apply_detail_defaults();
  SDL_Log("machine speed %d: detail defaults settled", machine_speed);
}
