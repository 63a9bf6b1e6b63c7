/*
 * Shows the logo and then the title picture, each as a small state machine around a palette fade.
 * An enter handler loads the picture, blackens the palette and starts the fade-in; the update
 * handler then runs once per frame, returns 0 while it has work and -1 when finished; the leave
 * handler ends a fade still running and frees the picture. Both screens use the same background
 * slot and the same global palette fade, so one must be left before the other is entered.
 */
#include "frontend/logo_title.h"

#include <SDL3/SDL_log.h>
#include <SDL3/SDL_timer.h>

#include <cstring>

#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "frontend/frontend_globals.h"
#include "frontend/screen_framework.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "sound/sound.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/palette.h"
#include "track/picture.h"

tLogoScreen logo_screen;
tTitleScreen title_screen;

static uint64_t sdl_ticks_ms() { return SDL_GetTicks(); }
uint64_t (*logo_clock_ms)() = sdl_ticks_ms;

namespace {

// One step of a running fade, shown; true while the fade still runs.
bool fade_shown() {
  // The step that completes the fade is still presented but already returns false, so the caller
  // goes on to its next stage within the same call.
  if (!fade_palette_running()) return false;
  fade_palette_step();
  present_frame();
  return fade_palette_running() != 0;
}

// The hot-spot frame of a full-screen picture, with a click made before it
// dropped: only a click while the picture stands counts.
void start_click_wait() {
  if (g_snapshot_mode) return;
  hotspots_begin(640, 400);
  pointer_clicked();
}

// The picture into slot 0 and the frame, under a black palette that then
// fades in.
void show_full_screen(const char* picture, const char* palette) {
  load_palette(palette);
  load_front_picture(FRONT_SLOT_BACKGROUND, picture);
  // Without a picture or a frame buffer nothing is copied, and the screen's stages still run
  // through.
  if (front_pictures[FRONT_SLOT_BACKGROUND] && screen_buffer)
    copy_screen_picture(screen_buffer, front_pictures[FRONT_SLOT_BACKGROUND]);
}

// A sample on any speech channel counts, not just the title speech.
bool title_speech_playing() {
  for (int channel = 0; channel < SPEECH_CHANNELS; ++channel)
    if (!DIGISampleDone(channel)) return true;
  return false;
}

}  // namespace

void logo_enter() {
  hires = -1;
  set_display_mode();
  show_full_screen("haldrun.bm", "haldrun.pal");
  clear_palette();
  fade_palette(PALETTE_FULL_LEVEL);
  clear_key_queue();
  logo_screen = tLogoScreen{1, 1, 0};
}

int logo_update() {
  tLogoScreen& s = logo_screen;
  if (!s.bActive) return -1;
  switch (s.iStage) {
    case 1:
      if (fade_shown()) return 0;
      frame_ticks = 0;
      // The hold starts when the fade-in has ended: with the clock at 12000 it lasts until 17000.
      s.uiHoldEnd = logo_clock_ms() + LOGO_HOLD_MS;
      start_click_wait();
      s.iStage = 2;
      return 0;
    case 2:
      // Keys do not end the logo; a click does.
      if ((g_snapshot_mode || !pointer_clicked()) && logo_clock_ms() < s.uiHoldEnd) {
        present_frame();
        return 0;
      }
      fade_palette(0);
      s.iStage = 3;
      return 0;
    case 3:
      if (fade_shown()) return 0;
      s.iStage = 0;
      s.bActive = 0;
      return -1;
    default:
      return -1;
  }
}

void logo_leave() {
  finish_palette_fade();
  release_front_picture(FRONT_SLOT_BACKGROUND);
  logo_screen = tLogoScreen{};
}

// A pair is chosen only when picture and palette both exist, so a lone title.bm never gets a
// foreign palette.
void title_picture_files(const char** picture, const char** palette) {
  if (file_exists_nocase("title.bm") && file_exists_nocase("title.pal")) {
    *picture = "title.bm";
    *palette = "title.pal";
  } else if (file_exists_nocase("quinped.bm") && file_exists_nocase("quinped.pal")) {
    *picture = "quinped.bm";
    *palette = "quinped.pal";
  } else {
    *picture = "quintit.bm";
    *palette = "quintit.pal";
  }
}

void title_enter() {
  hires = 0;
  set_display_mode();
  hires = -1;
  set_display_mode();
  const char *picture, *palette;
  title_picture_files(&picture, &palette);
  show_full_screen(picture, palette);
  loadlanguagesamples();
  clear_palette();
  fade_palette(PALETTE_FULL_LEVEL);
  clear_key_queue();
  // Either bit of 0x202 is enough: cheat_flags 0x200 gives bSpeech 1.
  title_screen = tTitleScreen{1, static_cast<uint8_t>((cheat_flags & 0x202) != 0), 1};
}

int title_update() {
  tTitleScreen& s = title_screen;
  if (!s.bActive) return -1;
  if (s.iStage == 1) {
    if (fade_shown()) return 0;
    if (s.bSpeech) dospeechsample(TITLE_SPEECH_SAMPLE, 0x8000);
    start_click_wait();
    s.iStage = 2;
  }
  // Stage 1 falls through to here in the same call. Without speech, sound or a loaded sample the
  // fade-out therefore starts at once, and the picture stands only for its two fades.
  if (s.iStage == 2) {
    if (!g_snapshot_mode && pointer_clicked()) {
      s.bSpeech = 0;
    } else if (s.bSpeech && soundon && g_sample_data[TITLE_SPEECH_SAMPLE] && title_speech_playing()) {
      present_frame();
      return 0;
    }
    fade_palette(0);
    s.iStage = 3;
    return 0;
  }
  // The stage stays at 3 and bActive stays set, since title_leave() needs bActive to do its
  // clean-up.
  if (s.iStage == 3) return fade_shown() ? 0 : -1;
  return -1;
}

void title_leave() {
  // Makes a second leave harmless: the samples are freed and the character maps changed once per
  // title_enter().
  if (!title_screen.bActive) return;
  finish_palette_fade();
  release_front_picture(FRONT_SLOT_BACKGROUND);
  freelanguagesamples();
  if (std::strcmp(g_language, "Brazilian") == 0 || std::strcmp(g_language, "Saspanish") == 0) {
    SDL_Log("Language: update font1_ascii and font2_ascii to support '%s'", g_language);
    // Row 0 is the map the menus print with, so overwriting it with row 1 switches the text
    // without touching any caller.
    for (uint8_t(*map)[CHARACTER_MAP_SIZE] : {font1_map, font2_map, font3_map, font4_map})
      std::memcpy(map[0], map[1], CHARACTER_MAP_SIZE);
    fold_accented_glyphs(font1_ascii);
    fold_accented_glyphs(font2_ascii);
  }
  title_screen = tTitleScreen{};
}
