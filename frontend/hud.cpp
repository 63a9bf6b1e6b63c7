/*
 * Draws the race display of one view into an 8-bit frame: speed, gear, revs, damage, laps,
 * position, times and network recipient, followed by the minimap. draw_hud() stores the frame in
 * hud_target, which the drawing helpers read, then picks a compact text layout or the full picture
 * layout. Sizes in the full layout pass through the shared scr_size, while the compact one sets it
 * to 1:1 for its own duration. The damage level kept per view decides when the repair sound plays.
 * Particles are drawn by a separate call through the game renderer, and hud_race_start() and
 * hud_race_end() bracket the use of the panel font.
 */
#include "frontend/hud.h"

#include <cmath>
#include <cstdio>

#include "base/cars.h"
#include "base/game_globals.h"
#include "base/net_state.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_particles.h"
#include "core/control_tick.h"
#include "core/lap_progress.h"
#include "core/race_helpers.h"
#include "core/race_keys.h"
#include "core/track_consumers.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/game_renderer.h"
#include "track/hud_area.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"

// The damage level last noted for each view row; hud_repair_sound() compares against it to notice
// a repair step.
int32_t hud_damage_level[2];

namespace {

// HUD picture slots (the race registers them as the renderer's block slots).
constexpr int SLOT_HUD_FONT = 0, SLOT_PANEL_FONT = 1, SLOT_PANEL = 2, SLOT_CARS = 4;

// Blocks of the panel picture.
constexpr int BLOCK_GAUGE = 0, BLOCK_GEAR_REVERSE = 1, BLOCK_GEAR_TOP = 8, BLOCK_SMALL_DIGIT = 9;
// Ten blocks belong to each digit constant, 9..18 for the small digits and 22..31 for the large
// ones, so digit d is the constant plus d.
constexpr int BLOCK_LAP_LABEL = 19, BLOCK_LAP_FRAME = 20, BLOCK_POSITION_LABEL = 21, BLOCK_LARGE_DIGIT = 22;
constexpr int BLOCK_KMH = 32, BLOCK_MPH = 33;
constexpr int CAR_ICON_WRECKED = 8;

// Texts of the race's language file (loaded into the front-end table).
constexpr int TEXT_LAP_TIME = 0, TEXT_BEST_LAP = 1, TEXT_GAP_AHEAD = 2, TEXT_GAP_BEHIND = 3;
// The place names follow one another from here: index 0 is text 6 and index 15 is text 21, just
// below the compact labels.
constexpr int TEXT_LAP = 4, TEXT_LAPS = 5, TEXT_FIRST_PLACE = 6;
constexpr int TEXT_COMPACT_POSITION = 22, TEXT_COMPACT_LIVES = 23, TEXT_COMPACT_GEAR = 24;
constexpr int TEXT_MESSAGE_TO = 60, TEXT_EVERYBODY = 61;

constexpr int COLOUR_FRAME = 112, COLOUR_CHARGE = 171, COLOUR_REVS = 255, COLOUR_DAMAGE = 231;
constexpr int COLOUR_REV_OFF = 237, COLOUR_REV_ON = 243, COLOUR_DAMAGE_OFF = 123;
constexpr int SAMPLE_REPAIR = 83;
constexpr float LAP_GAP = 10000000.0f;  // a gap of a lap or more comes as laps times this
constexpr const char* HUD_CODE_TEXT = "67141077";

const uint8_t* font1() { return hud_pictures[SLOT_HUD_FONT]; }
const uint8_t* font2() { return hud_pictures[SLOT_PANEL_FONT]; }

const char* text(int n) { return n >= 0 && n < LANGUAGE_TEXT_SLOTS ? front_texts[n] : ""; }

// Turns layout units into pixels. scr_size 64 is one to one; at 32, 155 units become 77 pixels,
// the fraction being dropped.
int scaled(int v) { return (v * scr_size) >> 6; }

// A car that is not the first watched one counts as the second view, so the result is a valid
// index for the two-row tables.
int view_row(int car) { return car == watched_car[0] ? 0 : 1; }

int block_width(int slot, int block) {
  tBlockHeader h;
  return slot >= 0 && slot < HUD_PICTURE_COUNT && picture_block(hud_pictures[slot], block, &h) ? h.width : 0;
}

// A block at pixel (x, y) of the view, printed through the game renderer;
// a block whose corner lies outside the view is left out.
void hud_block(int slot, int block, int x, int y) {
  const tHudArea a = hud_area(hud_target);
  if (!a.base || x < 0 || y < 0 || x >= a.width || y >= a.height) return;
  uint8_t* destination = a.base + static_cast<intptr_t>(y) * a.pitch + x;
  // Without a game renderer the block is drawn straight from the picture, and the slot is checked
  // here because it then indexes hud_pictures.
  if (renderer)
    game_render_print_block(renderer, slot, block, destination);
  else if (slot >= 0 && slot < HUD_PICTURE_COUNT)
    game_render_sw_print_block_impl(destination, hud_pictures[slot], block);
}

// Text with the pen in pixels; right-aligned texts end at `right` (in the
// units that `scale` turns into pixels).
void font1_text(const char* t, int px, int py) { hud_text_at(font1(), t, px, py, 1); }
void font2_text(const char* t, int px, int py) { hud_text_at(font2(), t, px, py, 0); }
// The text width is in unscaled units, so it is subtracted before scaling: a text 40 wide that
// ends at 155 starts at unit 115, which is pixel 57 at scr_size 32.
void font1_right(const char* t, int right, int py) {
  font1_text(t, scaled(right - hud_text_width(font1(), t, font1_ascii)), py);
}
void font2_right(const char* t, int right, int py) {
  font2_text(t, scaled(right - hud_text_width(font2(), t, font2_ascii)), py);
}

void fill(const tHudArea& a, int x, int y, int w, int h, int colour) {
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) hud_put(a, x + c, y + r, colour);
}

