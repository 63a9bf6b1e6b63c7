/*
 * Keeps two message slots that the setters fill and the draw functions render as zooming text. A
 * setter stores text and state, and set_message_scale records a start scale, a target and a time.
 * At drawing time message_zoom_scale blends these into a divisor h. It places the line, which goes
 * glyph by glyph through draw_zoom_glyph into the HUD area. A second line belongs to the request
 * before it, so set_sub_message must follow the setter whose text it accompanies. The race-time
 * functions at the end share no state with the slots.
 */
#include "track/race_messages.h"

#include <SDL3/SDL_timer.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "track/font_maps.h"
#include "track/hud_area.h"
#include "track/hud_fonts.h"
#include "track/picture.h"

// Both scales start hidden, so a slot drawn before its first message gives 32768 and is left out.
tMessageSlot message_slots[2] = {
    {"", 0, 0, "", -2, MESSAGE_SCALE_HIDDEN, MESSAGE_SCALE_HIDDEN, 0, 0},
    {"", 0, 0, "", -2, MESSAGE_SCALE_HIDDEN, MESSAGE_SCALE_HIDDEN, 0, 0},
};

namespace {

constexpr int STATE_HIDDEN = -2, STATE_ZOOMING_OUT = -1, STATE_ZOOMING_IN = 0;
constexpr int KIND_PLAYER = -1, KIND_BIG = 0;
constexpr float BIG_VISIBLE_BELOW = 1024.0f;
constexpr int WIDEST_LINE = 310;   // units of the 320x200 layout
constexpr int SPACE_UNITS = 512;   // 8 units at scale 64

// A text longer than the slot is cut to its 23 characters: callers build
// lines from language texts and names of any length.
void copy_text(char (&slot)[MESSAGE_TEXT_SIZE], const char* text) {
  if (!text) text = "";
  size_t n = 0;
  while (n < MESSAGE_TEXT_SIZE - 1 && text[n]) ++n;
  std::memcpy(slot, text, n);
  slot[n] = '\0';
}

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

// The first line's base y and centre x in 320x200 units.
int centre_x() { return player_mode == 2 || (cheat_flags & 0x40) ? 320 : 160; }

// Callers check the slot first, because it indexes both message_slots and view_mode here.
int base_y(int slot) {
  const bool player = message_slots[slot].iKind != KIND_BIG;
  if (player_mode == 2 || attract_demo) return player ? 84 : 95;
  const int view = view_mode[slot];
  if (view == 1 || view == 3) return 130;
  return player ? 52 : 63;
}

// The line's width at scale h, shrunk to the widest line when it is wider;
// returns the first pen x and sets the drawing scale.
int line_start(const char* text, const uint8_t* map, const uint8_t* picture, float h, float* drawing_scale) {
  int w = 0;
  // The text is read as unsigned bytes, so that codes above 127 index the map forwards and not
  // before its start.
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    tBlockHeader b;
    const int g = map[*c];
    // The advance is the width plus one unit, times 64, and is divided by h below: a block 7 wide
    // gives 512, so 8 units at h = 64 and 4 at h = 128.
    const int a = g == NO_GLYPH || !picture_block(picture, g, &b) ? SPACE_UNITS : b.width * 64 + 64;
    w = static_cast<int>(static_cast<float>(w) + static_cast<float>(a) / h);
  }
  *drawing_scale = h;
  if (w > WIDEST_LINE) {
    *drawing_scale = static_cast<float>(static_cast<int>((w * 64) / WIDEST_LINE));
    return centre_x() - WIDEST_LINE / 2;
  }
  return centre_x() - w / 2;
}

void draw_line_of(const char* text, const uint8_t* map, const uint8_t* picture, const int32_t* offsets, int y,
                  float h) {
  float scale;
  int pen = line_start(text, map, picture, h, &scale);
  for (const uint8_t* c = reinterpret_cast<const uint8_t*>(text); *c; ++c) {
    if (*c == '\n') continue;
    const int g = map[*c];
    // Spaces are handled here so that they shrink with the zoom (8 units at h = 64, 4 at 128);
    // draw_zoom_glyph would move the pen 8 units at any scale.
    if (g == NO_GLYPH) {
      pen = static_cast<int>(static_cast<float>(pen) + SPACE_UNITS / h);
      continue;
    }
    draw_zoom_glyph(picture, *c, &pen, y + (offsets ? offsets[g] : 0), map, scale);
  }
}

}  // namespace

