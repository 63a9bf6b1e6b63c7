// The front end's own values, shared by the menu screens (the settings the
// race reads too are base/settings.h's), the front-end pictures, and the
// set-up of the game type.
#pragma once
#include <cstdint>

#include "base/settings.h"  // NAME_SIZE

// Shared by the menu screens.
extern int32_t menu_fade_started;   // 0: the screen starts its fade-in at its next frame
extern int32_t menu_return;         // 1 when a sub-menu handed back to the main menu
extern int32_t car_preview_refresh; // nonzero asks the main menu to reload its car preview
extern int32_t preview_car;         // the main menu's car design for player 1, -1 = none
extern int32_t track_unlocks;       // bit 0: tracks 9..16, bit 1: bonus tracks 17..24
extern int32_t race_ready;          // nonzero once the local side confirmed the start
extern int32_t lobby_track_confirmed;
extern int32_t net_rejoin_requested;
extern int32_t menu_half_textures;  // the configure screen's working copy of half_textures
extern int32_t menu_music_continues;  // -1: the main menu's set-up leaves the playing music on


// The menus' selection values and the championship values kept beside them.
void reset_frontend_selections();
// Takes the requested game type (pending_game_type) if there is one, then
// fits the set-up to the game type: a single race of one racer gets sixteen,
// a championship moves off the community track and starts at its track's
// round, any other type leaves the network championship.
void settle_game_type();
// The player is typing: a name or a taunt on the configure screen, a chat
// message, a replay's name in the replay panel's lists.
bool typing_text();