void frame_rect(const tHudArea& a, int x, int y, int w, int h, int colour) {
  fill(a, x, y, w, 1, colour);
  fill(a, x, y + h - 1, w, 1, colour);
  fill(a, x, y, 1, h, colour);
  fill(a, x + w - 1, y, 1, h, colour);
}

// The compact layout's bars: a 22 x 7 frame whose 20 x 5 inside fills from
// the left for `filled` pixels.
void bar(const tHudArea& a, int x, int y, int filled, int colour) {
  frame_rect(a, x, y, 22, 7, COLOUR_FRAME);
  fill(a, x + 1, y + 1, filled < 0 ? 0 : filled > 20 ? 20 : filled, 5, colour);
}

// Designs below 8 have no charges to show. The eight cells are 7 pixels wide at a spacing of 8 and
// are not scaled: cell 2 starts at x = 17.
void charge_cells(const tHudArea& a, const tCar& c) {
  if (c.design < 8) return;
  for (int i = 0; i < 8; ++i) {
    const int x0 = 8 * i + 1;
    frame_rect(a, x0, a.height - 8, 7, 7, COLOUR_FRAME);
    if (i < c.ability_charges) fill(a, x0 + 1, a.height - 7, 5, 5, COLOUR_CHARGE);
  }
}

// The count is read as a signed byte and held to 1..99, so a car that has not completed the start
// shows lap 1 and the number fits two digits.
int clamp_laps(const tCar& c) {
  const int laps = static_cast<int8_t>(c.laps_done);
  return laps < 1 ? 1 : laps > 99 ? 99 : laps;
}

// Maps health to a level: 100 gives 0, 50 gives 6 (6.5 truncated), and 0 gives the separate value
// 14, which lets hud_repair_sound() tell a wreck from heavy damage.
int damage_level(const tCar& c) {
  if (c.health == 0) return 14;
  return static_cast<int>(std::trunc((100.0 - static_cast<double>(c.health)) * static_cast<double>(0.01f) * 13));
}

// The time-trial lap list: lap k's time once done, the running lap's time.
void lap_list(const tCar& c, int label_x, int time_x, bool compact) {
  const int done = static_cast<int8_t>(c.laps_done);
  const int idx = c.car_index & 15;
  for (int k = 1; k <= 5; ++k) {
    const int y = compact ? 8 * k : scaled(8 * k);
    char line[LANGUAGE_TEXT_SIZE + 16];
    std::snprintf(line, sizeof line, "%s %i", text(TEXT_LAP), k);
    font1_text(line, compact ? label_x : scaled(label_x), y);
    // With done = 3, laps 1 and 2 take their times from the table, lap 3 shows the running time,
    // and laps 4 and 5 keep just their labels.
    if (k > done) continue;
    char time[9];
    format_race_time(time, k < done ? lap_time_table[idx][k] : c.lap_time);
    font1_text(time, compact ? time_x : scaled(time_x), y);
  }
}

