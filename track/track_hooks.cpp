/*
 * Holds the table of function pointers through which the track layer calls upward, and switches it
 * between two static tables: a constant one of placeholders and a writable one. Callers go through
 * track_hooks, so code such as load_track calls an entry without a null test. An install copies
 * the caller's table, fills its empty entries and then points track_hooks at the copy.
 */
#include "track/track_hooks.h"

#include <cstdlib>

// The placeholders: nothing above the track layer is there, so a load hands
// its records to nobody, no car, overlay or diagnostic is drawn and no sound
// follows a fade.
static void no_car_records(int32_t) {}
// Shared by the entries that take no arguments and return nothing, such as init_cars and
// stop_playing_music.
static void nothing() {}
static void no_car_view(int32_t) {}
static void no_camera(int32_t, int32_t) {}
static void no_moving_sections(const int32_t (*)[10], int32_t) {}
static void no_car(int, uint8_t*, float, tCarDrawPose, const tCarDrawOptions*) {}
static void no_car_particles(int, tCarDrawPose) {}
// Answers 0 with the position and angles unwritten, so a caller must test the result before using
// them.
static int no_network_pose(int, float*, int16_t*, int16_t*, int16_t*) { return 0; }
static void no_overlays(tGameRenderer*) {}
static bool no_surface_word(int32_t, uint32_t*) { return false; }
static bool no_vr_camera(float*, int32_t*) { return false; }
static bool no_vr_diagnostics() { return false; }
static void no_polygon_log(int, int, const float (*)[3], int) {}
static void no_vertices(int, const float (*)[3], int) {}
static void no_sprite_sample(int, const float (*)[3], float) {}
static void no_turntable(tRetainedScene*, int, float, int, int) {}
static void no_track_preview(float, int, int) {}
static void no_volume(int) {}
// Without the race's exit state the program ends at once.
static void exit_at_once(int exit_code) { std::exit(exit_code); }

// Constant initialisation makes the table ready before any dynamic initialiser runs. An entry left
// out here would be null, and the fill in track_hooks_install would copy that null.
static constinit const tTrackHooks placeholders = {
    .clear_car_records = no_car_records,
    .init_cars = nothing,
    .refresh_team_view = no_car_view,
    .camera_init_view = no_camera,
    .collect_flagged_chunks = nothing,
    .create_track_moving_sections = no_moving_sections,
    .draw_car = no_car,
    .draw_car_gpu = no_car_particles,
    .NetSimGetDrawPose = no_network_pose,
    .draw_track_overlays = no_overlays,
    .editor_surface_word = no_surface_word,
    .vr_head_base_camera = no_vr_camera,
    .vr_bld_diag_active = no_vr_diagnostics,
    .vr_bld_diag_log = no_polygon_log,
    .vr_bld_diag_track_vertices = no_vertices,
    .vr_sprite_diag_sample = no_sprite_sample,
    .draw_turntable_car = no_turntable,
    .draw_turntable_car_sw = no_track_preview,
    .DIGISetMasterVolume = no_volume,
    .setmusicvolume = no_volume,
    .stop_playing_music = nothing,
    .quit_game = exit_at_once,
};
// Static storage, so the caller's table need not outlive the install.
static tTrackHooks installed;

const tTrackHooks* track_hooks = &placeholders;

// Each install replaces the whole table: after one that sets draw_car, a second that sets only
// quit_game puts draw_car back to no_car.
void track_hooks_install(const tTrackHooks* hooks) {
  if (!hooks) {
    track_hooks = &placeholders;
    return;
  }
  // Overwrites the same object each time, so a table pointer kept from an earlier install sees the
  // new entries.
  installed = *hooks;
  // An empty entry keeps its placeholder: every entry stays callable.
#define KEEP_PLACEHOLDER(entry) \
  if (!installed.entry) installed.entry = placeholders.entry;
  // Each entry of tTrackHooks needs its own line in this list, or an empty one stays null.
  KEEP_PLACEHOLDER(clear_car_records)
  KEEP_PLACEHOLDER(init_cars)
  KEEP_PLACEHOLDER(refresh_team_view)
  KEEP_PLACEHOLDER(camera_init_view)
  KEEP_PLACEHOLDER(collect_flagged_chunks)
  KEEP_PLACEHOLDER(create_track_moving_sections)
  KEEP_PLACEHOLDER(draw_car)
  KEEP_PLACEHOLDER(draw_car_gpu)
  KEEP_PLACEHOLDER(NetSimGetDrawPose)
  KEEP_PLACEHOLDER(draw_track_overlays)
  KEEP_PLACEHOLDER(editor_surface_word)
  KEEP_PLACEHOLDER(vr_head_base_camera)
  KEEP_PLACEHOLDER(vr_bld_diag_active)
  KEEP_PLACEHOLDER(vr_bld_diag_log)
  KEEP_PLACEHOLDER(vr_bld_diag_track_vertices)
  KEEP_PLACEHOLDER(vr_sprite_diag_sample)
  KEEP_PLACEHOLDER(draw_turntable_car)
  KEEP_PLACEHOLDER(draw_turntable_car_sw)
  KEEP_PLACEHOLDER(DIGISetMasterVolume)
  KEEP_PLACEHOLDER(setmusicvolume)
  KEEP_PLACEHOLDER(stop_playing_music)
  KEEP_PLACEHOLDER(quit_game)
#undef KEEP_PLACEHOLDER
  track_hooks = &installed;
}
