/*
 * Lists, loads, saves, deletes and assembles replay files, and draws the menus that ask for it.
 * replay_file_menu is the entry for a frame: it passes waiting keys to replay_menu_key, which acts
 * by replay_panel_state, and then draws the menu for that state. Enter in a list goes through
 * run_list_enter to the action, which takes its target from replay_edit_name, whether typed or
 * copied from the selected row. An action leaves replay_panel_state at 0 when done, or at the
 * number of a message or question to show next. Copies and assembled replays are built in a
 * temporary beside the target and renamed over it.
 */
#include "core/replay_files.h"

#include <SDL3/SDL_log.h>
#include <dirent.h>
#include <fnmatch.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/game_globals.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/screen.h"
#include "base/views.h"
#include "core/control_tick.h"
#include "core/race.h"
#include "core/replay.h"
#include "core/replay_panel.h"
#include "platform/files.h"
#include "platform/pointer.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/palette.h"
#include "track/picture.h"

// Each row holds up to 8 characters and a zero, without folder or extension; replay_path_of puts
// both back.
char replay_file_list[REPLAY_LIST_MAX][9];
// replay_file_top is the index of the first row entry on show and stays a multiple of 3, because
// the list is a grid of 3 columns by 6 lines.
int32_t replay_file_count = 0, replay_file_selected = 0, replay_file_top = 0;
// The menu kind (1..4) the list was last read for. Setting it to 0 makes the next list menu read
// the folder again, which is needed after files change.
int32_t replay_menu_listed = 0;
char replay_edit_name[9] = "";
// The lit line of the operations menu, 0..2; the panel state it opens is this plus 1.
int32_t replay_file_option = 0;
// -1 while replay_load tears the race down and builds it again, otherwise 0.
int32_t replay_reloading = 0;

static const char* const TEMPORARY_REPLAY = "../REPLAYS/REPLAY.TMP";
// Set while the player is asked whether the unsaved recording may go.
static bool delete_needs_confirm = false;
// Panel states: 0 closed, 1 load, 2 save, 3 delete, 4 assemble, 5 file operations, 6..9 messages,
// 10 this question.
constexpr int REPLAY_CONFIRM_STATE = 10;

// The name is cut at 8 characters, so the longest path is 11 + 8 + 4 = 23 characters and fits the
// 32 bytes.
void replay_path_of(const char* name, char out[32]) { std::snprintf(out, 32, "../REPLAYS/%.8s.GSS", name); }