void draw_compact(const tCar& c, int row) {
  const int saved = scr_size;
  // The text helpers scale by scr_size, so it is set to 64 to make units equal pixels. It is
  // restored at the end; a return added in between would leave the wrong scale behind.
  scr_size = 64;
  const tHudArea a = hud_area(hud_target);
  const int W = a.width, H = a.height;
  charge_cells(a, c);
  char line[LANGUAGE_TEXT_SIZE + 16];
  const bool kmh = detail_flags & 0x400;
  // Both layouts use the same factors, 0.625 for km/h and a third for mph: a speed of 240 shows as
  // 150 or 80. This layout rounds the result, the full one truncates it.
  const double speed = kmh ? std::fabs(static_cast<double>(c.speed)) * 15.0 * static_cast<double>(0.041666668f)
                           : std::fabs(static_cast<double>(c.speed)) * 0.3333333333333333;
  std::snprintf(line, sizeof line, "%3.0f", speed);
  font1_text(line, W - 34, H - 8);
  font1_text(kmh ? "kmh" : "mph", W - 18, H - 8);
  font1_right(text(TEXT_COMPACT_GEAR), W - 10, H - 16);
  if (c.gear >= 0)
    std::snprintf(line, sizeof line, "%1i", c.gear + 1);
  else
    std::snprintf(line, sizeof line, "%s", c.gear == -1 ? "N" : "R");
  font1_text(line, W - 8, H - 16);
  font1_text("R", W - 30, H - 24);
  // An rpm of 0.5 fills 10 of the 20 pixels. At 1.0 the product is 21, which bar() cuts to a full
  // 20.
  const int revs = static_cast<int>(c.rpm * 21.0);
  bar(a, W - 24, H - 24, revs, COLOUR_REVS);
  // The full layout gets this call through draw_hud_gauge(), which is not used here.
  hud_repair_sound(row);
  font1_text("D", W - 30, H - 32);
  const int damage = static_cast<int>((100.0f - c.health) * 21 * static_cast<double>(0.0099999998f));
  bar(a, W - 24, H - 32, damage, COLOUR_DAMAGE);
  font1_right(text(TEXT_LAP), W - 14, 4);
  std::snprintf(line, sizeof line, "%2i", clamp_laps(c));
  font1_text(line, W - 12, 4);
  if (game_type >= 2) {
    lap_list(c, 2, 30, true);
  } else {
    font1_right(text(TEXT_COMPACT_POSITION), W - 14, 12);
    std::snprintf(line, sizeof line, "%2i", c.race_position + 1);
    font1_text(line, W - 12, 12);
    font1_right(text(TEXT_COMPACT_LIVES), W - 14, 20);
    std::snprintf(line, sizeof line, "%2i", static_cast<int>(c.lives));
    font1_text(line, W - 12, 20);
  }
  scr_size = saved;
}

// Decimal digits of n (at least one) as panel blocks, most significant
// first, each after the previous one's width less a pixel.
void block_number(int n, int first_block, int x, int y) {
  char digits[12];
  std::snprintf(digits, sizeof digits, "%d", n < 0 ? 0 : n);
  for (const char* d = digits; *d; ++d) {
    const int block = first_block + (*d - '0');
    hud_block(SLOT_PANEL, block, x, y);
    // Neighbouring digits overlap by one pixel before scaling: a digit 12 wide advances the pen by
    // 11 * 32 >> 6 = 5 pixels at scr_size 32.
    x += ((block_width(SLOT_PANEL, block) - 1) * scr_size) >> 6;
  }
}

