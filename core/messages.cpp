/*
 * Steps each view's message through its zoom by the slot's state: 0 shrinks towards scale 64, a
 * positive count holds, -1 grows back to 32768, and -2 rests. It also points the team view at the
 * watched car's partner.
 */
#include "core/messages.h"

#include <SDL3/SDL_timer.h>

#include "base/game_time.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/race.h"
#include "core/race_frame.h"
#include "core/track_consumers.h"
#include "track/hud_fonts.h"
#include "track/race_messages.h"

// The closing race's finish effect zooms twice as fast and holds half as long.
static constexpr float GROW = 1.3f, SHRINK = 0.769230769f;

void reset_message_slots() {
  message_slots[0].iState = -2;
  message_slots[1].iState = -1;
  set_message_scale(0, 32768.0f);
  set_message_scale(1, 32768.0f);
}

void animate_messages(int view) {
  if (view < 0 || view > 1) return;
  if (finish_stage >= 16) --finish_effect_time;
  tMessageSlot& m = message_slots[view];
  const bool fast = finish_stage != 0;
  if (m.iState > 0) {
    --m.iState;
    if (m.iState == 0 && m.fTargetScale != 64.0f) return;  // not held at full size: shrink again
    if (m.iState == 0) m.iState = -1;
  } else if (m.iState == 0) {
    // Halving from 32768 reaches exactly 64 after nine ticks, which is not below 64, so the tenth
    // starts the hold; SHRINK needs 24 ticks.
    const float scale = m.fTargetScale * (fast ? 0.5f : SHRINK);
    if (scale < 64.0f) {
      set_message_scale(view, 64.0f);
      m.iState = fast ? 36 : 72;
    } else {
      set_message_scale(view, scale);
    }
  } else if (m.iState == -1) {
    const float scale = m.fTargetScale * (fast ? 2.0f : GROW);
    if (scale > 32768.0f) {
      set_message_scale(view, 32768.0f);
      m.iState = -2;
      m.iSecondLine = 0;
    } else {
      set_message_scale(view, scale);
    }
  }
}

void camera_init_team_view() {
  const int32_t car = watched_car[0];
  if (car < 0 || car > 15) return;
  // Flipping the lowest bit gives the partner slot, which is passed complemented: car 4 gives 5,
  // passed as -6.
  camera_init_view(~(car ^ 1), 0);
}

void refresh_team_view(int32_t car) {
  if (watched_car[0] >= 0 && car == (watched_car[0] ^ 1)) camera_init_team_view();
}