int replay_name_compare(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

void replay_list_files(const char* pattern) {
  replay_file_count = 0;
  std::string folder = ".", mask = pattern;
  if (const char* slash = std::strrchr(pattern, '/')) {
    folder.assign(pattern, slash);
    mask = slash + 1;
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    // The limit cuts in the order the folder is read, before the sort, so in an overfull folder
    // the names left out are not the last ones of the alphabet.
    if (replay_file_count >= REPLAY_LIST_MAX) break;
    if (fnmatch(mask.c_str(), e->d_name, FNM_CASEFOLD) != 0) continue;
    char* row = replay_file_list[replay_file_count++];
    int n = 0;
    while (n < 8 && e->d_name[n] && e->d_name[n] != '.') {
      row[n] = e->d_name[n];
      ++n;
    }
    row[n] = '\0';
  }
  closedir(dir);
  std::qsort(replay_file_list, replay_file_count, sizeof replay_file_list[0], replay_name_compare);
}

void replay_file_menu_close() {
  replay_panel_state = 0;
  replay_file_menu_lit = 0;
  replay_reel_position = replay_position;
}

// With an empty list or a selection outside it, the name being edited is left alone.
static void copy_selected_name() {
  if (replay_file_selected >= 0 && replay_file_selected < replay_file_count)
    std::snprintf(replay_edit_name, sizeof replay_edit_name, "%s", replay_file_list[replay_file_selected]);
}

static void scroll_into_view() {
  if (replay_file_selected < replay_file_top) replay_file_top = replay_file_selected / 3 * 3;
  // Puts the selected line at the bottom of the 6 shown. Selecting 20 with top 0 gives 18 - 15 =
  // 3, which shows 3..20.
  if (replay_file_selected >= replay_file_top + 18) replay_file_top = replay_file_selected / 3 * 3 - 15;
  if (replay_file_top < 0) replay_file_top = 0;
}

// A write that failed: message 6 for "out of memory" (error 12), else 7.
static void write_failed(int error) { replay_panel_state = error == ENOMEM ? 6 : 7; }

// Callers close the old handle first and set replay_file_name to wherever the recording now is.
static void reopen_watched() { replay_file = fopen_nocase(replay_file_name, "rb"); }

// The menu closes even when the list is empty and nothing is loaded. The file comes from
// replay_edit_name, so a typed name counts over the lit row.
void replay_load() {
  replay_file_menu_close();
  if (replay_file_count <= 0) return;
  replay_reloading = -1;
  race_teardown();
  // The name and the mode must be set before race_init, which starts the race anew from them.
  replay_path_of(replay_edit_name, replay_file_name);
  replay_mode = 2;
  replay_halt();
  frame_ticks.store(replay_position);
  race_init();
  // Ticks that gathered during the reload are dropped and the frame counter is set once more to
  // the replay's position, so play does not begin with a jump.
  pending_ticks.store(0);
  frame_ticks.store(replay_position);
  replay_fraction = 0;
  frontend_active = 0;
  replay_camera_car = watched_car[0];
  replay_reloading = 0;
}

// A file that is to replace `path` is written as "path.new" and renamed over
// it once whole, so the old file stays until the new one is complete. Null
// (with the failure shown) when the temporary cannot be created.
static FILE* open_replacement(const char* path, char* temporary, size_t size) {
  std::snprintf(temporary, size, "%s.new", path);
  FILE* out = std::fopen(temporary, "wb");
  if (!out) {
    SDL_Log("replay: cannot create %s", path);
    write_failed(errno);
  }
  return out;
}

// Puts the written temporary in place of `path`, or, after an error, removes
// it and shows the failure; true when the file was replaced.
static bool put_replacement_in_place(const char* temporary, const char* path, int error) {
  // errno may be 0 after a failure; EIO then stands in, since an error of 0 would count as
  // success.
  if (!error && std::rename(temporary, path) != 0) error = errno ? errno : EIO;
  if (!error) return true;
  std::remove(temporary);
  write_failed(error);
  return false;
}

// Copies the watched file into a temporary beside `path` and puts it in
// place; the old file stays whole until the copy is complete.
static void copy_watched_to(const char* path) {
  char temporary[64];
  FILE* out = open_replacement(path, temporary, sizeof temporary);
  if (!out) return;
  // The watched replay is still in use through this same handle, so its read position is kept here
  // and put back after the copy.
  const long read_at = std::ftell(replay_file);
  std::fseek(replay_file, 0, SEEK_SET);
  static uint8_t block[REPLAY_COPY_BLOCK];
  int error = 0;
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, replay_file);
    if (got && std::fwrite(block, 1, got, out) != got) {
      error = errno ? errno : EIO;
      break;
    }
    // A short read ends the copy. A file that is an exact multiple of the block takes one more
    // read, which returns 0.
    if (got < sizeof block) break;
  }
  // Buffered bytes may reach the disk only now, so a full disk can first show here. An earlier
  // error is kept.
  if (std::fclose(out) != 0 && !error) error = errno ? errno : EIO;
  std::fseek(replay_file, read_at, SEEK_SET);
  put_replacement_in_place(temporary, path, error);
}

// Three cases: the unsaved recording is renamed, another watched replay is copied, and saving the
// watched replay under its own name touches no file.
void replay_save_as() {
  char path[32];
  replay_path_of(replay_edit_name, path);
  // Cleared before the work, because write_failed sets it to 6 or 7; the test further down reads a
  // remaining 0 as success.
  replay_panel_state = 0;
  if (std::strcmp(replay_file_name, TEMPORARY_REPLAY) == 0) {
    // The recording becomes the named replay: a rename replaces the old
    // file at once, and a failed rename leaves both as they were.
    if (replay_file) std::fclose(replay_file);
    // Closed and nulled before the rename, as some systems refuse to rename an open file.
    replay_file = nullptr;
    if (rename_nocase(TEMPORARY_REPLAY, path) == 0)
      std::snprintf(replay_file_name, sizeof replay_file_name, "%s", path);
    else
      write_failed(errno);
    // Runs after success and failure alike: replay_file_name changed only if the rename worked, so
    // it names the right file in both cases.
    reopen_watched();
  } else if (std::strcmp(path, replay_file_name) != 0 && replay_file) {
    copy_watched_to(path);
  }
  frame_ticks.store(replay_position);
  replay_menu_listed = 0;
  if (replay_panel_state == 0) replay_file_menu_lit = 0;
  file_written_hook();
}

