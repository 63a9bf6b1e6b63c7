// What the screens between a race and the main menu share: the step that
// finishes a screen's fade-in and makes it ready for input, the
// wait-and-leave cycle that follows it (held keys waited out, a key or a
// click or a time-out, the fade to black), the input test that waits out
// keys still held from before, and the set-up, pictures and time fields of
// the result tables. Each screen draws its frame once at entry, into the
// 640-wide 8-bit frame. Main thread only.
#pragma once
#include <cstdint>

// Screen phases: 0 inactive, 1 fading in, 2 waiting, 3 fading out, 4 done.
constexpr int32_t RESULT_PHASE_IDLE = 0;
constexpr int32_t RESULT_PHASE_FADING_IN = 1;
constexpr int32_t RESULT_PHASE_WAITING = 2;
constexpr int32_t RESULT_PHASE_FADING_OUT = 3;
constexpr int32_t RESULT_PHASE_DONE = 4;
// The race result's and the round-up's time-out: 60 s of 36 Hz ticks.
constexpr int32_t RESULT_TIME_OUT_TICKS = 2160;

extern int32_t result_keys_held;  // -1 while keys held at the start are still down

// -1 on the frame on which the fade-in has ended and the screen was made
// ready (the phase is then 2); 0 otherwise.
int result_screen_step(int32_t* phase);
// The same, and on that frame the log line "results: SCREEN ready" (what a
// watcher of the log waits for before it presses a key).
int result_screen_step(int32_t* phase, const char* screen);
// Nonzero when a key (or a click, as Enter) waits; 0 while held keys from
// before are being waited out.
int result_wait_input();
// True while any of the 140 key-state entries is set.
bool any_key_held();

// The pieces of the wait-and-leave cycle, for screens that put them
// together their own way:
// While keys held from before are down: the queue is emptied and true comes
// back (no key or click counts this frame); the flag clears once all are up.
bool result_held_keys_pending();
// Outside snapshot mode the frame's pointer handling, a new click queued as
// Enter; then whether a key waits in the queue.
bool result_key_waiting();
// Phase 3: one fade step shown; -1 with phase 4 once the fade has ended.
int result_fade_out(int32_t* phase);
// Starts the fade to black with `keep_music` and sets phase 3.
void result_start_leave(int32_t* phase, int32_t keep_music);
// The rest of an update after result_screen_step returned 0: phase 3 fades
// out (-1 once done); otherwise held keys are waited out, and a key, a click
// or `time_out` ticks of frame_ticks (0: none) start the fade to black with
// the music kept; 0.
int result_wait_and_leave(int32_t* phase, int32_t time_out);

// Entry set-up of a screen over a full-screen picture: the network polling
// off, scr_size saved, the 640x400 mode, `palette` loaded, the view the whole
// frame.
void result_screen_setup(int32_t* saved_scr_size, const char* palette);
// Loads picture `name` into front-end picture slot `slot` (releasing what it
// held); a missing file ends the program with the picture message.
void result_load_picture(int slot, const char* name);
void result_release_picture(int slot);
// After the pictures: the front end is active and polls the network again.
void result_screen_loaded();

// The result tables' drawing: text left-aligned in font2.bm with its glyph
// colours unchanged, and a time of `hundredths` as "MM" ":" "SS" ":" "hh"
// texts at x 450, 467, 471, 488 and 492 on text line y.
void result_print(const uint8_t* font, const char* text, int x, int y);
void result_print_time(const uint8_t* font, int32_t hundredths, int y);
// An opaque copy of sprite block `block` (colour 0 too), columns outside the
// frame left out.
void result_blit_opaque(const uint8_t* picture, int block, int x, int y);
