// Keyboard queue in the DOS game's terms: PC XT set-1 scan codes in, ASCII
// (or 0 followed by an extended code) out. The platform's event pump feeds
// key_event; menus and the race read with key_available/get_key. Main thread
// only.
#pragma once
#include <cstdint>

// Held keys by scan code. Codes 128..139 are the DOS game's joystick
// pseudo-keys that the front end reads, so the table covers them too.
constexpr int KEY_STATE_SIZE = 140;
constexpr int KEY_QUEUE_SIZE = 64;
extern uint8_t key_state[KEY_STATE_SIZE];
extern uint8_t key_queue[KEY_QUEUE_SIZE];
extern int key_head;     // write index
extern int key_tail;     // read index; empty when equal to key_head
extern int key_pending;  // extended code still to be returned, 0 = none
extern uint8_t key_history[3];  // last three codes of a possible Pause sequence
extern int pause_requested;     // -1 once the Pause key asked for a pause
extern const int8_t scancode_to_ascii[128];

// Scan codes used by name elsewhere.
constexpr int SCAN_ESC = 0x01;
constexpr int SCAN_ENTER = 0x1C;
constexpr int SCAN_PAUSE_PREFIX = 0xE1;

void key_event(int code);
int key_available();  // -1 when something can be read, else 0
int get_key();
void flush_keys();
int clear_key_queue();  // as flush_keys; returns the write index