// Any other replay is simply removed. The watched one is renamed to REPLAY.TMP instead, so it can
// go on playing, and whatever REPLAY.TMP held before is lost; replay_delete asks about that first.
static void delete_now(const char* path) {
  if (std::strcmp(path, replay_file_name) != 0) {
    remove_nocase(path);
  } else {
    remove_nocase(TEMPORARY_REPLAY);
    if (replay_file) std::fclose(replay_file);
    replay_file = nullptr;
    if (rename_nocase(path, TEMPORARY_REPLAY) == 0)
      std::snprintf(replay_file_name, sizeof replay_file_name, "%s", TEMPORARY_REPLAY);
    // If the rename failed, the name is unchanged and the replay is opened again where it was.
    reopen_watched();
  }
  frame_ticks.store(replay_position);
  replay_panel_state = 0;
  replay_menu_listed = 0;
}

void replay_delete() {
  char path[32];
  replay_path_of(replay_edit_name, path);
  // Deleting the watched replay moves it to REPLAY.TMP: an unsaved
  // recording there is not thrown away without the player's word.
  if (std::strcmp(path, replay_file_name) == 0 && std::strcmp(replay_file_name, TEMPORARY_REPLAY) != 0 &&
      file_exists_nocase(TEMPORARY_REPLAY)) {
    // The answer arrives in replay_menu_key, which builds the path again from replay_edit_name, so
    // that name must stay unchanged until then.
    delete_needs_confirm = true;
    replay_panel_state = REPLAY_CONFIRM_STATE;
    return;
  }
  delete_now(path);
}

// Outside edit mode every frame is kept. The limit is tested before the lookup, so
// replay_frame_selected is asked only about frames below REPLAY_DROP_FRAMES; later frames cannot
// be dropped.
static bool frame_kept(int32_t frame) {
  return !replay_edit_mode || frame >= REPLAY_DROP_FRAMES || !replay_frame_selected(frame);
}