void set_message_scale(int slot, float scale) {
  if (slot < 0 || slot > 1) return;
  tMessageSlot& m = message_slots[slot];
  // The old target must be saved before it is overwritten, or the blend would have no distance to
  // cover.
  m.fStartScale = m.fTargetScale;
  m.fTargetScale = scale;
  // Before the first timer tick the stored time is 0, which message_zoom_scale reads as a finished
  // step, so the current time stands in.
  const uint64_t tick = last_timer_tick_ns.load();
  m.uStartTime = tick ? tick : SDL_GetTicksNS();
}

void set_player_message(const char* text, int slot) {
  if (!valid_slot(slot)) return;
  tMessageSlot& m = message_slots[slot];
  const int was = m.iState;
  m.iSecondLine = 0;
  m.iKind = KIND_PLAYER;
  m.iAccepted = -1;
  copy_text(m.szText, text);
  if (was == STATE_HIDDEN) {
    m.iState = STATE_ZOOMING_IN;
    set_message_scale(slot, MESSAGE_SCALE_HIDDEN);
  } else if (was == STATE_ZOOMING_OUT) {
    // The scales are left alone, so the zoom turns round from its present size without a jump.
    m.iState = STATE_ZOOMING_IN;
  } else if (m.fTargetScale == MESSAGE_SCALE_FULL) {
    m.iState = MESSAGE_HOLD_TICKS;
  }
}

void set_big_message(const char* text) {
  tMessageSlot& m = message_slots[0];
  // Cleared first, so that a refused request also makes set_sub_message drop the line meant for
  // it.
  m.iAccepted = 0;
  if (m.iState == STATE_HIDDEN) {
    m.iSecondLine = 0;
    m.iKind = KIND_BIG;
    m.iAccepted = -1;
    copy_text(m.szText, text);
    m.iState = STATE_ZOOMING_IN;
    set_message_scale(0, MESSAGE_SCALE_HIDDEN);
    return;
  }
  if (m.iKind != KIND_BIG) return;  // a player message holds the slot
  // Without this the previous message's second line would stay under the new text.
  m.iSecondLine = 0;
  m.iAccepted = -1;
  copy_text(m.szText, text);
  if (m.iState == STATE_ZOOMING_OUT)
    m.iState = STATE_ZOOMING_IN;
  else if (m.fTargetScale == MESSAGE_SCALE_FULL)
    m.iState = MESSAGE_HOLD_TICKS;
}

void set_sub_message(const char* text) {
  tMessageSlot& m = message_slots[0];
  if (!m.iAccepted) return;
  m.iSecondLine = -1;
  copy_text(m.szSecond, text);
}

float message_zoom_scale(int slot) {
  if (!valid_slot(slot)) return MESSAGE_SCALE_HIDDEN;
  const tMessageSlot& m = message_slots[slot];
  double t = 1;
  if (!g_snapshot_mode && g_game_timer_period_ns != 0 && m.uStartTime != 0) {
    const uint64_t now = SDL_GetTicksNS();
    // The times are unsigned: a start later than now would wrap to a huge difference, so it counts
    // as 0. Half a tick from 32768 to 16384 gives 24576.
    t = now <= m.uStartTime ? 0 : static_cast<double>(now - m.uStartTime) / static_cast<double>(g_game_timer_period_ns);
    if (t > 1) t = 1;
  }
  return m.fStartScale + (m.fTargetScale - m.fStartScale) * static_cast<float>(t);
}

void draw_zoom_message(const char* text, const uint8_t* map, const uint8_t* picture, int slot, const int32_t* offsets) {
  if (!text || !map || !valid_slot(slot)) return;
  const float h = message_zoom_scale(slot);
  const float visible_below = message_slots[slot].iKind != KIND_BIG ? MESSAGE_SCALE_HIDDEN : BIG_VISIBLE_BELOW;
  // The negated tests also turn away a NaN scale, and h is at least 1 wherever it divides below.
  if (!(h < visible_below) || !(h >= 1)) return;
  draw_line_of(text, map, picture, offsets, base_y(slot), h);
}

void draw_zoom_submessage(const char* text, const uint8_t* map, const uint8_t* picture, int slot,
                          const int32_t* offsets) {
  if (!text || !map || !valid_slot(slot)) return;
  const float h = message_zoom_scale(slot);
  if (!(h < BIG_VISIBLE_BELOW) || !(h >= 1)) return;
  // The gap below the first line shrinks with the glyphs: at h = 64 it is 32 units for a player
  // message and 16 for a big one, at h = 128 half that.
  const float k = message_slots[slot].iKind != KIND_BIG ? 2048.0f : 1024.0f;
  draw_line_of(text, map, picture, offsets, static_cast<int>(static_cast<float>(base_y(slot)) + k / h), h);
}

