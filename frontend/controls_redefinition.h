// Redefining the controls of one player, slot by slot: each driving action
// (and the cheat key of the special cars) is bound to whatever the player
// presses or moves next, a key or a button, axis or hat of a game
// controller. In wheel mode a captured axis opens the axis-options view
// (mode, inversion, dead zone, threshold, with the live value) before the
// next slot. Two screens host the procedure: the configure screen and the
// in-race options menu; each keeps its own running state and hands it over
// as a tRedefineHost. A finished redefinition writes ZANTOR.INI; a
// cancelled one leaves every binding and key code as it was. Main thread
// only.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int AXIS_OPTION_ROWS = 5;  // mode, invert, dead zone, threshold, done
constexpr int AXIS_OPTION_STEP = 1000;
constexpr int AXIS_OPTION_MAX = 32767;

extern int32_t binding_edit_slot;       // slot being redefined, -1 none
extern int32_t key_release_wait;        // -1 while waiting until no named key is held
extern int32_t key_bindings_backup[14];  // key_bindings as the redefinition found them

// What a host screen gives the shared procedure.
struct tRedefineHost {
  int32_t* pAxisOptions;  // the axis-options view is open
  int32_t* pAxisRow;      // its row 0..4
  char* pStatusText;      // the device line; null: the host shows none
  size_t uiStatusSize;
  uint8_t bInRace;        // the in-race menu: player 2's cheat slot also needs a player 2 car
  int (*pfnWheelMode)();  // nonzero in wheel mode
  // Clears the host's running state; `cancelled` tells a cancel from a
  // finished redefinition.
  void (*pfnEnded)(int cancelled);
};

// Starts the redefinition of player 0 or 1 (the host has set its running
// state): queue emptied, key codes and binding slots saved, capture
// baseline taken.
void redefine_begin(const tRedefineHost* host, int player);
// One frame of a running redefinition (after the host drew its page).
void redefine_step(const tRedefineHost* host);
void redefine_cancel(const tRedefineHost* host);

// 0 when `code` is of the other kind than the player's left key (below 132
// or 132 and above) for the right slots 1 and 7, else 1.
int binding_kind_matches(int slot, int code);
// -1 when an earlier slot of the same player (any of the six, for a cheat
// slot) already has this key code, else 0.
int binding_in_use(int slot, int code);
// Changes the option of axis-options row `row` of the axis binding in
// `slot`; key 75 (left) lowers a number, any other key raises it.
void toggle_axis_option(int slot, int key, int row);
// The next navigation key of the key queue as an XT code: 28 Enter, 1
// Escape, 72/75/77/80 the arrows; other keys are dropped; 0 when empty.
int read_nav_key();
// Whether any key that has a name is held.
bool named_key_held();

// The label of a binding row: config texts 14..25 for the driving slots,
// "CHEAT:" for the cheat slots.
const char* binding_slot_label(int slot);
// The slots a binding list shows for player 0 or 1 (the cheat slot only
// for the special cars); returns the count written into `slots` (at most 7).
int binding_list_slots(int player, bool in_race, int* slots);
// "RAW %d  VALUE %d  %s" of the axis binding in `slot`.
void axis_live_text(int slot, char* out, size_t size);

// Axis position bars no screen uses: the 640x400 one into the 8-bit frame
// (only in 640x400 mode), and one scaled to the frame.
void draw_axis_bar(int x, int y, int position);
void draw_axis_bar_640(int x, int y, int position);
