/*
 * One button table drives the picture, the pointer areas, the clicks and the keys, and
 * replay_panel_button is the highlight that pointer and keyboard share. Each frame
 * draw_replay_panel lays the background, runs a clicked button and then draws the resulting state,
 * so a click shows at once. Editing buttons pass through edit_start, which stops playback and sets
 * the clock to the frame shown before the dropped-frame bits or the sorted cut list change. While
 * replay_panel_state is nonzero, clicks and panel keys are ignored here. Winding has its own path
 * because it lasts as long as something is held.
 */
#include "core/replay_panel.h"

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/race_keys.h"
#include "core/replay.h"
#include "core/replay_files.h"
#include "platform/pointer.h"
#include "track/picture.h"

uint8_t* replay_panel_picture = nullptr;
int32_t replay_panel_visible = 0;
int32_t replay_panel_button = 9;
int32_t replay_panel_held_button = -1;
int32_t replay_file_menu_lit = 0;
int32_t replay_block_open = 0, replay_block_start = 0;
int32_t replay_reel_position = 0;

// The car and view buttons step view row 0 as the race keys do; playback
// then places its camera on the newly watched car.
static void watch_prev_car() {
  select_prev_car();
  replay_camera_car = watched_car[0];
}
static void watch_next_car() {
  select_next_car();
  replay_camera_car = watched_car[0];
}
static void view_prev() {
  select_prev_view(0);
  replay_camera_car = watched_car[0];
}
static void view_next() { select_next_view(0); }

// The row index is the button number and also the number of its picture block, so rows can't be
// reordered alone. Buttons 8 and 10 have no operation because press_button and replay_panel_wind
// handle them by number.
const tReplayButton replay_buttons[REPLAY_BUTTONS + 1] = {
    {0, 0, nullptr},
    {7, 5, replay_frame_back},
    {29, 5, replay_frame_forward},
    {51, 5, replay_reverse_play},
    {73, 5, replay_play},
    {95, 5, replay_slower},
    {117, 5, replay_faster},
    {7, 21, replay_go_to_start},
    {29, 21, nullptr},
    {51, 21, replay_stop},
    {95, 21, nullptr},
    {117, 21, replay_go_to_end},
    {7, 37, watch_prev_car},
    {29, 37, watch_next_car},
    {51, 37, view_prev},
    {73, 37, view_next},
    {95, 37, replay_file_button},
    {117, 37, replay_toggle_edit_mode},
    {140, 37, replay_start_block},
    {162, 37, replay_select_block},
    {184, 37, replay_deselect_block},
    {206, 37, replay_store_cut},
    {228, 37, replay_remove_cut},
    {250, 37, replay_prev_cut},
    {272, 37, replay_next_cut},
    {294, 37, replay_assemble_button},
};

// Indexed like replay_buttons; '|' starts a new line in replay_panel_text.
const char* const replay_tooltips[REPLAY_BUTTONS + 1] = {
    "",
    "FRAME|REVERSE",
    "FRAME|FORWARD",
    "REVERSE PLAY",
    "PLAY",
    "DECREASE|PLAY SPEED",
    "INCREASE|PLAY SPEED",
    "GO TO START",
    "REWIND",
    "STOP",
    "FAST FORWARD",
    "GO TO END",
    "SELECT|PREVIOUS CAR",
    "SELECT|NEXT CAR",
    "SELECT|PREVIOUS VIEW",
    "SELECT|NEXT VIEW",
    "FILE|OPERATIONS",
    "SELECT|EDIT MODE",
    "START|BLOCK",
    "SELECT|BLOCK",
    "DESELECT|BLOCK",
    "STORE|NEW CUT",
    "REMOVE|CUT",
    "GO TO|PREVIOUS CUT",
    "GO TO|NEXT CUT",
    "ASSEMBLE|REPLAY",
};

const char* const replay_view_names[8] = {"IN CAR", "CHASE", "MIRROR", "BEHIND", "CAMERA", "ABOVE", "BACK", "TEAM"};