// The gap row of the time panel: a time, or a number of laps.
void gap_row(float gap, int X, int y) {
  if (gap >= LAP_GAP) {
    // Undoes the LAP_GAP encoding: a gap of 20000000 is two laps.
    const int laps = static_cast<int>(std::trunc(static_cast<double>(gap) * 1e-7));
    char line[LANGUAGE_TEXT_SIZE + 16];
    if (laps == 1)
      std::snprintf(line, sizeof line, "1 %s", text(TEXT_LAP));
    else
      std::snprintf(line, sizeof line, "%2i %s", laps, text(TEXT_LAPS));
    font2_text(line, scaled(X), scaled(y));
  } else {
    draw_hud_time(gap, X, y);
  }
}

void draw_full(const tCar& c, int car, int row) {
  const int s = scr_size;
  const tHudArea a = hud_area(hud_target);
  const int W = a.width;
  if (hud_code_display) font2_text(HUD_CODE_TEXT, scaled(150), scaled(190));
  charge_cells(a, c);
  int X = 157;
  if (player_mode == 2 || (cheat_flags & 0x40)) {
    // In these modes the time column moves right with the view width. Dividing by s cancels the
    // later scaling, so the column keeps its pixel position at other sizes: in hires with W = 640
    // and s = 32, 277 becomes 554, which scaled() turns back into 277. The test for s > 0 prevents
    // a division by zero.
    X = 157 + (3 * W) / 16;
    if (s > 0 && s != (hires ? 64 : 32)) X = hires ? (X * 64) / s : (X * 32) / s;
  }
  // Speed.
  float v = std::fabs(c.speed * 0.33333334f);
  double shown = v;
  if (detail_flags & 0x400) shown = shown * 15.0 * 0.125;
  block_number(static_cast<int>(std::trunc(shown)), BLOCK_SMALL_DIGIT, W - scaled(44), scaled(155));
  hud_block(SLOT_PANEL, (detail_flags & 0x400) ? BLOCK_KMH : BLOCK_MPH, W - scaled(25), scaled(172));
  // Lives and wrecked opponents.
  const int icon = c.design < 8 ? c.design : 8;
  for (int k = 0; k < c.lives; ++k) hud_block(SLOT_CARS, icon, scaled(8), scaled(54 + 20 * k));
  // Up to eight wrecks are shown as a row of icons growing leftwards. From nine on, one icon and
  // two digits replace the row, so 12 reads as 1 and 2, and 9 as 0 and 9.
  if (c.kills > 8) {
    const int kills = c.kills > 99 ? 99 : c.kills;  // two digit blocks
    hud_block(SLOT_CARS, CAR_ICON_WRECKED, W - scaled(144), scaled(178));
    hud_block(SLOT_PANEL, BLOCK_SMALL_DIGIT + kills / 10, W - scaled(122), scaled(178));
    hud_block(SLOT_PANEL, BLOCK_SMALL_DIGIT + kills % 10, W - scaled(110), scaled(178));
  } else {
    for (int k = 0; k < c.kills; ++k) hud_block(SLOT_CARS, CAR_ICON_WRECKED, W - scaled(100 + 22 * k), scaled(178));
  }
  // Gauge and gear.
  const int gx = W - scaled(80), gy = scaled(128);
  // draw_hud_gauge() works out its position from the pointer, so the corner has to lie inside the
  // view before an address is formed.
  if (gx >= 0 && gy >= 0 && gx < a.width && gy < a.height)
    draw_hud_gauge(a.base + static_cast<intptr_t>(gy) * a.pitch + gx, hud_pictures[SLOT_PANEL], row);
  // Gear -2 or lower is reverse (block 1), -1 is neutral (block 2) and 0 is first gear (block 3);
  // gears above 5 stay on block 8.
  int gear_block = c.gear + 3;
  if (gear_block < BLOCK_GEAR_REVERSE) gear_block = BLOCK_GEAR_REVERSE;
  if (gear_block > BLOCK_GEAR_TOP) gear_block = BLOCK_GEAR_TOP;
  hud_block(SLOT_PANEL, gear_block, W - scaled(14), scaled(181));
  hud_block(SLOT_PANEL, BLOCK_LAP_LABEL, W - scaled(67), scaled(21));
  // Lap number, centred over the lap label.
  const int n = clamp_laps(c);
  // The width of the whole number, less the pixel by which two digits overlap; half of it is used
  // to centre the number 36 units from the right edge.
  const int w = n < 10 ? block_width(SLOT_PANEL, BLOCK_LARGE_DIGIT + n)
                       : block_width(SLOT_PANEL, BLOCK_LARGE_DIGIT + n / 10) +
                             block_width(SLOT_PANEL, BLOCK_LARGE_DIGIT + n % 10) - 1;
  int lx = W - ((((w / 2) + 36) * s) >> 6);
  if (n < 10) {
    hud_block(SLOT_PANEL, BLOCK_LARGE_DIGIT + n, lx, scaled(25));
  } else {
    hud_block(SLOT_PANEL, BLOCK_LARGE_DIGIT + n / 10, lx, scaled(25));
    lx += ((block_width(SLOT_PANEL, BLOCK_LARGE_DIGIT + n / 10) - 1) * W) / 320;
    hud_block(SLOT_PANEL, BLOCK_LARGE_DIGIT + n % 10, lx, scaled(25));
  }
  hud_block(SLOT_PANEL, BLOCK_LAP_FRAME, W - scaled(52), scaled(5));
  // Race position with the neighbours, or the time-trial laps.
  if (game_type >= 2) {
    lap_list(c, 8, 40, false);
  } else {
    hud_block(SLOT_PANEL, BLOCK_POSITION_LABEL, 0, scaled(8));
    const int p = c.race_position + 1 > 99 ? 99 : c.race_position + 1;
    const int tens = BLOCK_LARGE_DIGIT + p / 10, units = BLOCK_LARGE_DIGIT + p % 10;
    const int pw = p < 10 ? block_width(SLOT_PANEL, units)
                          : block_width(SLOT_PANEL, tens) + block_width(SLOT_PANEL, units) - 1;
    const int px = ((59 - pw / 2) * s) >> 6;
    if (p < 10) {
      hud_block(SLOT_PANEL, units, px, scaled(12));
    } else {
      hud_block(SLOT_PANEL, tens, px, scaled(12));
      hud_block(SLOT_PANEL, units, px + (((block_width(SLOT_PANEL, tens) - 1) * s) >> 6), scaled(12));
    }
    // The leader asks for index -1 and the last car for an index past the field;
    // draw_hud_neighbour() draws nothing for either.
    draw_hud_neighbour(4, 9, c.race_position - 1);
    draw_hud_neighbour(4, 42, c.race_position + 1);
  }
  // Time panel.
  const int view = view_mode[row];
  if (replay_mode != 2 && view != 2 && view != 7) {
    const int labels[4] = {TEXT_LAP_TIME, TEXT_BEST_LAP, TEXT_GAP_AHEAD, TEXT_GAP_BEHIND};
    for (int i = 0; i < 4; ++i) font2_right(text(labels[i]), X - 2, scaled(4 + 10 * i));
    draw_hud_time(c.shown_lap_time, X, 4);
    // A best lap above 5000 counts as not set and is passed on as -1, the value the two gaps also
    // start from.
    draw_hud_time(c.best_lap > 5000 ? -1.0f : c.best_lap, X, 14);
    float ahead = -1, behind = -1;
    car_time_gaps(car, &ahead, &behind);
    gap_row(ahead, X, 24);
    gap_row(behind, X, 34);
  }
  // The network recipient line.
  if (network_on != 0 && human_players >= 2) {
    char line[2 * LANGUAGE_TEXT_SIZE];
    // A target outside 0..15 means the message goes to everybody; the range check also protects
    // the name table.
    const char* to = message_target >= 0 && message_target < 16 ? driver_names[message_target] : text(TEXT_EVERYBODY);
    std::snprintf(line, sizeof line, "%s %s", text(TEXT_MESSAGE_TO), to);
    font2_text(line, scaled(2), a.height - scaled(12));
  }
}

