#include "editor/snapshot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/controls.h"
#include "core/race.h"
#include "core/replay.h"
#include "core/tick_timer.h"
#include "editor/png_queue.h"
#include "frontend/car_menu.h"
#include "frontend/champ_over.h"
#include "frontend/champ_winner.h"
#include "frontend/configure_screen.h"
#include "frontend/disk_menu.h"
#include "frontend/main_menu.h"
#include "frontend/players_menu.h"
#include "frontend/race_results.h"
#include "frontend/record_screens.h"
#include "frontend/standings.h"
#include "frontend/track_menu.h"
#include "frontend/type_menu.h"
#include "frontend/winner_screen.h"
#include "platform/events.h"
#include "platform/files.h"
#include "track/lap_records.h"


static void copy_text(char* dst, size_t size, const char* src) { std::snprintf(dst, size, "%s", src); }

void snapshot_set_replay(const char* name) {
  if (!name) return;
  copy_text(g_snapshot_replay, sizeof g_snapshot_replay, name);
  g_snapshot_kind = 1;
  g_snapshot_mode = 1;
}

void snapshot_set_scene(const char* name) {
  if (!name) return;
  copy_text(g_snapshot_scene, sizeof g_snapshot_scene, name);
  g_snapshot_kind = 2;
  g_snapshot_mode = 1;
}

void snapshot_set_out_dir(const char* dir) {
  if (!dir) return;
  copy_text(g_snapshot_out_dir, sizeof g_snapshot_out_dir, dir);
}

int parse_frame_list(const char* text) {
  if (!text || !*text) return 1;
  char buf[512];
  copy_text(buf, sizeof buf, text);
  int32_t frames[SNAPSHOT_MAX_FRAMES];
  int count = 0;
  int32_t largest = -1;
  const char* p = buf;
  while (*p) {
    if (*p == ',') {  // empty pieces between commas are skipped
      ++p;
      continue;
    }
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0' || *p == ',') return 1;  // a piece of blanks only
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p) return 1;
    if (*end != '\0' && *end != ',' && *end != ' ' && *end != '\t') return 1;
    if (v < 0 || v > 0x7FFFFFFF) return 1;
    if (count == SNAPSHOT_MAX_FRAMES) return 1;
    frames[count++] = static_cast<int32_t>(v);
    if (v > largest) largest = static_cast<int32_t>(v);
    p = end;
    // Only the character directly after a number is looked at; the rest of
    // the piece up to the next comma is skipped.
    while (*p && *p != ',') ++p;
  }
  if (count == 0) return 1;
  std::memcpy(g_snapshot_frames, frames, sizeof(int32_t) * count);
  g_snapshot_frame_count = count;
  g_snapshot_frame_max = largest;
  return 0;
}

void snapshot_fixed_settings() {
  legacy_settings_found = -1;
  detail_flags = 0;
  svga_setting = -1;
  view_size = 128;
  view_setting[0] = view_setting[1] = 1;
  allengines = -1;
  draw_ahead = 32;
  cheat_flags = 0;
  record_replays = 0;
  soundon = 0;
  musicon = 0;
  names_mode = 1;
  difficulty = 0;
  damage_mode = 0;
  no_laps_flag = 0;
}

void snapshot_fixed_lap_records() {
  if (!g_snapshot_mode) return;
  for (int i = 0; i < LAP_RECORD_SLOTS; ++i) {
    lap_records.time[i] = LAP_RECORD_EMPTY_TIME;
    lap_records.car[i] = -1;
    lap_records.count[i] = 0;
    std::snprintf(lap_records.name[i], sizeof lap_records.name[i], "%s", "-----");
  }
  lap_records.time[1] = 61.27f;
  lap_records.car[1] = 0;
  std::snprintf(lap_records.name[1], sizeof lap_records.name[1], "%s", "HUMAN");
}

// The named scenes in the order they are compared; each screen brings its
// own entry, until then a known name renders nothing and fails.
static const char* const SNAPSHOT_SCENES[] = {"menu-main",         "menu-select-car",      "menu-network-car-change",
                                              "menu-select-track", "menu-select-type",     "menu-select-players",
                                              "menu-select-disk",  "menu-network-options", "menu-network-players",
                                              "menu-configure",    "winner-race",          "winner-championship",
                                              "championship-over", "race-result",          "championship-standings",
                                              "lap-records",       "time-trials"};

// A menu scene runs its screen until the listed frames are written; a frame
// it never presented fails the run (the exit status counts it).
static int run_menu_scene(void (*scene)()) {
  scene();
  return snapshot_exit_status();
}