// Eight places around a circle, in turning order; draw_reel draws three neighbours, so a higher
// starting index turns the reel.
static const int REEL_DOTS[8][2] = {{194, 11}, {199, 11}, {203, 15}, {203, 20},
                                    {199, 24}, {194, 24}, {190, 20}, {190, 15}};

// Buttons 18 to 25 exist only in edit mode. Zero and negative numbers fail, so a "no button" value
// can be passed in directly.
static bool button_exists(int b) { return b >= 1 && (b <= 17 || (b <= REPLAY_BUTTONS && replay_edit_mode)); }
static int frame_pitch() { return hires ? 640 : 320; }

// The position is in 320x200 units but pitch is in real pixels. In hires each source pixel fills a
// 2x2 square: pixel (10, 5) covers columns 20-21 of rows 10-11. A transparent value of -1 draws
// every pixel.
void blit_picture_block(uint8_t* buffer, const uint8_t* picture, int block, int x, int y, int pitch, int transparent) {
  tBlockHeader h;
  if (!buffer || !picture_block(picture, block, &h)) return;
  const int s = hires ? 2 : 1, rows = hires ? 400 : 200;
  const uint8_t* src = picture + h.offset;
  for (int r = 0; r < h.height; ++r)
    for (int k = 0; k < h.width; ++k) {
      const uint8_t v = src[r * h.width + k];
      if (transparent >= 0 && transparent <= 255 && v == transparent) continue;
      for (int dy = 0; dy < s; ++dy)
        for (int dx = 0; dx < s; ++dx) {
          const int col = (x + k) * s + dx, row = (y + r) * s + dy;
          // Rows are clipped too, so that no block writes past the frame.
          if (col >= 0 && col < pitch && row >= 0 && row < rows) buffer[row * pitch + col] = v;
        }
    }
}

// Digits start at block 30 and capitals at block 40, so 'C' is block 42. Lower-case letters have
// no glyph and give -1.
static int glyph_block(char c) {
  if (c >= '0' && c <= '9') return 30 + (c - '0');
  if (c >= 'A' && c <= 'Z') return 40 + (c - 'A');
  if (c == '-') return 66;
  if (c == ':') return 67;
  if (c == '/') return 68;
  if (c == '?') return 69;
  return -1;
}

int replay_panel_glyph(char c, int x, int y, int pitch) {
  const int block = glyph_block(c);
  tBlockHeader h;
  // A character without a glyph takes no width, so the text closes up over it.
  if (block < 0 || !picture_block(replay_panel_picture, block, &h)) return x;
  blit_picture_block(screen_buffer, replay_panel_picture, block, x, y, pitch, 255);
  return x + h.width + 1;
}

void replay_panel_text(const char* text, int x, int y, int pitch) {
  const int start = x;
  for (const char* p = text; *p; ++p) {
    // A space adds only 2 units, on top of the 1-unit gap the glyph before it has left.
    if (*p == ' ')
      x += 2;
    else if (*p == '|') {
      x = start;
      y += 6;
    } else {
      x = replay_panel_glyph(*p, x, y, pitch);
    }
  }
}

void replay_time_text(int32_t frames, char out[16]) {
  if (frames < 0) frames = 0;
  // There are 36 frames to a second and 2160 to a minute: 5000 frames give 2 minutes, 138 - 120 =
  // 18 seconds and 32 ticks, "02:18:32".
  const int32_t minutes = frames / 2160, seconds = frames / 36 - minutes * 60, ticks = frames % 36;
  // Minutes wrap at 100, which keeps every field at two digits and the text well inside 16 bytes.
  std::snprintf(out, 16, "%02d:%02d:%02d", static_cast<int>(minutes % 100), static_cast<int>(seconds % 60),
                static_cast<int>(ticks % 36));
}

void replay_format_time(int32_t frames, int x, int y, int pitch) {
  char text[16];
  replay_time_text(frames, text);
  replay_panel_text(text, x, y, pitch);
}

