// The in-race HUD as the race frame calls it: the dashboard and the view's
// screen particles, the two message slots with their zoom, the HUD text
// printers and the in-race options menu. hud_placeholder.cpp holds the least
// of it (nothing is drawn) until the HUD is built.
#pragma once
#include <cstdint>

// Puts `text` into view `view`'s message line and starts its zoom.
void set_player_message(const char* text, int view);
// The big message of view 0, unless one is showing; enables the second line.
void set_big_message(const char* text);
// The second message line, while a message has enabled it.
void set_sub_message(const char* text);

// A message slot (slot 0 player 1's view and the big messages, slot 1
// player 2's). state: -2 hidden, -1 zooming out, 0 zooming in, above 0
// ticks left to hold. The scale divides the glyph size in 1/64 units: 64
// normal, 32768 invisible.
constexpr int MESSAGE_TEXT_SIZE = 24;
struct tMessageSlot {
  char szText[MESSAGE_TEXT_SIZE];
  int32_t iKind;        // -1 a player message, 0 a big message
  int32_t iSecondLine;  // -1 when a second line is drawn
  char szSecond[MESSAGE_TEXT_SIZE];
  int32_t iState;
  float fTargetScale;
  float fStartScale;
  uint64_t uStartTime;  // ns of the timer tick at which the last step was set
  int32_t iAccepted;
};
extern tMessageSlot message_slots[2];

// The frame the HUD draws into (the view's top-left pixel).
extern uint8_t* hud_target;

// The dashboard of the view showing `car`, and its screen particles.
void draw_hud(uint8_t* frame, int car);
void draw_view_particles(uint8_t* frame, int car);
// A slot's first and second message line with its zoom.
void draw_zoom_message(const char* text, const uint8_t* map, const uint8_t* picture, int slot, const int32_t* offsets);
void draw_zoom_submessage(const char* text, const uint8_t* map, const uint8_t* picture, int slot,
                          const int32_t* offsets);
// HUD text at a 320x200-based position scaled by scr_size / 64 (the
// mirrored one runs right to left from its right end).
void hud_print(const uint8_t* font, const char* text, int x, int y);
void hud_print_mirrored(const uint8_t* font, const char* text, int right_x, int y);
void hud_print_coloured_centred(const uint8_t* font, const char* text, int x, int y, int colour);
// The in-race options pages while the pause menu is open.
void race_options_menu();
