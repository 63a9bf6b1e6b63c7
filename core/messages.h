// The zoom of the in-race messages (a text per player view that zooms in,
// holds and zooms out, one step per control tick) and the team view: view
// 1's camera watching the team-mate of its car (car slots 2k and 2k + 1 are
// team-mates).
#pragma once
#include "track/race_messages.h"  // set_message_scale, message_slots

// One tick of view `view`'s message zoom.
void animate_messages(int view);
// Race set-up: slot 0 new (-2), slot 1 idle (-1), both invisible (32768).
void reset_message_slots();
// View 1's camera becomes the team view on its car's team-mate.
void camera_init_team_view();
