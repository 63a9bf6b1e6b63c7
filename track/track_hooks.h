// What the track layer calls of the layers above it: the race's records that
// a track load hands over to, the car drawing and the network's car poses
// that the scene draws, the editor's overlays and surface picks, the VR
// mode's view of the buildings, the menus' turntable previews, the music and
// sample volume that a palette fade takes along, and the program's end when
// a texture pack is missing. Each entry is named like the function it
// reaches. Start-up fills the table (install_engine_hooks); until then every
// entry is a placeholder that does nothing and answers 0 or false.
#pragma once
#include <cstdint>

#include "track/render_types.h"

struct tGameRenderer;
struct tRetainedScene;

struct tTrackHooks {
  // A track load hands its records over, in this order.
  void (*clear_car_records)(int32_t count);
  void (*init_cars)();
  void (*refresh_team_view)(int32_t car);
  void (*camera_init_view)(int32_t car, int32_t row);
  void (*collect_flagged_chunks)();
  // Makes the track's moving sections from the file's records (ten integers each).
  void (*create_track_moving_sections)(const int32_t (*records)[10], int32_t count);
  // The race scene.
  void (*draw_car)(int car, uint8_t* target, float distance, tCarDrawPose pose, const tCarDrawOptions* options);
  void (*draw_car_gpu)(int car, tCarDrawPose pose);
  int (*NetSimGetDrawPose)(int n, float position[3], int16_t* rel_yaw, int16_t* pitch, int16_t* roll);
  void (*draw_track_overlays)(tGameRenderer* r);
  bool (*editor_surface_word)(int32_t surface_class, uint32_t* word);
  bool (*vr_head_base_camera)(float* position, int32_t* yaw);
  bool (*vr_bld_diag_active)();
  void (*vr_bld_diag_log)(int building, int polygon, const float (*points)[3], int reason);
  void (*vr_bld_diag_track_vertices)(int building, const float (*points)[3], int count);
  void (*vr_sprite_diag_sample)(int index, const float (*corners)[3], float yaw);
  // The menus' previews.
  void (*draw_turntable_car)(tRetainedScene* scene, int design, float distance, int angle, int variant);
  void (*draw_turntable_car_sw)(float distance, int angle, int rotation);
  // The palette fades' sound.
  void (*DIGISetMasterVolume)(int volume);
  void (*setmusicvolume)(int volume);
  void (*stop_playing_music)();
  // Ends the program.
  void (*quit_game)(int exit_code);
};

// The installed table; never null.
extern const tTrackHooks* track_hooks;
// Installs a copy of `hooks` (an empty entry keeps its placeholder); null
// brings the placeholders back.
void track_hooks_install(const tTrackHooks* hooks);