void replay_panel_hotspots() {
  // Cleared before the early return, so hiding the panel or opening a menu also ends a wind held
  // by the pointer.
  replay_panel_held_button = -1;
  if (replay_panel_state || replay_mode != 2 || !replay_panel_visible) return;
  hotspots_begin(hires ? 640 : 320, hires ? 400 : 200);
  const int s = hires ? 2 : 1;
  for (int b = 1; b <= REPLAY_BUTTONS; ++b) {
    if (!button_exists(b)) continue;
    tBlockHeader h = {16, 12, 0};
    picture_block(replay_panel_picture, b, &h);
    hotspot_rect(b, replay_buttons[b].x * s, (replay_buttons[b].y + REPLAY_PANEL_TOP) * s, h.width * s, h.height * s);
  }
  const int hovered = hotspot_hovered();
  // Hovering moves the shared highlight; with no button under the pointer the last one stays
  // highlighted for the keyboard.
  if (button_exists(hovered)) {
    replay_panel_button = hovered;
    if ((hovered == 8 || hovered == 10) && pointer_button_held()) replay_panel_held_button = hovered;
  }
}

int replay_panel_hover() { return replay_panel_held_button; }

// The operation of a button, as a click or Enter runs it.
static void press_button(int b) {
  if (!button_exists(b)) return;
  // Pressing a wind button only starts the wind, and only if the reel isn't already running that
  // way. Clearing the release flag first keeps an earlier release from ending it; the end is left
  // to replay_panel_wind.
  if (b == 8 || b == 10) {
    if (replay_mode != 2) return;
    replay_wind_release = 0;
    if (b == 8 && replay_speed >= 0) replay_rewind_hold();
    if (b == 10 && replay_speed <= 0) replay_ffwd_hold();
    return;
  }
  if (replay_buttons[b].operation) replay_buttons[b].operation();
}

// Moves the reel towards replay_position. A gap under 25 frames is closed at once; a larger one
// turns the reel 24 units per draw. A full turn is 64 units (8 places of 8), so adding or taking
// 64 catches up without changing the dots.
static void draw_reel(int pitch) {
  int32_t o = replay_reel_position;
  const int32_t m = replay_position;
  if (o < m) {
    if (m - o < 25) {
      o = m;
    } else {
      // From 0 towards 1000: 152 grows by 64s to 1048, then 128 comes off, giving 920. That is 24
      // plus 14 full turns, so the dots show a 24-unit step while the lag shrinks to 80.
      o += 152;
      while (m >= o) o += 64;
      o -= 128;
    }
  } else {
    if (o - m < 25) {
      o = m;
    } else {
      o -= 24;
      while (o - 128 >= m) o -= 64;
    }
  }
  replay_reel_position = o;
  // The remainder of a negative number is negative in C++, so 8 is added and the remainder taken
  // again to keep the index in 0..7.
  const int t = ((o / 8) % 8 + 8) % 8;
  for (int i = 0; i < 3; ++i) {
    const int* dot = REEL_DOTS[(t + i) % 8];
    blit_picture_block(screen_buffer, replay_panel_picture, 76, dot[0], dot[1] + REPLAY_PANEL_TOP, pitch, 255);
  }
}

// Depends on the cuts being in frame order, since it stops at the first later one. With cuts at 10
// and 50, frame 30 gives index 0 and frame 5 gives -1.
static int last_cut_at_or_before(int32_t frame) {
  int found = -1;
  for (int i = 0; i < replay_cut_count && replay_cuts[i].frame <= frame; ++i) found = i;
  return found;
}

static const char* view_name(int32_t view) { return view >= 0 && view < 8 ? replay_view_names[view] : "?"; }