// Damage thresholds of the gauge's segment colours: a segment lights once
// the damage level reaches its threshold.
int damage_threshold(int colour) {
  switch (colour) {
    case 255: return 1;
    case 254: return 2;
    case 253: return 3;
    case 252: return 4;
    case 203: return 5;
    case 171: return 6;
    case 170: return 7;
    case 169: return 8;
    case 231: return 9;
    case 230: return 10;
    case 229: return 11;
    case 228: return 12;
    case 227: return 13;
    // No damage level from 0 up is below -1, so other picture values keep their own colour in
    // draw_hud_gauge().
    default: return -1;
  }
}

}  // namespace

// While the car moves, the noted level follows the damage, so no sound can start. Once it stands
// still the note is frozen, and a repair that lowers the level below it plays the sample once and
// notes the new level: going from 6 to 5 sounds, staying at 5 does not. A wreck, level 14, is
// silent.
void hud_repair_sound(int row) {
  if (row < 0 || row > 1) return;
  const int car = watched_car[row];
  if (car < 0 || car >= CAR_SLOTS) return;
  const tCar& c = Car[car];
  const int level = damage_level(c);
  if (std::fabs(c.speed) > 1.1920929e-7f) hud_damage_level[row] = level;
  if (level <= 13 && level < hud_damage_level[row] && c.repairing) {
    sfxsample(SAMPLE_REPAIR, 0x8000);
    hud_damage_level[row] = level;
  }
}

