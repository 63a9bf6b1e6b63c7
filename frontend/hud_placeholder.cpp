#include "frontend/hud.h"

// The HUD is not built yet: the message slots exist (the race animates
// them), nothing is drawn and no text is printed.

tMessageSlot message_slots[2] = {{"", 0, 0, "", -2, 32768.0f, 32768.0f, 0, 0}, {"", 0, 0, "", -2, 32768.0f, 32768.0f, 0, 0}};
uint8_t* hud_target = nullptr;

void set_player_message(const char*, int) {}
void set_big_message(const char*) {}
void set_sub_message(const char*) {}
void draw_hud(uint8_t*, int) {}
void draw_view_particles(uint8_t*, int) {}
void draw_zoom_message(const char*, const uint8_t*, const uint8_t*, int, const int32_t*) {}
void draw_zoom_submessage(const char*, const uint8_t*, const uint8_t*, int, const int32_t*) {}
void hud_print(const uint8_t*, const char*, int, int) {}
void hud_print_mirrored(const uint8_t*, const char*, int, int) {}
void hud_print_coloured_centred(const uint8_t*, const char*, int, int, int) {}