void draw_replay_panel() {
  if (!screen_buffer) return;
  const int pitch = frame_pitch();
  blit_picture_block(screen_buffer, replay_panel_picture, 0, 0, REPLAY_PANEL_TOP, pitch, -1);
  // Clicks are read only with no menu open, and before the buttons are drawn, so what follows
  // shows the state after the operation.
  if (!replay_panel_state) {
    replay_panel_hotspots();
    const int clicked = hotspot_click_once();
    pointer_wheel_steps();
    if (button_exists(clicked) && (replay_buttons[clicked].operation || clicked == 8 || clicked == 10)) {
      replay_panel_button = clicked;
      press_button(clicked);
    }
  }
  // Outside edit mode this block goes over the bottom row from button 17 onwards, where the
  // editing buttons are in the background picture.
  if (!replay_edit_mode) blit_picture_block(screen_buffer, replay_panel_picture, 77, 117, 187, pitch, -1);
  const int b = replay_panel_button;
  if (button_exists(b)) {
    // 0x1C is the scan code of Enter. A pressed button is drawn one unit higher; START BLOCK does
    // so only while a block is open.
    const bool pressed = key_state[0x1C] && !paused && !(b == 18 && !replay_block_open);
    blit_picture_block(screen_buffer, replay_panel_picture, b, replay_buttons[b].x,
                       replay_buttons[b].y + (pressed ? REPLAY_PANEL_TOP - 1 : REPLAY_PANEL_TOP), pitch, -1);
  }
  // Shows a button as switched on, one unit up. If it is also highlighted its own picture is used,
  // otherwise the block from 26 to 29 made for the unhighlighted case.
  auto lit = [&](int button, int block) {
    blit_picture_block(screen_buffer, replay_panel_picture, block, replay_buttons[button].x,
                       replay_buttons[button].y + REPLAY_PANEL_TOP - 1, pitch, -1);
  };
  const bool winding = replay_ffwd_held || replay_rewind_held;
  if (replay_speed > 0 && !winding) lit(4, b == 4 ? 4 : 27);
  if (replay_speed < 0 && !winding) lit(3, b == 3 ? 3 : 26);
  if (replay_edit_mode) lit(17, b == 17 ? 17 : 28);
  if (replay_block_open) lit(18, b == 18 ? 18 : 29);
  if (replay_file_menu_lit) lit(16, 16);
  if (b >= 1 && b <= REPLAY_BUTTONS) replay_panel_text(replay_tooltips[b], 255, 165, pitch);
  char text[32];
  if (replay_edit_mode) {
    replay_panel_text("CURRENT:", 164, 165, pitch);
    std::snprintf(text, sizeof text, "CAR %d", watched_car[0] + 1);
    replay_panel_text(text, 199, 165, pitch);
    replay_panel_text(view_name(view_mode[0]), 225, 165, pitch);
    const int cut = last_cut_at_or_before(replay_position);
    if (cut >= 0) {
      // "NEW EDIT:" means a cut stands on exactly this frame; "EDIT:" shows the latest cut before
      // it.
      replay_panel_text(replay_cuts[cut].frame == replay_position ? "NEW EDIT:" : "EDIT:", 164, 171, pitch);
      std::snprintf(text, sizeof text, "CAR %d", replay_cuts[cut].car + 1);
      replay_panel_text(text, 199, 171, pitch);
      replay_panel_text(view_name(replay_cuts[cut].view), 225, 171, pitch);
    }
    if (replay_block_open) {
      // The block may have been started after the present frame, so its ends are put in order for
      // display.
      const int32_t lo = replay_block_start < replay_position ? replay_block_start : replay_position;
      const int32_t hi = replay_block_start < replay_position ? replay_position : replay_block_start;
      replay_panel_text("BLOCK:", 164, 159, pitch);
      replay_format_time(lo, 189, 159, pitch);
      replay_panel_text("-", 218, 159, pitch);
      replay_format_time(hi, 223, 159, pitch);
    } else {
      replay_format_time(replay_position, 223, 159, pitch);
    }
    // Speed, transport icon and reel belong to plain playback and aren't drawn in edit mode.
    return;
  }
  std::snprintf(text, sizeof text, "X %s", replay_speed_labels[replay_speed_step]);
  replay_panel_text(text, 229, 165, pitch);
  replay_format_time(replay_position, 223, 159, pitch);
  // 74 stays for a stopped reel. Winding is tested before the plain direction because its speed
  // has the same sign.
  int icon = 74;
  if (replay_ffwd_held && replay_speed > 0)
    icon = 71;
  else if (replay_rewind_held && replay_speed < 0)
    icon = 70;
  else if (replay_speed > 0)
    icon = 73;
  else if (replay_speed < 0)
    icon = 72;
  blit_picture_block(screen_buffer, replay_panel_picture, icon, 164, 161, pitch, -1);
  blit_picture_block(screen_buffer, replay_panel_picture, 75, 190, 161, pitch, 255);
  draw_reel(pitch);
}

