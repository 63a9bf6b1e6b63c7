#include "app/hooks.h"

#include "app/state_table.h"
#include "core/game_state.h"

void install_engine_hooks() {
  game_state_handlers = game_state_table;
}
