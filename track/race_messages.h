// The race messages: short texts that zoom into the middle of a player's
// view, hold and zoom away (the countdown, lap and place calls, records,
// wrecks, network notices). Two slots, one per view row (slot 0 player 1's
// view and the big messages, slot 1 player 2's on a split screen); the three
// setters that put text into them; the drawing of a slot's first and second
// line with the zoom interpolated between timer ticks; and the race-time
// formatter that callers build such texts with. The per-tick zoom runs in the
// race (core/messages.h, animate_messages). Main thread only.
#pragma once
#include <cstdint>

// A slot's state: -2 hidden, -1 zooming out, 0 zooming in, above 0 ticks
// left to hold. The scale divides the glyph size in 1/64 units: 64 draws
// glyphs at their size (times scr_size / 64), 128 at half, 32768 invisible.
constexpr int MESSAGE_TEXT_SIZE = 24;  // 23 characters and the terminator
constexpr float MESSAGE_SCALE_HIDDEN = 32768.0f;
constexpr float MESSAGE_SCALE_FULL = 64.0f;
constexpr int MESSAGE_HOLD_TICKS = 72;
struct tMessageSlot {
  char szText[MESSAGE_TEXT_SIZE];
  int32_t iKind;        // -1 a player message, 0 a big message
  int32_t iSecondLine;  // -1 when the second line is drawn
  char szSecond[MESSAGE_TEXT_SIZE];
  int32_t iState;
  float fTargetScale;
  float fStartScale;
  uint64_t uStartTime;  // ns of the timer tick at which the last step was set
  int32_t iAccepted;    // -1 when the slot's last set request was taken
};
extern tMessageSlot message_slots[2];

// Shows a player message in slot 0 or 1: a hidden slot zooms in from
// nothing, one zooming out zooms back in, a held one holds 72 ticks again.
// The second line is dropped.
void set_player_message(const char* text, int slot);
// A big message in slot 0, refused while a player message occupies it.
void set_big_message(const char* text);
// Slot 0's second line, when its last request was accepted.
void set_sub_message(const char* text);
// Sets a message slot's target zoom scale: the old target becomes the start
// scale, the time of the last timer tick the start time.
void set_message_scale(int slot, float scale);

// Slot `slot`'s scale at drawing time, interpolated from the start to the
// target scale over one timer tick (the target at once in snapshot mode).
float message_zoom_scale(int slot);
// A slot's first and second line in the font `picture` with the character
// map and the glyph offsets given.
void draw_zoom_message(const char* text, const uint8_t* map, const uint8_t* picture, int slot, const int32_t* offsets);
void draw_zoom_submessage(const char* text, const uint8_t* map, const uint8_t* picture, int slot,
                          const int32_t* offsets);
// One glyph at zoom scale h (320x200 units); the pen x moves on.
void draw_zoom_glyph(const uint8_t* picture, uint8_t character, int* pen_x, int pen_y, const uint8_t* map, float h);

// Whole hundredths of a race time, cut toward zero: trunc(seconds x 100.0)
// in double precision (the float widened first), a float that lies within
// its own precision (one FLT_EPSILON of the value) of a whole hundredth
// taken as that hundredth, so that every screen, the records and the
// messages round one time the same way and a stored record reads back as it
// was written. NaN counts as negative; values beyond the int range are held
// at its ends.
int32_t race_time_hundredths(float seconds);
// "MM:SS:hh" and a terminator into a buffer of at least 9 bytes, at most
// 99:59:99, or "--:--:--" for a negative time.
void format_race_time(char* buffer, float seconds);
