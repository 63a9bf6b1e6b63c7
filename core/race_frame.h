// The race frame: the race state's update (the pending game ticks, the start
// once the first frame is on screen, the end of the race with its fade-out,
// pause requests, hot-spots and the in-race keys) and its drawing (one view,
// two stacked views on a split screen, the rear-mirror and team-mate insets,
// the wide view, the end-of-race effect) with the HUD composition over it.
// race_update and race_render (core/race.h) are the state's handlers.
// Main thread only.
#pragma once
#include <cstdint>

extern int32_t finish_effect_time;  // ticks of the closing race's finish effect; negative when over
extern int32_t hud_done;            // the HUD of the first view was composed this frame
extern int32_t hud_suppressed;
extern int32_t fps_value;           // frames drawn in the last 36 ticks
extern int32_t race_frames_drawn;   // race frames drawn since the race began

// The whole race picture of this frame.
void draw_race_frame();
// One 3-D view into `buffer` (screen_width x screen_height, row stride
// screen_width) for `car` with a camera type; when asked, the view's own
// HUD after it (its dashboard, particles and message lines: the split
// screen's and the wide view's per-view pass).
void draw_view(uint8_t* buffer, int32_t car, int32_t camera_type, bool with_hud, int32_t row);
// The HUD composition over the view of `car` (screen_width x screen_height
// from `buffer`): the network notices, the repair and start texts, the
// dashboard and the message lines, the show races' and the attract demo's
// texts, the replay file menus, the pause menu with the quit question, the
// network texts and the quit prompt. A single view draws all of it in one
// pass; split screen and the wide view draw the view's part per view and
// the rest over the whole frame.
void draw_race_hud(uint8_t* buffer, int32_t car);
// One frame of the end-of-race effect.
void draw_finish_effect();
// The way player 1's car has come since the race began (world units), and
// the part of it before another car first hit it (a car left standing can
// still be pushed by one that runs into it).
extern float race_distance_travelled;
extern float race_distance_untouched;
// Logs how many frames the race drew and how far player 1's car came, in
// all and before another car hit it (the race's teardown calls it).
void log_race_summary();