void draw_hud_gauge(uint8_t* destination, const uint8_t* panel, int row) {
  if (row < 0 || row > 1) return;
  const int car = watched_car[row];
  if (car < 0 || car >= CAR_SLOTS) return;
  const tCar& c = Car[car];
  const int revs = static_cast<int>(c.rpm * 48.0);
  const int damage = c.health > 0 ? static_cast<int>(0.01 * (100 - c.health) * 13) : 13;
  // This comes before the checks on the destination and the picture, so the sound does not depend
  // on whether the gauge can be drawn.
  hud_repair_sound(row);
  tBlockHeader h;
  if (!destination || !picture_block(panel, BLOCK_GAUGE, &h)) return;
  // The destination is a pixel of the view; the gauge is clipped to it.
  const tHudArea a = hud_area(hud_target);
  // The offset from the start of the view gives the position back: the remainder by the pitch is x
  // and the quotient is y. Offsets outside the view are refused.
  const ptrdiff_t at = a.base ? destination - a.base : -1;
  if (at < 0 || at >= static_cast<ptrdiff_t>(a.pitch) * a.height) return;
  // Source value p is a rev segment 1..48 or a damage segment.
  uint8_t colour[256];
  // The colours are worked out once per value and then looked up for each pixel. At rpm 0.5, revs
  // is 24, so segments 1..24 are lit and 25..48 are dark; at health 50, damage is 6 and the
  // segments with thresholds 1..6 keep their colour.
  for (int p = 1; p < 256; ++p)
    colour[p] = static_cast<uint8_t>(p <= 48 ? (p > revs ? COLOUR_REV_OFF : COLOUR_REV_ON)
                                             : (damage < damage_threshold(p) ? COLOUR_DAMAGE_OFF : p));
  hud_blit(a, panel + h.offset, h.width, h.height, static_cast<int>(at % a.pitch), static_cast<int>(at / a.pitch),
           scr_size, false, [&colour](uint8_t p) { return int{colour[p]}; });
}

// Here index is a zero-based place, not a car number; race_order turns it into the car. The
// driver's name ends 70 units right of x.
void draw_hud_neighbour(int x, int y, int index) {
  if (index < 0 || index >= race_car_count || index >= CAR_SLOTS) return;
  font1_text(text(TEXT_FIRST_PLACE + index), scaled(x), scaled(y));
  const int car = race_order[index];
  if (car < 0 || car >= CAR_SLOTS) return;
  font1_right(driver_names[car], x + 70, scaled(y));
}

void draw_hud_time(float seconds, int x, int y) {
  int32_t t = race_time_hundredths(seconds);
  // The limit is the largest time eight characters can hold, 99:59:99. A value of 8345 gives
  // 01:23:45, the tens of seconds being 8 % 6 = 2. A negative value leaves the dashes in place.
  if (t > 599999) t = 599999;
  static const int OFFSETS[8] = {0, 9, 18, 21, 30, 39, 42, 51};
  char characters[8] = {'-', '-', ':', '-', '-', ':', '-', '-'};
  if (t >= 0) {
    characters[0] = static_cast<char>('0' + t / 60000 % 10);
    characters[1] = static_cast<char>('0' + t / 6000 % 10);
    characters[3] = static_cast<char>('0' + t / 1000 % 6);
    characters[4] = static_cast<char>('0' + t / 100 % 10);
    characters[6] = static_cast<char>('0' + t / 10 % 10);
    characters[7] = static_cast<char>('0' + t % 10);
  }
  for (int i = 0; i < 8; ++i) {
    // Each character is placed from its own fixed offset, so the columns stay still while digits
    // change and rounding errors do not add up along the line.
    int px = scaled(x + OFFSETS[i]), py = scaled(y);
    hud_glyph(font2(), static_cast<uint8_t>(characters[i]), &px, &py, 0);
  }
}

