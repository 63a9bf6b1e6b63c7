#include "core/race_keys.h"

#include "core/game_globals.h"
#include "frontend/frontend_globals.h"

// The in-race keys are not built yet: no key acts; the view rows keep their
// view modes.

int32_t view_mode[2] = {0, 0};
int32_t view_key_delay[2] = {0, 0};
int32_t quit_prompt_open = 0;
int32_t quit_prompt_delay = 0;
int32_t message_target = -1;
int32_t message_team_mate = -1;

void race_keys() {}

void select_next_view(int row) {
  if (row < 0 || row > 1) return;
  // Views allowed in a replay, on a split screen, and otherwise.
  static const int allowed[3][9] = {
      {1, 1, 1, 1, 1, 0, 1, 1, 0}, {1, 1, 0, 1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 1, 0}};
  const int* table = allowed[replay_mode == 2 ? 0 : player_mode == 2 ? 1 : 2];
  int mode = view_mode[row];
  for (int i = 0; i < 9; ++i) {
    mode = (mode + 1) % 9;
    if (table[mode]) break;
  }
  view_mode[row] = mode;
}
