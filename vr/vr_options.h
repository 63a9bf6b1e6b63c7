// The VR mode's two comfort settings, kept in their own small text file
// zantor-vr.ini beside the executable (or in the per-user folder): the
// comfort vignette (off, mild, strong) and the HUD layout (original, spread,
// wide). Read when the VR runtime starts, changed from the VR page of the
// in-race options menu, which saves them at once. Also the labels and steps
// that page uses. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

struct tVrOptions {
  int32_t vignette;  // 0 off, 1 mild, 2 strong
  int32_t hud;       // 0 original, 1 spread, 2 wide
};

constexpr const char* VR_OPTIONS_FILE_NAME = "zantor-vr.ini";

tVrOptions vr_options_default();
// Reads the file into the current record (the defaults where it is missing).
void vr_options_load();
tVrOptions vr_options_get();
// Makes the record current and writes the file whole, keeping what else it
// holds, as the game's other settings files are written (a temporary synced
// to disk, then renamed over it). A file too large to be ours is left alone.
void vr_options_save(const tVrOptions* options);

// The settings of a file's text into `options`; the number of the two keys
// that were read (each counted once).
int vr_options_parse(const char* text, tVrOptions* options);
// 0 "vignette", 1 "hud", -1 any other key (matched without regard to case).
int vr_options_key_index(const char* key_start, const char* key_end);
// One value (the rest of a setting line): true with `out` set when it is a
// single known word of at most 31 characters.
bool vr_options_parse_vignette(const char* text, int32_t* out);
bool vr_options_parse_hud(const char* text, int32_t* out);
// `existing` (none or empty: a new file with its comment line) rewritten
// with the record's values into `buffer`; the length, or 0 when it does not
// fit (the buffer then holds an empty text).
size_t vr_options_format(const char* existing, const tVrOptions* options, char* buffer, size_t capacity);
// The file's text (SDL_free it), or none; read through the platform's open
// that never waits, so a pipe, a device or a folder in its place (or a file
// over 1 MiB) reads as none at once.
char* vr_options_read_file();

const char* vr_vignette_name(int32_t value);    // "off", "mild", "strong"
const char* vr_hud_layout_name(int32_t value);  // "original", "spread", "wide"
const char* vr_hud_layout_label(int32_t value); // "ORIGINAL", "SPREAD", "WIDE"
int32_t vr_vignette_next(int32_t value);
int32_t vr_hud_layout_next(int32_t value);
int32_t vr_hud_layout_prev(int32_t value);

// The options page: row 0 is the page's own item, 1 VIGNETTE, 2 HUD LAYOUT.
const char* vr_options_row_label(int row);
const char* vr_options_value_label(const tVrOptions* options, int row);
int vr_options_row_up(int row);
int vr_options_row_down(int row);
// Steps the row's value forward (direction > 0) or backward (< 0).
bool vr_options_step(tVrOptions* options, int row, int direction);