void dim_dropped_frame() {
  // A selected frame is a dropped one; frames from REPLAY_DROP_FRAMES on have no bit and are never
  // dimmed.
  if (!replay_edit_mode || replay_position >= REPLAY_DROP_FRAMES || !replay_frame_selected(replay_position)) return;
  if (!screen_buffer) return;
  const int w = frame_pitch(), h = hires ? 400 : 200;
  for (int y = 0; y < h; ++y) {
    uint8_t* row = screen_buffer + y * w;
    // Odd rows go black and even rows lose every other pixel, leaving a quarter of the picture
    // visible.
    if (y & 1)
      std::memset(row, 0, w);
    else
      for (int x = 0; x < w; x += 2) row[x] = 0;
  }
}

// --- Editing ---------------------------------------------------------------

static bool edit_start() {
  if (!replay_edit_mode) return false;
  replay_click();
  if (replay_mode == 2) {
    replay_halt();
    // The clock is set to the frame shown, so that the edit applies to the frame the player sees.
    frame_ticks.store(replay_position);
  }
  return true;
}

void replay_toggle_edit_mode() {
  replay_click();
  if (replay_mode == 2) {
    replay_halt();
    frame_ticks.store(replay_position);
  }
  replay_edit_mode = replay_edit_mode ? 0 : -1;
  // An open block doesn't survive the switch. The reel is set level because it isn't drawn in edit
  // mode and would otherwise have to catch up afterwards.
  replay_block_open = 0;
  replay_reel_position = replay_position;
}

void replay_start_block() {
  if (!edit_start()) return;
  // A second press closes the block without marking anything.
  replay_block_open = replay_block_open ? 0 : -1;
  replay_block_start = replay_position;
}

// Marks from the block start to the present frame, both included and in either direction: start
// 120 and position 100 mark 21 frames. With no open block only the present frame is marked.
// Keeping clears the drop bit and deselecting sets it; the loop ends where the bitmap does.
static void mark_block(bool keep) {
  if (!replay_block_open) replay_block_start = replay_position;
  if (replay_mode == 2) {
    const int32_t lo = replay_block_start < replay_position ? replay_block_start : replay_position;
    const int32_t hi = replay_block_start < replay_position ? replay_position : replay_block_start;
    for (int32_t f = lo; f <= hi && f < REPLAY_DROP_FRAMES; ++f)
      keep ? replay_clear_frame_bit(f) : replay_set_frame_bit(f);
  }
  replay_block_open = 0;
}

void replay_select_block() {
  if (edit_start()) mark_block(true);
}

void replay_deselect_block() {
  if (edit_start()) mark_block(false);
}

