#include "app/hooks.h"

#include "app/state_table.h"
#include "base/errors.h"
#include "base/game_state.h"
#include "platform/platform.h"

static constexpr tErrorExitHooks game_error_exit_hooks = {
    .ZANTORGetWindow = ZANTORGetWindow,
    .shutdown_platform = shutdown_platform,
};

void install_engine_hooks() {
  game_state_handlers = game_state_table;
  error_exit_hooks_install(&game_error_exit_hooks);
}
