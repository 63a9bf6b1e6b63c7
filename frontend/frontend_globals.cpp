#include "frontend/frontend_globals.h"

#include <cstring>

#include "base/buffers.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/race_state.h"
#include "base/settings.h"
#include "frontend/chat.h"
#include "frontend/configure_screen.h"
#include "platform/platform.h"
#include "track/frontend_renderer.h"
#include "track/track_catalogue.h"

int32_t menu_fade_started = 0;
int32_t menu_return = 0;
int32_t car_preview_refresh = 0;
int32_t preview_car = -1;
int32_t track_unlocks = 0;
int32_t race_ready = 0;
int32_t lobby_track_confirmed = 0;
int32_t net_rejoin_requested = 0;
int32_t menu_half_textures = 0;
int32_t menu_music_continues = 0;

// Menu selections and the championship values that the save slots keep.
static int32_t frontend_selection[3];
static int32_t champ_racers_value = -1;

void reset_frontend_selections() {
  frontend_selection[0] = frontend_selection[1] = frontend_selection[2] = 0;
  champ_racers_value = -1;
  std::memset(champ_car_flags, 0, 8);
}

void settle_game_type() {
  if (pending_game_type) {
    game_type = pending_game_type - 1;
    pending_game_type = 0;
  }
  if (game_type == 0 && racers == 1) racers = 16;
  if (game_type == 1) {
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    champ_round = (track_number - 1) & 7;
  } else {
    net_champ_id = 0;
  }
}

// The player is typing: a name or a taunt on the configure screen, a chat
// message, a replay's name in the replay panel's lists.
bool typing_text() {
  return cfg_text_edit || (chat_is_open() && chat_page == 2) ||
         (replay_mode == 2 && replay_panel_state >= 1 && replay_panel_state <= 4);
}
