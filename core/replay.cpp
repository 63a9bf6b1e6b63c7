#include "core/replay.h"

#include <cstdio>

#include "platform/files.h"

int intro_replay_count = 0;

void count_intro_replays() {
  intro_replay_count = 0;
  char name[32];
  for (;;) {
    std::snprintf(name, sizeof name, "INTRO%d.GSS", intro_replay_count + 1);
    if (!file_exists_nocase(name)) break;
    ++intro_replay_count;
  }
}