// Writes a new replay from the watched one without its dropped frames. Cut frame numbers are moved
// to match, and the toggling bits of the car records are adjusted where frames were taken out.
void replay_assemble() {
  if (replay_mode != 2 || !replay_file) return;
  replay_halt();
  frame_ticks.store(replay_position);
  replay_menu_listed = 0;
  char path[32];
  replay_path_of(replay_edit_name, path);
  // The watched file is the source of the copy, so it may not be the target too; message 9 says
  // so.
  if (std::strcmp(path, replay_file_name) == 0) {
    replay_panel_state = 9;
    return;
  }
  char temporary[64];
  FILE* out = open_replacement(path, temporary, sizeof temporary);
  if (!out) return;
  static uint8_t block[REPLAY_COPY_BLOCK];
  int error = 0;
  // The header, then the cut list rewritten to the kept frames.
  std::fseek(replay_file, 0, SEEK_SET);
  if (std::fread(block, 1, replay_header_size, replay_file) != static_cast<size_t>(replay_header_size)) error = EIO;
  int written_cuts = 0;
  int32_t kept = 0, from = 0;
  uint8_t* cuts = block + REPLAY_CUTS_OFFSET;
  // Clears the old table in the copied header, so slots beyond the new count hold zeros.
  std::memset(cuts, 0, REPLAY_MAX_CUTS * 6);
  for (int i = 0; i < replay_cut_count; ++i) {
    // `kept` is the number of kept frames before this cut, which is its frame in the new file.
    // `from` carries on from the previous cut, so no frame is counted twice.
    for (int32_t f = from; f < replay_cuts[i].frame; ++f) kept += frame_kept(f);
    from = replay_cuts[i].frame > from ? replay_cuts[i].frame : from;
    uint8_t* entry = cuts + 6 * written_cuts;
    // Cuts that fall on the same new frame become one and the later wins. With cuts at 0, 10 and
    // 20 and frames 10..19 dropped, the last two both land on 10, and the view and car of the cut
    // at 20 are written there. Frame order thus stays strict, as replay_parse_header demands.
    if (written_cuts > 0 && static_cast<int32_t>(get_le32(cuts + 6 * (written_cuts - 1) + 2)) == kept)
      entry -= 6;
    else
      ++written_cuts;
    entry[0] = replay_cuts[i].view;
    entry[1] = replay_cuts[i].car;
    put_le32(entry + 2, static_cast<uint32_t>(kept));
  }
  block[REPLAY_CUT_COUNT_OFFSET] = static_cast<uint8_t>(written_cuts);
  if (!error && std::fwrite(block, 1, replay_header_size, out) != static_cast<size_t>(replay_header_size))
    error = errno ? errno : EIO;
  // The kept frames; at each splice the respawn bits toggle (the smoke
  // restarts at the cut) and the sound bytes keep their sign (no stray
  // sound event).
  int32_t flip[16], last_respawn[16], sign[16], last_sound[16];
  // With these start values the first kept frame is treated as a splice too: its respawn bit
  // always comes out 0 and its sound byte is never negative.
  for (int i = 0; i < 16; ++i) {
    flip[i] = 0;
    last_respawn[i] = 1;
    sign[i] = 1;
    last_sound[i] = 1;
  }
  // Whole frames per block, so no record is split between two reads. An incomplete frame at the
  // end of the file is not counted by fread and is left out.
  const int per_read = REPLAY_COPY_BLOCK / replay_frame_size;
  int32_t frame = 0, frames_out = 0;
  bool splice = true;
  std::fseek(replay_file, replay_header_size, SEEK_SET);
  while (!error) {
    const size_t got = std::fread(block, replay_frame_size, per_read, replay_file);
    // `frame` counts the frames of the source, dropped ones included, because frame_kept works in
    // those numbers.
    for (size_t n = 0; n < got && !error; ++n, ++frame) {
      uint8_t* f = block + n * replay_frame_size;
      if (!frame_kept(frame)) {
        splice = true;
        continue;
      }
      for (int k = 0; k < race_car_count; ++k) {
        uint8_t* car = f + k * REPLAY_CAR_FRAME_SIZE;
        if (splice) {
          // Makes the respawn bit differ from the last one written: 1 before and 1 after the
          // splice gives a flip, so 0 is written. The flip holds until the next splice, so toggles
          // within the kept stretch survive.
          flip[k] = last_respawn[k] == ((car[26] >> 3) & 1) ? 1 : 0;
          // After a written 4, a stored -6 followed by 9 becomes 6 and then -9: no event at the
          // splice, but the real one still changes the sign.
          sign[k] = last_sound[k] * static_cast<int8_t>(car[3]) < 0 ? -1 : 1;
        }
        car[26] ^= static_cast<uint8_t>(flip[k] << 3);
        last_respawn[k] = (car[26] >> 3) & 1;
        car[3] = static_cast<uint8_t>(sign[k] * static_cast<int8_t>(car[3]));
        last_sound[k] = static_cast<int8_t>(car[3]);
      }
      splice = false;
      if (std::fwrite(f, 1, replay_frame_size, out) != static_cast<size_t>(replay_frame_size))
        error = errno ? errno : EIO;
      else
        ++frames_out;
    }
    if (got < static_cast<size_t>(per_read)) break;
  }
  if (std::fclose(out) != 0 && !error) error = errno ? errno : EIO;
  // Puts the handle back at the record of the frame being watched, since the passes above moved
  // it.
  std::fseek(replay_file, replay_header_size + static_cast<long>(replay_position) * replay_frame_size, SEEK_SET);
  // With each frame dropped there is nothing to put in place, so an existing file under that name
  // stays as it was.
  if (!error && frames_out == 0) {
    std::remove(temporary);
    replay_panel_state = 8;
    return;
  }
  if (!put_replacement_in_place(temporary, path, error)) return;
  replay_panel_state = 0;
  file_written_hook();
}

// --- The menus -----------------------------------------------------------

static int scale() { return hires ? 2 : 1; }
static int pitch() { return hires ? 640 : 320; }

// A darkened box through shade table 3, in 320x200 units.
static void dark_box(int left, int top, int right, int bottom) {
  // Coordinates are doubled in hires and clipped to the screen. Pixels are palette indices, so
  // darkening replaces each index through the table.
  if (!screen_buffer) return;
  const int s = scale(), w = pitch(), h = hires ? 400 : 200;
  for (int y = top * s; y < bottom * s && y < h; ++y)
    for (int x = left * s; x < right * s && x < w; ++x)
      if (x >= 0 && y >= 0) screen_buffer[y * w + x] = shade_tables[3][screen_buffer[y * w + x]];
}

