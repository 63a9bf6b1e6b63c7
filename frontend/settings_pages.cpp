/*
 * Maps a row number of the graphics or sound page to the setting behind it, the text of its value
 * and the change it makes. Graphics rows 5 to 14 and 16 flip their bit from GRAPHICS_ROW_BITS,
 * while rows 3, 4 and 15 have cases of their own. A sound row resolves to a pointer to its volume,
 * and stepping writes through that pointer.
 */
#include "frontend/settings_pages.h"

#include "base/random.h"
#include "base/settings.h"
#include "sound/sound.h"
#include "track/language.h"

const int32_t GRAPHICS_ROW_BITS[GRAPHICS_PAGE_ROWS] = {0,   0,   0,   0,    0,     0x8,   0x100, 0x2,    0x80,
                                                       0x1, 0x4, 0x40, 0x10, 0x800, 0x200, 0,     0x80000};
const int GRAPHICS_ROW_LABELS[GRAPHICS_PAGE_ROWS] = {13, 0, 61, 58, 57, 56, 55, 54, 53, 52, 51, 49, 50, 48, 47, 62, 108};

namespace {

const char* config_text(int n) { return n >= 0 && n < LANGUAGE_TEXT_SLOTS ? game_texts[n] : ""; }

}  // namespace

void graphics_row_enter(int row) {
  switch (row) {
    case 3: draw_ahead = draw_ahead ? 0 : machine_speed < 2800 ? 24 : 32; break;
    // Cycles from neither bit to 0x20, then 0x40000, then neither again, leaving at most one of
    // the two set.
    case 4:
      if (detail_flags & 0x20)
        detail_flags = (detail_flags & ~0x20) | 0x40000;
      else if (detail_flags & 0x40000)
        detail_flags &= ~0x40000;
      else
        detail_flags |= 0x20;
      break;
    case 15: names_mode = (names_mode + 1) % 4; break;
    default:
      if (row >= 5 && row <= 16 && GRAPHICS_ROW_BITS[row]) detail_flags ^= GRAPHICS_ROW_BITS[row];
      break;
  }
}

const char* graphics_row_value(int row) {
  switch (row) {
    case 3: return config_text(draw_ahead ? 59 : 60);
    case 4: return config_text((detail_flags & 0x20) ? 42 : (detail_flags & 0x40000) ? 59 : 41);
    case 15: {
      static const int NAMES[3] = {42, 41, 44};
      // Mode 3 reads as a literal, not a numbered game text, and so does a mode out of range.
      return names_mode >= 0 && names_mode < 3 ? config_text(NAMES[names_mode]) : "OPPONENTS ONLY";
    }
    default:
      if (row < 0 || row >= GRAPHICS_PAGE_ROWS) return "";
      return config_text((detail_flags & GRAPHICS_ROW_BITS[row]) ? 42 : 41);
  }
}

int32_t* sound_row_volume(int row) {
  switch (row) {
    case 1: return &enginevolume;
    case 2: return &sfxvolume;
    case 3: return &speechvolume;
    case 4: return &musicvolume;
    default: return nullptr;
  }
}

void change_sound_row_volume(int row, int step) {
  int32_t* volume = sound_row_volume(row);
  if (!volume) return;
  // A volume of 120 stepped by 10 gives 130 and is stored as 127.
  const int v = *volume + step;
  *volume = v < 0 ? 0 : v > 127 ? 127 : v;
  if (row == 4) setmusicvolume(musicvolume);
}