// Keeps the list in frame order with at most one cut per frame, as the searches need.
void replay_add_cut() {
  if (replay_mode != 2 || replay_cut_count >= REPLAY_MAX_CUTS) return;
  const int at = last_cut_at_or_before(replay_position);
  tReplayCut cut = {static_cast<uint8_t>(view_mode[0]), static_cast<uint8_t>(watched_car[0]), replay_position};
  // A cut already on this frame is replaced, not doubled.
  if (at >= 0 && replay_cuts[at].frame == replay_position) {
    replay_cuts[at] = cut;
    return;
  }
  // Opens a slot after `at`: with cuts at 10 and 50, a new one at 30 finds at = 0, moves one entry
  // from slot 1 to 2 and fills slot 1. With at = -1 the whole list moves up.
  std::memmove(&replay_cuts[at + 2], &replay_cuts[at + 1], sizeof(tReplayCut) * (replay_cut_count - at - 1));
  replay_cuts[at + 1] = cut;
  ++replay_cut_count;
}

void replay_store_cut() {
  if (edit_start()) replay_add_cut();
}

// Removes a cut only if it stands exactly on this frame. The first match is enough, as
// replay_add_cut stores one per frame.
void replay_remove_cut_at() {
  if (replay_mode != 2) return;
  for (int i = 0; i < replay_cut_count; ++i) {
    if (replay_cuts[i].frame != replay_position) continue;
    std::memmove(&replay_cuts[i], &replay_cuts[i + 1], sizeof(tReplayCut) * (replay_cut_count - i - 1));
    --replay_cut_count;
    // Clears the slot freed at the end, so no old cut stays behind the count.
    std::memset(&replay_cuts[replay_cut_count], 0, sizeof(tReplayCut));
    return;
  }
}

void replay_remove_cut() {
  if (edit_start()) replay_remove_cut_at();
}

// The start of a kept run: this frame kept and the one before dropped.
static bool kept_run_start(int32_t f) { return f > 0 && !replay_frame_selected(f) && replay_frame_selected(f - 1); }

void replay_seek_prev_cut() {
  clear_car_particles();
  // Starts one frame back, so that pressing again leaves the cut just reached; at frame 0 it stays
  // at 0.
  int32_t n = (replay_position > 1 ? replay_position : 1) - 1;
  const int cut = last_cut_at_or_before(n);
  // The search stops at the nearest cut, the start of a kept run or frame 0, whichever comes
  // first. Without an earlier cut, -1 sets no limit.
  const int32_t b = cut >= 0 ? replay_cuts[cut].frame : -1;
  while (n > b && n > 0 && !kept_run_start(n)) --n;
  frame_ticks.store(n);
  replay_position = n;
  replay_camera_car = watched_car[0];
}

void replay_seek_next_cut() {
  clear_car_particles();
  // One past the end, so without a later cut only a kept run or the last frame stops the search.
  // At position 100, with a cut at 300 and frames 150 to 199 dropped, it stops at 200.
  int32_t limit = replay_frames + 1;
  for (int i = 0; i < replay_cut_count; ++i)
    if (replay_cuts[i].frame > replay_position) {
      limit = replay_cuts[i].frame;
      break;
    }
  const int32_t last = replay_frames - 1;
  int32_t i = replay_position < last ? replay_position + 1 : replay_position;
  while (i < limit && i < last && !kept_run_start(i)) ++i;
  frame_ticks.store(i);
  replay_position = i;
  replay_camera_car = watched_car[0];
}

void replay_prev_cut() {
  if (edit_start()) replay_seek_prev_cut();
}

void replay_next_cut() {
  if (edit_start()) replay_seek_next_cut();
}

void replay_assemble_button() {
  if (!edit_start() || replay_mode != 2) return;
  bool any_kept = false;
  for (int32_t f = 0; f < replay_frames && f < REPLAY_DROP_FRAMES && !any_kept; ++f)
    any_kept = !replay_frame_selected(f);
  // Frames beyond the bitmap can't be dropped, so a longer replay has something to keep whatever
  // the bits say.
  if (replay_frames > REPLAY_DROP_FRAMES) any_kept = true;
  replay_panel_state = any_kept ? 4 : 8;
}

void replay_file_button() {
  replay_click();
  replay_file_option = 0;
  // The lit flag shows the button as on, and the nonzero panel state shuts off the panel's own
  // keys and clicks.
  replay_file_menu_lit = -1;
  replay_panel_state = 5;
}

