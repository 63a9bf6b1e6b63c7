// The event pump: once per run-loop pass it drains SDL's events, turns keys
// into the game's PC XT set-1 codes for key_event, feeds the overlay, the
// input devices and the menu pointer, handles the window, then paces the
// frame. Also the reduced pump of long operations, the cursor policy, the
// fullscreen switch and the front-end pointer hooks. Main thread only.
#pragma once
#include <SDL3/SDL_events.h>

#include <array>
#include <cstdint>

struct tFrontendRenderer;

// Make code of each SDL scan code 0..229, 0 = not a game key. The arrows carry
// the keypad codes without the E0 prefix (Up 72, Left 75, Right 77, Down 80).
constexpr int XT_SCANCODE_TABLE_SIZE = 230;
extern const std::array<uint8_t, XT_SCANCODE_TABLE_SIZE> xt_scancode_table;
// The make code of an SDL scan code, 0 when the game does not see the key.
uint8_t xt_code_for_scancode(SDL_Scancode scancode);

extern SDL_Event g_held_shift_event;   // a Shift press held back (type 0 = none)
extern uint64_t g_shift_down_ticks;    // SDL ms of the first Shift press since the last release; 0 = none
extern uint8_t g_shift_delivered;      // Shift presses that reached the game: bit 0 left, bit 1 right
extern uint8_t g_mouse_drag;           // left button held (free-camera drag)
extern float g_mouse_drag_dx, g_mouse_drag_dy;  // motion while dragging; the free camera consumes it
extern uint8_t g_pick_textures;       // a right click picks the texture under it (debug overlay setting)
extern float g_pick_x, g_pick_y;       // last texture-pick click, as a fraction of the picture
extern uint8_t g_pick_request;         // 1 after a pick click; the GPU scene renderer clears it
extern int g_redraw_countdown;         // presents still to skip after a window change
extern uint64_t g_cd_poll_next;        // SDL ms of the next CD-audio poll
extern uint8_t g_vsync_applied;        // the Vsync value the swapchain was last set up for
extern int g_pace_renderer_mode;       // 1 software, 0 GPU, -1 no game renderer
extern uint64_t g_pace_period_ns;      // pacing period; 0 = not known yet
extern uint64_t g_pace_deadline_ns;    // the current frame may not end before; 0 = none
extern uint64_t g_background_deadline; // SDL ms of the next capped frame; 0 = cap not running
extern int g_windowed_width, g_windowed_height;  // window size saved when going fullscreen
extern int g_pointer_hold;

// SIGTERM and SIGINT become a quit request that the next pump_events
// delivers as a window close.
void install_termination_handlers();
// A termination was asked for and pump_events has not delivered it yet; the
// loops that do not pump (snapshot scenes) end on it.
bool termination_requested();
// One pass: network pumps, events, input devices, cursor, CD poll, Vsync
// changes, frame pacing, tick freeze, background frame cap.
void pump_events();
// Keeps the window alive during long operations: events to the overlay only;
// a window close shuts down and ends the process with status 0.
void pump_events_modal();
void update_cursor();
void toggle_fullscreen();

// The next pacing deadline after a frame that ended at `now`: one period on,
// or a period from now when the frame ended more than a period late.
uint64_t pace_next_deadline(uint64_t deadline, uint64_t period, uint64_t now);

// Front-end pointer hooks for the menu pointer mode, which stays off.
void pointer_draw_hook(int width, int height);
void pointer_draw_hook2(tFrontendRenderer* facade, int width, int height);
void pointer_frame_hook(int width, int height);
void pointer_update_hotspots();
int pointer_hold_active();
int pointer_query_hook();