void draw_zoom_glyph(const uint8_t* picture, uint8_t character, int* pen_x, int pen_y, const uint8_t* map, float h) {
  if (!pen_x || !map) return;
  const int g = map[character];
  tBlockHeader b;
  if (g == NO_GLYPH || !picture_block(picture, g, &b)) {
    *pen_x += 8;
    return;
  }
  if (!(h >= 1)) h = 1;  // the glyph grows by f / h; a scale below 1 is none the game sets
  const int s = scr_size;
  const bool hud_font = map == font1_ascii;
  // With font1_ascii the glyph size ignores scr_size, though its position does not. At s = 128 and
  // h = 64 a block 10 wide covers 10 pixels in that font and 20 in another.
  const int f = hud_font ? 64 : (s > 0 ? s : 1);
  const tHudArea area = hud_area(hud_target);
  const int x0 = (*pen_x * s) >> 6, y0 = (pen_y * s) >> 6;
  const uint8_t* pixels = picture + b.offset;
  // The glyph grows by f / h: both accumulators start at f and drop by h
  // (cut toward zero) per destination pixel.
  const auto step = [h](int acc) { return static_cast<int>(static_cast<float>(acc) - h); };
  tHudColumns columns;
  if (area.base && y0 < area.height) hud_columns(area, b.width, x0, f, false, step, &columns);
  if (area.base && y0 < area.height && columns.count) {
    // With f = 128 and h = 64 the accumulator runs 128, 64, 0, so each source row is drawn twice;
    // with f = 64 and h = 128 every second source row is skipped.
    int acc_y = f;
    for (int sy = 0, dy = 0; sy < b.height; ++dy) {
      const int row = y0 + dy;
      if (row >= area.height) break;
      // Rows above the area are not drawn but still step the accumulator, so the visible part
      // keeps its right source rows.
      if (row >= 0) {
        uint8_t* line = area.base + static_cast<intptr_t>(row) * area.pitch;
        const uint8_t* src = pixels + static_cast<intptr_t>(sy) * b.width;
        for (int i = 0; i < columns.count; ++i)
          if (const uint8_t p = src[columns.source[i]]) line[columns.destination[i]] = p;
      }
      acc_y = step(acc_y);
      while (acc_y <= 0 && sy < b.height) {
        ++sy;
        acc_y += f;
      }
    }
  }
  int advance = static_cast<int>(static_cast<float>(b.width * 64) / h);
  // Those glyphs are sized in pixels, so the advance is turned back into layout units: 10 pixels
  // at s = 128 are 5 units.
  if (hud_font && s > 0) advance = advance * 64 / s;
  *pen_x += advance;
}

int32_t race_time_hundredths(float seconds) {
  double v = static_cast<double>(seconds) * 100.0;
  // A float holds few hundredths exactly (58.42 is 58.4199982). A time within
  // the float's own rounding of a whole hundredth is that hundredth: a record
  // read from its file and written back keeps its value, and a time entered
  // as 187.34 reads 03:07:34. Any other time is cut toward zero.
  const double whole = std::nearbyint(v);
  // For 58.42 the distance to 5842 is about 0.00018 and the tolerance about 0.0007, so it becomes
  // 5842.
  if (std::fabs(v - whole) <= std::fabs(v) * static_cast<double>(FLT_EPSILON)) v = whole;
  v = std::trunc(v);
  // Only NaN differs from itself; it must leave before the cast, which is undefined for it.
  if (!(v == v)) return -1;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void format_race_time(char* buffer, float seconds) {
  if (!buffer) return;
  const int32_t t = race_time_hundredths(seconds);
  // Times between -0.01 and 0 were already cut to 0, so they print as 00:00:00.
  if (t < 0) {
    std::memcpy(buffer, "--:--:--", 9);
    return;
  }
  // The cap keeps the minutes to two digits. For 18734 the divisions below give 0, 3, 0, 7, 3, 4,
  // so 03:07:34.
  const int32_t d = t < 599999 ? t : 599999;
  const char text[9] = {static_cast<char>('0' + d / 60000),       static_cast<char>('0' + d / 6000 % 10), ':',
                        static_cast<char>('0' + d / 1000 % 6),    static_cast<char>('0' + d / 100 % 10),  ':',
                        static_cast<char>('0' + d / 10 % 10),     static_cast<char>('0' + d % 10),        '\0'};
  std::memcpy(buffer, text, sizeof text);
}
