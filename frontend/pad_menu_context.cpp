#include "frontend/pad_menu_context.h"

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/settings.h"
#include "core/race_keys.h"
#include "frontend/configure_screen.h"
#include "frontend/controls_redefinition.h"
#include "frontend/main_menu.h"
#include "frontend/race_options.h"
#include "frontend/type_menu.h"
#include "platform/input_menu_keys.h"

int32_t menu_question_open = 0;

// The screens that any button moves on: winner, round-up, race result,
// championship and team standings, lap records, time trial, championship
// over.
static bool advance_state(uint32_t state) {
  return state == GAME_STATE_WINNER || (state >= GAME_STATE_ROUND_UP && state <= GAME_STATE_CHAMP_OVER);
}

void frontend_menu_key_context(tMenuKeyContext* c) {
  c->bWaitingForAxis = configure_waiting_for_axis() || race_options_waiting_for_axis();
  c->iEditSlot = binding_edit_slot;
  c->bRaceRedefine = capture_mode != 0;
  c->bInRace = !pause_menu_open && !frontend_active;
  c->bAdvanceScreen = show_race || attract_demo || advance_state(game_state);
  // The race-type menu's question whether to end a running championship
  // takes Y for yes and Escape for no.
  const bool end_championship = game_state == GAME_STATE_TYPE_MENU && type_menu_list == TYPE_LIST_QUESTION;
  c->bQuitPrompt = quit_confirm_open || main_menu_quit_prompt() || menu_question_open || end_championship;
  // The network race's own quit prompt takes F10 for yes (Escape cancels).
  if (quit_prompt_open && !pause_menu_open) {
    c->bQuitPrompt = 1;
    c->uYesKey = MENU_KEY_F10;
  }
  // The network-error screen's data-loss question takes only Y or N.
  c->bYesNoQuestion = game_state == GAME_STATE_NET_ERROR && race_end_error == 666;
}
