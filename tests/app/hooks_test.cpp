// The wiring of the layers: after install_engine_hooks() no entry of any hook
// table is left at its placeholder (a forgotten entry would do nothing,
// silently: no handler, no shut-down).
#include <gtest/gtest.h>

#include <cstring>

#include "app/hooks.h"
#include "app/state_table.h"
#include "base/errors.h"
#include "base/game_state.h"
#include "base/run_modes.h"
#include "core/core_hooks.h"
#include "platform/platform_hooks.h"
#include "track/track_hooks.h"

namespace {

// The entries of a table of function pointers that still equal the
// placeholders' (by position).
template <typename T>
int entries_left_at_placeholder(const T& installed, const T& placeholders) {
  using tEntry = void (*)();
  static_assert(sizeof(T) % sizeof(tEntry) == 0);
  int left = 0;
  for (size_t at = 0; at < sizeof(T); at += sizeof(tEntry)) {
    tEntry a, b;
    std::memcpy(&a, reinterpret_cast<const char*>(&installed) + at, sizeof a);
    std::memcpy(&b, reinterpret_cast<const char*>(&placeholders) + at, sizeof b);
    if (a == nullptr || a == b) ++left;
  }
  return left;
}

TEST(EngineHooks, EveryTableIsTheGamesAfterTheWiring) {
  error_exit_hooks_install(nullptr);
  const tErrorExitHooks error_exit_placeholders = *error_exit_hooks;
  platform_hooks_install(nullptr);
  const tPlatformHooks platform_placeholders = *platform_hooks;
  snapshot_steps_install(nullptr);
  const tSnapshotSteps snapshot_placeholders = *snapshot_steps;
  track_hooks_install(nullptr);
  const tTrackHooks track_placeholders = *track_hooks;
  core_hooks_install(nullptr);
  const tCoreHooks core_placeholders = *core_hooks;
  game_state_handlers = nullptr;

  install_engine_hooks();

  EXPECT_EQ(game_state_handlers, game_state_table);
  EXPECT_EQ(entries_left_at_placeholder(*error_exit_hooks, error_exit_placeholders), 0);
  EXPECT_EQ(entries_left_at_placeholder(*platform_hooks, platform_placeholders), 0);
  EXPECT_EQ(entries_left_at_placeholder(*snapshot_steps, snapshot_placeholders), 0);
  EXPECT_EQ(entries_left_at_placeholder(*track_hooks, track_placeholders), 0);
  EXPECT_EQ(entries_left_at_placeholder(*core_hooks, core_placeholders), 0);
}

}  // namespace
