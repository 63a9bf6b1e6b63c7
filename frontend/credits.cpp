/*
 * Plays the credits as a state machine that credits_update() advances one step per call once
 * credits_enter() has set it up. The title functions handle the opening picture; then two picture
 * sheets are loaded and a cycle of drawing, fading in, waiting and fading out repeats until the
 * page list ends. The position in that list ties the stages together: drawing a page steps it over
 * a sheet change, and a key press moves it to the end. credits_leave() can be called at any stage.
 */
#include "frontend/credits.h"

#include <cstring>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/screen.h"
#include "core/system_hooks.h"
#include "frontend/frontend_globals.h"
#include "frontend/logo_title.h"
#include "frontend/result_step.h"
#include "platform/present.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

const int32_t credits_pages[15] = {3, 1, 0, 2, 4, 5, 6, 7, -1, 0, 1, 2, 3, 4, -2};
int32_t credits_stage = 0;
int32_t credits_sheet = 0;
int32_t credits_position = 0;
int32_t credits_page_phase = RESULT_PHASE_IDLE;
int32_t credits_pages_shown = 0;

namespace {

constexpr int32_t PAGE_END = -2, SHEET_BACK = -3;
constexpr int PAGE_COUNT = sizeof credits_pages / sizeof credits_pages[0];
constexpr int SHEET_SLOTS = 2;
// A key makes the page's wait over at once.
constexpr int32_t KEY_ENDS_WAIT_TICKS = 74;

uint8_t pictures_loaded = 0;

// A position outside the table reads as the end mark, so the code that advances the position
// cannot run past the array.
int32_t entry(int position) { return position >= 0 && position < PAGE_COUNT ? credits_pages[position] : PAGE_END; }

// True while more fade steps remain. The last step is still presented but gives false, so the
// caller goes on with its next stage in the same call.
bool fade_step_shown() {
  if (!fade_palette_running()) return false;
  fade_palette_step();
  present_frame();
  return fade_palette_running() != 0;
}

void release_sheets() {
  if (!pictures_loaded) return;
  for (int slot = 0; slot < SHEET_SLOTS; ++slot) result_release_picture(slot);
  pictures_loaded = 0;
}

}  // namespace

void credits_enter() {
  title_enter();
  credits_stage = 1;
  credits_sheet = 0;
  credits_position = 0;
  credits_pages_shown = 0;
  pictures_loaded = 0;
}

void credits_show_page() {
  int32_t block = entry(credits_position);
  // A sheet change takes no page of its own: at position 8 the entry -1 selects the second sheet,
  // and block 0 from position 9 is drawn at once.
  if (block < 0 && block != PAGE_END) {
    credits_sheet += block == SHEET_BACK ? -1 : 1;
    if (credits_sheet < 0) credits_sheet = 0;
    if (credits_sheet >= SHEET_SLOTS) credits_sheet = SHEET_SLOTS - 1;
    block = entry(++credits_position);
  }
  if (screen_buffer) {
    std::memset(screen_buffer, 0, SCREEN_BUFFER_SIZE);
    tBlockHeader h;
    const uint8_t* sheet = front_pictures[credits_sheet];
    if (block >= 0 && picture_block(sheet, block, &h))
      result_blit_opaque(sheet, block, screen_mode_width / 2 - h.width / 2, screen_mode_height / 2 - h.height / 2);
  }
  ++credits_pages_shown;
  present_screen();
  fade_palette(PALETTE_FULL_LEVEL);
  credits_page_phase = RESULT_PHASE_FADING_IN;
}

int credits_update() {
  switch (credits_stage) {
    case 1:
      if (!title_update()) return 0;
      title_leave();
      frame_ticks.store(0);
      result_screen_loaded();
      result_load_picture(0, "credit1.bm");
      result_load_picture(1, "credit2.bm");
      pictures_loaded = 1;
      credits_stage = 2;
      return 0;
    case 2:
      if (frame_ticks.load() < CREDITS_PAUSE_TICKS) return 0;
      fade_palette(0);
      credits_page_phase = RESULT_PHASE_FADING_OUT;
      credits_stage = 3;
      return 0;
    case 3:
      if (fade_step_shown()) return 0;
      credits_page_phase = RESULT_PHASE_DONE;
      credits_sheet = 0;
      credits_position = 0;
      load_palette("credit1.pal");
      credits_show_page();
      credits_stage = 4;
      return 0;
    case 4:
      if (result_screen_step(&credits_page_phase, "credits page")) credits_stage = 5;
      return 0;
    case 5:
      if (!result_held_keys_pending()) {
        if (result_key_waiting()) {
          // 74 is past the 72 ticks of a page, so the test below succeeds in this same call. With
          // the position on the end mark, the fade-out leads to the finish and not to another
          // page.
          frame_ticks.store(KEY_ENDS_WAIT_TICKS);
          while (key_available())
            if (get_key() == 0) get_key();
          while (entry(credits_position) != PAGE_END) ++credits_position;
        }
      }
      if (frame_ticks.load() >= CREDITS_PAGE_TICKS) {
        if (entry(credits_position) != PAGE_END) ++credits_position;
        if (entry(credits_position) == PAGE_END) fade_keep_music = 0;  // the music ends with the last page
        fade_palette(0);
        credits_page_phase = RESULT_PHASE_FADING_OUT;
        credits_stage = 6;
      }
      return 0;
    case 6:
      if (fade_step_shown()) return 0;
      credits_page_phase = RESULT_PHASE_DONE;
      if (entry(credits_position) != PAGE_END) {
        credits_show_page();
        credits_stage = 4;
        return 0;
      }
      credits_stage = 7;
      return -1;
    default:
      return -1;
  }
}

// At stage 1 the title is still up and has to be closed here; later stages have closed it already.
// The stage drops to 0, so a second call does nothing.
void credits_leave() {
  if (credits_stage == 0) return;
  if (fade_palette_running()) finish_palette_fade();
  if (credits_stage == 1) title_leave();
  release_sheets();
  menu_fade_started = 0;
  credits_stage = 0;
  credits_page_phase = RESULT_PHASE_IDLE;
}
