// The two full-screen pictures that open the program: the maker's logo (game
// state 1) fades in, holds for 5 s or until a click, and fades out; the title
// picture (state 2, also the loading picture before every race) fades in,
// plays the title speech with two of the cheats, and fades out. The game
// core's wrappers move on when an update returns nonzero. The title's leave
// handler adapts the character maps to the two languages that need accented
// letters. Main thread only.
#pragma once
#include <cstdint>

constexpr uint64_t LOGO_HOLD_MS = 5000;
constexpr int TITLE_SPEECH_SAMPLE = 88;

struct tLogoScreen {
  uint8_t bActive;
  int32_t iStage;     // 1 fade-in, 2 hold, 3 fade-out, 0 done
  uint64_t uiHoldEnd; // SDL milliseconds
};
extern tLogoScreen logo_screen;

struct tTitleScreen {
  uint8_t bActive;
  uint8_t bSpeech;  // the title speech plays (cheat_flags 0x202)
  int32_t iStage;   // 1 fade-in, 2 show, 3 fade-out, 0 done
};
extern tTitleScreen title_screen;

// The clock of the logo's hold (SDL_GetTicks; tests put their own).
extern uint64_t (*logo_clock_ms)();

void logo_enter();
int logo_update();  // -1 when done
void logo_leave();
void title_enter();
int title_update();  // -1 when done
void title_leave();
// The title pair that title_enter shows: "title", else "quinped" when both of
// its files exist, else "quintit" (not checked). Picture and palette names.
void title_picture_files(const char** picture, const char** palette);