// The menus print in the race's panel font (320x200 units scaled by
// scr_size / 64): titles and messages in the actions colour, the selected
// line plain, the others dimmed.
constexpr int MENU_TITLE_COLOUR = 231, MENU_LINE_COLOUR = 143, MENU_DIM_COLOUR = 131, MENU_TYPED_COLOUR = 255;

static const uint8_t* menu_font() { return hud_pictures[1]; }

static void centred(const char* text, int x, int y, int colour = MENU_TITLE_COLOUR) {
  hud_print_coloured_centred(menu_font(), text, x, y, colour);
}

// An empty text slot gives the built-in English words.
static const char* text_slot(int slot, const char* fallback) {
  return front_texts[slot][0] ? front_texts[slot] : fallback;
}

// Carries out the list menu's action for `kind`, which equals the panel state it was opened with.
static void run_list_enter(int kind) {
  replay_click();
  if (kind == 1) {
    replay_load();
    // Edit mode and the open block belonged to the replay just left, so both are reset.
    replay_edit_mode = 0;
    replay_block_open = 0;
  } else if (kind == 2) {
    // Saving needs a name; without one the menu stays open.
    if (!replay_edit_name[0]) return;
    replay_save_as();
  } else if (kind == 3) {
    replay_delete();
  } else if (kind == 4) {
    replay_assemble();
  }
  // The menu stays lit if the action left a message or the confirm question in replay_panel_state.
  if (replay_panel_state == 0) replay_file_menu_lit = 0;
  replay_reel_position = replay_position;
}

// Clamps to the list, then copies the row's name into replay_edit_name, which replaces anything
// typed there.
static void move_selection(int to) {
  if (replay_file_count <= 0) return;
  if (to < 0) to = 0;
  if (to > replay_file_count - 1) to = replay_file_count - 1;
  replay_file_selected = to;
  copy_selected_name();
  scroll_into_view();
}

static void list_key(int key, int kind) {
  switch (key) {
    case 0x148:
      // One line up is 3 files back; from the first line it goes to file 0, so 2 also ends at 0.
      move_selection(replay_file_selected < 4 ? 0 : replay_file_selected - 3);
      return;
    case 0x14B:
      move_selection(replay_file_selected - 1);
      return;
    case 0x14D:
      move_selection(replay_file_selected + 1);
      return;
    case 0x150:
      // Moves only if a file lies directly below: with 7 files, 3 goes to 6 but 5 stays.
      if (replay_file_selected + 3 < replay_file_count) move_selection(replay_file_selected + 3);
      return;
    case 0x153:
    case 8: {
      const size_t n = std::strlen(replay_edit_name);
      if (n) replay_edit_name[n - 1] = '\0';
      return;
    }
    case 13:
      run_list_enter(kind);
      return;
    case 27:
      replay_file_menu_close();
      return;
    default:
      break;
  }
  if (key >= 0x100) return;
  char c = static_cast<char>(key);
  // Clearing bit 0x20 turns 'a' into 'A'. Digits have that bit too and are spared by the test.
  if (c > '9') c = static_cast<char>(c & ~0x20);
  const size_t n = std::strlen(replay_edit_name);
  // At most 8 characters, which with the zero fill the 9 bytes. Taking only letters and digits
  // also keeps dots and slashes out of the path.
  if (n <= 7 && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
    replay_edit_name[n] = c;
    replay_edit_name[n + 1] = '\0';
  }
}

void replay_menu_key(int key) {
  const int state = replay_panel_state;
  if (state >= 1 && state <= 4) {
    list_key(key, state);
  } else if (state == 5) {
    if (key == 0x148 && replay_file_option > 0) --replay_file_option;
    if (key == 0x150 && replay_file_option < 2) ++replay_file_option;
    if (key == 13) {
      replay_click();
      replay_panel_state = replay_file_option + 1;
    }
    if (key == 27) replay_file_menu_close();
  } else if (state == REPLAY_CONFIRM_STATE) {
    // Y deletes; every other key cancels, and either way the question is closed.
    if ((key == 'Y' || key == 'y') && delete_needs_confirm) {
      char path[32];
      replay_path_of(replay_edit_name, path);
      delete_now(path);
    }
    delete_needs_confirm = false;
    replay_file_menu_close();
  } else if (state >= 6) {
    replay_file_menu_close();
  }
}