int snapshot_select_scene() {
  if (std::strcmp(g_snapshot_scene, "menu-main") == 0) return run_menu_scene(snapshot_menu_main);
  if (std::strcmp(g_snapshot_scene, "menu-select-car") == 0) return run_menu_scene(snapshot_menu_select_car);
  if (std::strcmp(g_snapshot_scene, "menu-network-car-change") == 0) {
    const int passed = snapshot_menu_network_car_change();
    const int status = snapshot_exit_status();
    return passed ? status : 1;
  }
  if (std::strcmp(g_snapshot_scene, "menu-select-track") == 0) return run_menu_scene(snapshot_menu_select_track);
  if (std::strcmp(g_snapshot_scene, "menu-select-type") == 0) return run_menu_scene(snapshot_menu_select_type);
  if (std::strcmp(g_snapshot_scene, "menu-select-disk") == 0) return run_menu_scene(snapshot_menu_select_disk);
  if (std::strcmp(g_snapshot_scene, "menu-select-players") == 0) return snapshot_menu_select_players();
  if (std::strcmp(g_snapshot_scene, "menu-network-options") == 0) return snapshot_menu_network(false);
  if (std::strcmp(g_snapshot_scene, "menu-network-players") == 0) return snapshot_menu_network(true);
  if (std::strcmp(g_snapshot_scene, "winner-race") == 0) return run_menu_scene(snapshot_winner_race);
  if (std::strcmp(g_snapshot_scene, "winner-championship") == 0) return run_menu_scene(snapshot_winner_championship);
  if (std::strcmp(g_snapshot_scene, "championship-over") == 0) return run_menu_scene(snapshot_championship_over);
  if (std::strcmp(g_snapshot_scene, "race-result") == 0) return run_menu_scene(snapshot_race_result);
  if (std::strcmp(g_snapshot_scene, "championship-standings") == 0)
    return run_menu_scene(snapshot_championship_standings);
  if (std::strcmp(g_snapshot_scene, "lap-records") == 0) return run_menu_scene(snapshot_lap_records);
  if (std::strcmp(g_snapshot_scene, "time-trials") == 0) return run_menu_scene(snapshot_time_trials);
  for (const char* name : SNAPSHOT_SCENES) {
    if (std::strcmp(name, g_snapshot_scene) != 0) continue;
    if (std::strcmp(name, "menu-configure") == 0) return snapshot_menu_configure();
    std::fprintf(stderr, "ERROR: snapshot scene '%s' has no screen yet\n", g_snapshot_scene);
    return 1;
  }
  std::fprintf(stderr, "ERROR: unknown snapshot scene '%s'\n", g_snapshot_scene);
  return 1;
}

void snapshot_clear_frame() {
  if (!g_snapshot_mode || !screen_buffer) return;
  std::memset(screen_buffer, 0, hires ? 256000 : 64000);
}

// Set when the race put the replay's clock back to its start: the next
// step reads frame 0 instead of moving on, so that frame 0 is presented.
static bool hold_replay_clock = false;

void snapshot_replay_clock_reset() {
  if (!g_snapshot_mode || replay_mode != 2) return;
  hold_replay_clock = true;
}

void snapshot_frame_step() {
  if (!g_snapshot_mode) return;
  const bool hold = hold_replay_clock;
  hold_replay_clock = false;
  const int32_t position = frame_ticks.load(), fraction = replay_fraction;
  timer_tick();
  service_timer_ticks();
  pending_ticks.store(0);
  if (hold) {
    // The tick body ran as always; only the replay's clock stays where the
    // reset put it, and the frame there is read afresh.
    frame_ticks.store(position);
    replay_fraction = fraction;
    replay_last_position = -1;
  }
  if (!frontend_active) sample_controls();
}

void snapshot_queue_key(int code) {
  if (!g_snapshot_mode) return;
  const int next = (key_head + 1) % KEY_QUEUE_SIZE;
  if (next == key_tail) return;  // a full queue keeps what it holds
  key_queue[key_head] = static_cast<uint8_t>(code);
  key_head = next;
}

static int32_t frames_written = 0;
static bool frame_done[SNAPSHOT_MAX_FRAMES];
static int32_t scene_frames_presented = 0;
static int64_t scene_passes = 0;  // passes of the scene's loop so far
static int32_t frames_missed = 0;

