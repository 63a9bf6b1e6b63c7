// The race state: setting a race up (texts, the track, cars, replay, HUD
// pictures, samples, display mode and palette, views, the game renderer and
// its textures), the race frame's handlers, and the teardown that undoes the
// set-up. The winner's race and the closing race of a championship reuse
// the same path with a temporary set-up. Main thread only.
#pragma once
#include <cstdint>

extern int32_t race_track_loaded;   // the track the race loaded (race_track when it was entered)
extern uint8_t* view_back_buffer;   // the race frame's inset buffer
extern int32_t reduced_memory;      // nonzero: races run at 320 x 200 with a small screen buffer
extern int32_t saved_player_mode;
extern int32_t saved_cheat_flags;
extern int32_t forced_views[2];     // view modes forced for the race, -1 none
extern int32_t no_laps_flag;        // nonzero: the race has no laps
// Track figures of the loaded track used by the race.
extern float track_length;          // sum of the chunk lengths
extern float mean_chunk_length;
extern int32_t track_width_sum;     // sum of the road widths
extern int32_t track_average_width;
extern int32_t race_song;           // the song the set-up chose for the race


// Race frame state.
extern int32_t race_under_way;     // -1 once the start sequence ran
extern int32_t first_frame_drawn;  // -1 once the race frame has been drawn
extern int32_t race_end_phase;     // 1 while the closing fade runs
extern int32_t start_sounds_done;
extern int32_t finish_announced;
extern int32_t finish_announce_step;
extern int32_t race_player_mode;

// State 13.
void race_enter();
void race_update();
void race_render();
void race_leave();
void race_init();
void race_teardown();
void set_next_track(int32_t track);
// State 19: the winner's lap after the winner screen timed out.
void winner_race_enter();
void winner_race_leave();
// The championship-over sequence's race.
void closing_race_enter();
int closing_race_update();
void closing_race_draw();
void closing_race_leave();

// The free camera's per-frame movement (the event pump calls it every pass).
void noclip_update();

// Releases every tracked buffer a race may still hold (exit state).
void release_race_buffers();