void replay_file_menu_update(int left, int top, int right, int bottom, int title_x, int title_y, const char* title,
                             const char* pattern, int kind) {
  dark_box(left, top, right, bottom);
  hud_target = screen_buffer;
  centred(title, title_x, title_y);
  // Opening another kind of list, or one marked stale with 0, reads the folder again and starts
  // from the first file.
  if (replay_menu_listed != kind) {
    replay_file_top = 0;
    replay_file_selected = 0;
    replay_list_files(pattern);
    replay_menu_listed = kind;
    scroll_into_view();
    copy_selected_name();
  }
  const int steps = pointer_wheel_steps();
  if (steps) {
    // The highest top that still fills the 6 lines: 40 files take 14 lines, so 42 - 18 = 24. Up to
    // 18 files this is 0 or less, which is why the clamp to 0 comes last.
    const int most = (replay_file_count + 2) / 3 * 3 - 18;
    replay_file_top -= 3 * steps;
    if (replay_file_top > most) replay_file_top = most;
    if (replay_file_top < 0) replay_file_top = 0;
    // The wheel moves the view, so a selection that fell outside is pulled to the nearest end of
    // what is shown.
    if (replay_file_selected < replay_file_top) move_selection(replay_file_top);
    if (replay_file_selected >= replay_file_top + 18) move_selection(replay_file_top + 17);
  }
  const int s = scr_size / 64 > 0 ? scr_size / 64 : 1;
  for (int i = 0; i < 18 && replay_file_top + i < replay_file_count; ++i) {
    const int index = replay_file_top + i;
    const int x = left + 20 + 100 * (i % 3), y = title_y + 20 + 10 * (i / 3);
    // Hotspot numbers: 1000 + index for a file, 2000 and 2001 for scrolling, 2100 + line in the
    // operations menu. Positions are scaled because the text is in 320x200 units.
    hotspot_rect(1000 + index, x * s, y * s, 92 * s, 10 * s);
    if (index == replay_file_selected)
      hud_print_font2(menu_font(), replay_file_list[index], x, y);
    else
      hud_print_coloured(menu_font(), replay_file_list[index], x, y, MENU_DIM_COLOUR);
  }
  if (kind == 2 || kind == 4) {
    char typed[16];
    // The cursor shows for 9 of every 18 ticks.
    std::snprintf(typed, sizeof typed, "%s%s", replay_edit_name, timer_ticks.load() % 18 < 9 ? "_" : "");
    hud_print_coloured(menu_font(), typed, left + 20, title_y + 100, MENU_TYPED_COLOUR);
  }
  if (replay_panel_picture) {
    blit_picture_block(screen_buffer, replay_panel_picture, replay_file_top > 0 ? 79 : 78, title_x + 128, title_y - 3,
                       pitch(), 255);
    const bool below = replay_file_top + 18 < replay_file_count;
    blit_picture_block(screen_buffer, replay_panel_picture, below ? 81 : 80, title_x + 128, title_y + 82, pitch(), 255);
  }
  hotspot_rect(2000, (title_x + 128) * s, (title_y - 3) * s, 12 * s, 12 * s);
  hotspot_rect(2001, (title_x + 128) * s, (title_y + 82) * s, 12 * s, 12 * s);
  const int moved = pointer_moved_hotspot();
  if (moved >= 1000 && moved < 1000 + replay_file_count) move_selection(moved - 1000);
  const int clicked = hotspot_click_once();
  if (clicked == 2000) replay_file_top = replay_file_top >= 3 ? replay_file_top - 3 : 0;
  if (clicked == 2001 && replay_file_top + 18 < replay_file_count) replay_file_top += 3;
  if (clicked >= 1000 && clicked < 1000 + replay_file_count) {
    // A click on another row only selects it; a click on the selected row counts as Enter.
    if (clicked - 1000 == replay_file_selected)
      click_as_enter();
    else
      move_selection(clicked - 1000);
  }
  if (replay_file_count == 0) centred(text_slot(52, "NO FILES"), title_x, title_y + 44, MENU_LINE_COLOUR);
  (void)bottom;
  (void)right;
}