void snapshot_output_name(const char* source, int32_t frame, char* out, size_t size) {
  const char* base = source;
  for (const char* p = source; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  char name[64];
  std::snprintf(name, sizeof name, "%s", base);
  if (char* dot = std::strrchr(name, '.')) *dot = '\0';
  for (char* p = name; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
  const size_t n = std::strlen(g_snapshot_out_dir);
  const bool ends = n > 0 && (g_snapshot_out_dir[n - 1] == '/' || g_snapshot_out_dir[n - 1] == '\\');
  std::snprintf(out, size, "%s%s%s_%d.png", g_snapshot_out_dir, ends ? "" : "/", name, frame);
}

// A PNG of a listed frame is in place, or failed; reported in frame order.
static void report_written(const char* path, int32_t frame, int rc) {
  if (rc != 0) {
    std::fprintf(stderr, "snapshot: PNG write failed (rc=%d) for '%s'\n", rc, path);
    ++frames_missed;
  } else {
    std::fprintf(stdout, "snapshot: wrote '%s' (frame %d)\n", path, frame);
    std::fflush(stdout);
  }
}

static void request_end() {
  quit_requested = 1;
  racing = 0;
}

// Every listed frame not written yet counts as missed, with its reason.
static void count_missing_frames() {
  for (int i = 0; i < g_snapshot_frame_count; ++i) {
    if (frame_done[i]) continue;
    frame_done[i] = true;
    ++frames_written;
    ++frames_missed;
    if (g_snapshot_kind == 1 && g_snapshot_frames[i] >= replay_frames)
      std::fprintf(stderr, "snapshot: frame %d is beyond the end of the replay\n", g_snapshot_frames[i]);
    else
      std::fprintf(stderr, "snapshot: frame %d was not presented\n", g_snapshot_frames[i]);
  }
}

void snapshot_write_frame() {
  if (!g_snapshot_mode || !screen_buffer) return;
  const bool scene = g_snapshot_kind == 2;
  // A replay's frames count once the race has started and its clock was
  // put back to the start.
  if (!scene && replay_file && !(race_under_way && start_sounds_done)) return;
  // A frame that may not be shown (no palette could be loaded) is not
  // written; the run still ends where it would have.
  const bool drawable = g_screen_ready == 1;
  // A scene's present before its palette is ready (loaded, not yet shown)
  // is no frame; one that can never be shown (no palette at all) still
  // counts, so that the run ends.
  if (scene && !drawable && working_palette) return;
  const int32_t frame = scene ? ++scene_frames_presented : replay_position;
  bool written = false;
  for (int i = 0; drawable && i < g_snapshot_frame_count; ++i) {
    if (g_snapshot_frames[i] != frame || frame_done[i]) continue;
    // A frame presented again (the replay stood still) is not written twice,
    // and a number listed twice is one image: its other entries are done
    // with the first.
    frame_done[i] = true;
    ++frames_written;
    if (written) continue;
    written = true;
    char path[512];
    snapshot_output_name(scene ? g_snapshot_scene : g_snapshot_replay, frame, path, sizeof path);
    make_output_folder(g_snapshot_out_dir);  // a folder that cannot be made fails the PNG's write
    png_queue_write(path, frame, screen_buffer, master_palette, 640, 400);
  }
  // A menu scene prints lines of its own between its frames: its writes are
  // told at once, so that stdout keeps its order.
  png_queue_collect(scene, report_written);
  if (scene) return;
  // Headless, nobody restarts a replay that stopped: at its end, on a frame
  // it cannot read, or in a file without one whole frame.
  const bool stopped = replay_speed == 0;
  const bool no_replay = !replay_file;
  if (frames_written >= g_snapshot_frame_count || frame >= g_snapshot_frame_max || stopped || no_replay) {
    count_missing_frames();
    request_end();
  }
}

void snapshot_replay_missing() {
  ++frames_missed;
  frames_written = g_snapshot_frame_count;
  request_end();
}

void snapshot_finish_writes() { png_queue_collect(true, report_written); }

int snapshot_exit_status() {
  snapshot_finish_writes();
  // A run that ended without its writer's end check (the game quit on its
  // own) has missed whatever it did not write.
  if (g_snapshot_mode && frames_written < g_snapshot_frame_count) count_missing_frames();
  return frames_missed ? 1 : 0;
}

bool snapshot_done() { return g_snapshot_mode && frames_written >= g_snapshot_frame_count; }

bool snapshot_scene_goes_on() {
  if (snapshot_done()) return false;
  if (termination_requested()) {
    std::fprintf(stderr, "snapshot: ended on request\n");
    return false;
  }
  const int64_t most = int64_t{SNAPSHOT_SCENE_PASSES_PER_FRAME} * (int64_t{g_snapshot_frame_max} + SNAPSHOT_SCENE_MARGIN);
  return ++scene_passes <= most;
}

int32_t snapshot_scene_frame() { return scene_frames_presented; }
