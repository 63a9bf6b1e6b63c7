#include "base/keyboard.h"

#include "base/game_globals.h"

uint8_t key_state[KEY_STATE_SIZE];
uint8_t key_queue[KEY_QUEUE_SIZE];
int key_head = 0;
int key_tail = 0;
int key_pending = 0;
uint8_t key_history[3];
int pause_requested = 0;

// 127 = no meaning; positive = ASCII; negative -c = extended key c.
const int8_t scancode_to_ascii[128] = {
    // 0x00
    127, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8, 9,
    // 0x10
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '[', ']', 13, 127, 'A', 'S',
    // 0x20
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ';', '\'', '`', 127, '#', 'Z', 'X', 'C', 'V',
    // 0x30
    'B', 'N', 'M', ',', '.', '/', 127, 127, 127, ' ', 127, -59, -60, -61, -62, -63,
    // 0x40
    -64, -65, -66, -67, -68, 127, 127, -71, -72, -73, '-', -75, 127, -77, 127, -79,
    // 0x50
    -80, -81, -82, -83, 127, 127, '\\', -87, -88, 127, 127, 127, 127, 127, 127, 127,
    // 0x60
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
    // 0x70
    127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127,
};

static int queue_free_entries() {
  // One entry always stays unused so that a full ring differs from an empty one.
  return (key_tail - key_head - 1 + KEY_QUEUE_SIZE) % KEY_QUEUE_SIZE;
}

static void remember_for_pause(uint8_t code) {
  // The Pause key only means "pause" while a race runs.
  if (attract_demo || frontend_active) return;
  key_history[0] = key_history[1];
  key_history[1] = key_history[2];
  key_history[2] = code;
  if (key_history[0] == 0xE1 && key_history[1] == 0x1D && key_history[2] == 0x45) pause_requested = -1;
}

void key_event(int code_in) {
  uint8_t code = static_cast<uint8_t>(code_in);
  // 0xE1 opens the Pause key's sequence. It has bit 0x80 set but is no
  // release: it only enters the history, so that Pause can be recognised.
  if (code == SCAN_PAUSE_PREFIX) {
    remember_for_pause(code);
    return;
  }
  if (code & 0x80) {
    key_state[code & 0x7F] = 0;
    return;
  }
  key_state[code] = 1;
  remember_for_pause(code);
  if (code >= 72 && code <= 80) {
    // Arrow and keypad block: the extended form 0, code. A key that needs two
    // entries is dropped when only one is free, so the ring never overruns.
    if (queue_free_entries() < 2) return;
    key_queue[key_head] = 0;
    key_queue[(key_head + 1) % KEY_QUEUE_SIZE] = code;
    key_head = (key_head + 2) % KEY_QUEUE_SIZE;
    return;
  }
  if (queue_free_entries() < 1) return;
  key_queue[key_head] = code;
  key_head = (key_head + 1) % KEY_QUEUE_SIZE;
}

int key_available() { return (key_pending != 0 || key_head != key_tail) ? -1 : 0; }

int get_key() {
  if (key_pending) {
    int c = key_pending;
    key_pending = 0;
    return c;
  }
  if (key_head == key_tail) return 0;
  int v = scancode_to_ascii[key_queue[key_tail] & 0x7F];
  key_tail = (key_tail + 1) % KEY_QUEUE_SIZE;
  if (v < 0) {
    key_pending = -v;
    return 0;
  }
  return v;
}

void flush_keys() {
  while (key_available()) get_key();
}

int clear_key_queue() {
  flush_keys();
  return key_head;
}