void draw_hud(uint8_t* frame, int car) {
  if (car < 0 || car >= CAR_SLOTS) return;
  // This has to be set before any drawing, because the block and text helpers take their target
  // from it and not from a parameter.
  hud_target = frame;
  const tHudArea a = hud_area(frame);
  if (!a.base) return;
  const tCar& c = Car[car];
  const int row = view_row(car);
  // Views lower than 200 lines get the compact layout whatever the settings; flag 0x40000 selects
  // it for larger ones.
  if (a.height < 200 || (detail_flags & 0x40000))
    draw_compact(c, row);
  else
    draw_full(c, car, row);
  draw_minimap(frame, car);
}

void draw_view_particles(uint8_t* frame, int car) {
  if (car < 0 || car >= CAR_SLOTS) return;
  const int row = view_row(car);
  const int view = view_mode[row];
  if (view != 0 && view != 2 && view != 7) return;
  (void)frame;
  texture_corner_uvs(0, half_textures);
  // In two-player mode the particles come from the records behind those of the cars, one per view
  // row.
  const tParticle* record = car_effects[player_mode == 2 ? CAR_SLOTS + row : car];
  // With a split view the particle positions are moved up by half the screen height, 200 lines on
  // a 400-line screen.
  const int o = player_mode == 2 || (cheat_flags & 0x40) ? -(screen_height / 2) : 0;
  for (int i = 0; i < PARTICLES_PER_RECORD; ++i) {
    const tParticle& p = record[i];
    const int size = static_cast<int>(p.size);
    if (p.life <= 0 || size < 1 || size > 99) continue;
    const int px = static_cast<int>(p.pos[0]), py = static_cast<int>(p.pos[1]);
    const uint32_t colour = static_cast<uint32_t>(p.sprite);
    tPolygonRecord poly{};
    poly.nPoints = 4;
    // The far end is the position plus the velocity, with y subtracted because screen lines count
    // downwards: from (100, 80), a velocity of (6, 4) gives (106, 76). Other particles are squares
    // reaching size pixels to each side.
    if ((p.state & 0xFF) == 1) {  // a streak along the particle's way
      const int hx = static_cast<int>(static_cast<float>(px) + p.vel[0]);
      const int hy = static_cast<int>(static_cast<float>(py) - p.vel[1]);
      poly.uiFlags = colour | POLY_WINDING_FIX;
      poly.aPoints[0] = {hx + size, hy + o};
      poly.aPoints[1] = {hx - size, hy + o};
      poly.aPoints[2] = {px - size, py + o};
      poly.aPoints[3] = {px + size, py + o};
    } else {
      poly.uiFlags = colour;
      poly.aPoints[0] = {px + size, py + o - size};
      poly.aPoints[1] = {px - size, py + o - size};
      poly.aPoints[2] = {px - size, py + o + size};
      poly.aPoints[3] = {px + size, py + o + size};
    }
    const int texture = (colour & POLY_TEXTURED) ? game_render_has_texture(renderer, 18) : 0;
    game_render_draw_polygon(renderer, &poly, texture, nullptr);
  }
  texture_corner_uvs(0, half_textures);
}

// Copies a pointer out of hud_pictures, so the pictures have to be loaded before this call.
void hud_race_start() {
  text_font = hud_pictures[SLOT_PANEL_FONT];
  text_font_map = font2_ascii;
  hud_damage_level[0] = hud_damage_level[1] = 0;
}

// The text font is dropped when it is still the panel font, and one set elsewhere stays. Call this
// while hud_pictures still holds the same pointer; otherwise the comparison fails and the old
// pointer remains in text_font.
void hud_race_end() {
  if (text_font == hud_pictures[SLOT_PANEL_FONT]) {
    text_font = nullptr;
    text_font_map = nullptr;
  }
  hud_target = nullptr;
}