// --- Keys ------------------------------------------------------------------

static void move_highlight(int key) {
  int b = replay_panel_button;
  if (key == 0x148) {  // Up
    if ((b >= 7 && b <= 8) || (b >= 15 && b <= 17))
      b -= 6;
    else if (b >= 9 && b <= 14)
      b -= 5;
  } else if (key == 0x150) {  // Down
    if ((b >= 1 && b <= 3) || (b >= 9 && b <= 11))
      b += 6;
    else if (b >= 4 && b <= 8)
      b += 5;
  } else if (key == 0x14B) {  // Left
    if (b != 1 && b != 7 && b != 12) b -= 1;
  } else if (key == 0x14D) {  // Right
    // Right stops at each row's end, which is 17 outside edit mode and 25 in it.
    if (b != 6 && b != 11 && b != 25 && (b != 17 || replay_edit_mode)) b += 1;
  }
  if (button_exists(b)) replay_panel_button = b;
}

bool replay_panel_key(int key) {
  if (replay_mode != 2 || replay_panel_state) return false;
  // Shift+F1 to Shift+F10. F7 and F8 are empty because they wind while held, which
  // replay_panel_wind follows; the key itself is still taken.
  static void (*const shifted[10])() = {replay_reverse_play, replay_play,          replay_slower, replay_faster,
                                        replay_frame_back,   replay_frame_forward, nullptr,       nullptr,
                                        replay_go_to_start,  replay_go_to_end};
  static void (*const alted[9])() = {replay_toggle_edit_mode, replay_start_block, replay_select_block,
                                     replay_deselect_block,   replay_store_cut,   replay_remove_cut,
                                     replay_prev_cut,         replay_next_cut,    replay_assemble_button};
  if (key == ' ') {
    replay_panel_visible = replay_panel_visible ? 0 : -1;
    // STOP becomes the highlight, so Enter with the panel hidden can only stop playback.
    replay_panel_button = 9;
    replay_reel_position = replay_position;
    return true;
  }
  if (key == 13) {
    if (replay_panel_visible || replay_panel_button == 9) press_button(replay_panel_button);
    return true;
  }
  if (key >= 0x154 && key <= 0x15D) {
    replay_panel_button = 9;
    if (shifted[key - 0x154]) shifted[key - 0x154]();
    return true;
  }
  if (key >= 0x168 && key <= 0x170) {
    replay_panel_button = 9;
    // Outside edit mode all but the first of these do nothing, since edit_start refuses them, but
    // the key still counts as taken.
    alted[key - 0x168]();
    return true;
  }
  // With the panel hidden the arrows are left to the caller.
  if (replay_panel_visible && (key == 0x148 || key == 0x150 || key == 0x14B || key == 0x14D)) {
    move_highlight(key);
    return true;
  }
  return false;
}

// Works on held state, not key presses. Each hold function is called once, when its wind isn't yet
// running; when no source holds it any more, the release flag is set.
void replay_panel_wind(bool shift_f7_down, bool shift_f8_down, bool enter_down) {
  if (replay_mode != 2) return;
  const bool rewind = shift_f7_down || replay_panel_held_button == 8 || (replay_panel_button == 8 && enter_down);
  const bool ffwd = shift_f8_down || replay_panel_held_button == 10 || (replay_panel_button == 10 && enter_down);
  if (rewind) {
    if (shift_f7_down) replay_panel_button = 9;
    replay_wind_release = 0;
    if (!replay_rewind_held) replay_rewind_hold();
  } else if (replay_rewind_held) {
    replay_wind_release = -1;
  }
  // Comes after the rewind test, so going straight from rewind to fast forward clears the release
  // that the rewind branch has just set.
  if (ffwd) {
    if (shift_f8_down) replay_panel_button = 9;
    replay_wind_release = 0;
    if (!replay_ffwd_held) replay_ffwd_hold();
  } else if (replay_ffwd_held) {
    replay_wind_release = -1;
  }
}