// Moving or clicking the pointer sets replay_file_option, the same value the keys change; a click
// also counts as Enter, and replay_menu_key then opens the chosen list.
void replay_file_ops_menu(int left, int top, int right, int bottom) {
  dark_box(left, top, right, bottom);
  hud_target = screen_buffer;
  centred(text_slot(48, "FILE OPERATIONS"), 160, top + 10);
  const int s = scr_size / 64 > 0 ? scr_size / 64 : 1;
  static const char* const fallback[3] = {"LOAD", "SAVE", "DELETE"};
  for (int line = 0; line < 3; ++line) {
    const char* text = text_slot(49 + line, fallback[line]);
    centred(text, 160, top + 30 + 10 * line, line == replay_file_option ? MENU_LINE_COLOUR : MENU_DIM_COLOUR);
    hotspot_rect(2100 + line, left * s, (top + 29 + 10 * line) * s, (right - left) * s, 10 * s);
  }
  const int moved = pointer_moved_hotspot();
  if (moved >= 2100 && moved <= 2102) replay_file_option = moved - 2100;
  const int clicked = hotspot_click_once();
  if (clicked >= 2100 && clicked <= 2102) {
    replay_file_option = clicked - 2100;
    click_as_enter();
  }
}

// Does not block: it draws the box and returns false until a key is waiting, then takes that key
// and returns true, so it is meant to be called each frame.
bool replay_panel_wait_key(int left, int top, int right, int bottom, const char* text) {
  dark_box(left, top, right, bottom);
  hud_target = screen_buffer;
  centred(text, 160, top + 10);
  if (!key_available()) return false;
  get_key();
  return true;
}

static void read_menu_keys() {
  while (key_available()) {
    int key = get_key();
    // Extended keys arrive as a 0 followed by a code; 0x100 keeps them apart from characters,
    // giving values such as 0x148 in list_key.
    if (key == 0) key = 0x100 | get_key();
    replay_menu_key(key);
  }
}

void replay_file_menu() {
  if (replay_mode != 2) return;
  dim_dropped_frame();
  hud_target = screen_buffer;
  // Read before the keys are handled, so a key that changes the state still gets the old menu
  // drawn in this call and the new one in the next.
  const int state = replay_panel_state;
  if (state != 0) {
    hotspots_begin(hires ? 640 : 320, hires ? 400 : 200);
    read_menu_keys();
  }
  static const char* const list_fallback[5] = {"", "LOAD REPLAY", "SAVE REPLAY", "DELETE REPLAY", "ASSEMBLE REPLAY"};
  static const int list_slot[5] = {0, 49, 50, 51, 53};
  if (state >= 1 && state <= 4) {
    // Saving and assembling need a taller box for the typed name, which is printed 100 units below
    // the title.
    replay_file_menu_update(10, 10, 310, (state == 1 || state == 3) ? 125 : 140, 160, 20,
                            text_slot(list_slot[state], list_fallback[state]), "../REPLAYS/*.GSS", state);
  } else if (state == 5) {
    replay_file_ops_menu(40, 37, 280, 107);
  } else if (state >= 6 && state <= 9) {
    static const int lefts[4] = {122, 112, 82, 40}, rights[4] = {198, 208, 238, 280};
    static const char* const fallback[4] = {"OUT OF MEMORY", "WRITE FAILED", "NOTHING TO ASSEMBLE",
                                            "THAT REPLAY IS BEING WATCHED"};
    dark_box(lefts[state - 6], 55, rights[state - 6], 85);
    // Messages 6..9 use text slots 54..57 and the matching entries of the tables above.
    centred(text_slot(54 + state - 6, fallback[state - 6]), 160, 65);
  } else if (state == REPLAY_CONFIRM_STATE) {
    dark_box(40, 55, 280, 95);
    centred("REPLAY.TMP IS NOT SAVED", 160, 62);
    centred("PRESS Y TO DISCARD IT", 160, 74);
  }
  if (replay_panel_visible) {
    // The panel is drawn only with scr_size at 64, or 128 in hires; at any other size it is
    // switched off here.
    if (scr_size == (hires ? 128 : 64)) {
      draw_replay_panel();
    } else {
      replay_panel_visible = 0;
      replay_panel_button = 9;
    }
  }
}
