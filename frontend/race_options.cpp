/*
 * Runs and draws the pause menu over the race picture. pause_menu_update first lets the pointer
 * select or click a row, then runs the race's key handler, and both change the same options_page
 * and row numbers that the drawing functions read. Drawing happens separately: pause_menu_render
 * draws the race, whose HUD composer calls race_options_menu. While the menu is open scr_size is
 * held at its largest value, so the player's view size lives in view_size_saved; rows that change
 * the size must change that copy, and pause_menu_leave puts it back. Closing is indirect as well:
 * a row sets pause_requested or clears racing, and the next check in pause_menu_update pops the
 * state.
 */
#include "frontend/race_options.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/race_state.h"
#include "base/random.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "core/control_tick.h"
#include "core/race.h"
#include "core/race_keys.h"
#include "core/replay_panel.h"
#include "frontend/controls_redefinition.h"
#include "frontend/hud.h"
#include "frontend/screens.h"
#include "frontend/settings_pages.h"
#include "platform/input.h"
#include "platform/input_capture.h"
#include "platform/pointer.h"
#include "sound/music.h"
#include "sound/sound.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/picture.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "vr/vr_options.h"

// Shared with the redefinition code through RACE_HOST: the first is nonzero while the axis options
// replace the binding list, the second is the option row highlighted there.
int32_t ropt_axis_options = 0, ropt_axis_row = 0;

namespace {

// Colours are indices into the palette of the 8-bit frame, not RGB values.
constexpr int TITLE_COLOUR = 171, ROW_COLOUR = 131, SELECTED_COLOUR = 143;
constexpr int LIST_COLOUR = 123;  // binding rows not being redefined
constexpr int BAR_COLOUR = 112, BAR_FILL_COLOUR = 171;
constexpr int SHADE_TABLE = 3;
// Equal to the 12-unit spacing of the text rows, so neighbouring hot spots touch without a gap.
// Each starts 4 units above its text: the row printed at 36 reacts from 32 up to 44.
constexpr int HOTSPOT_ROW_UNITS = 12;

// An index outside the table gives an empty text, so a bad row number prints nothing.
const char* config_text(int n) { return n >= 0 && n < LANGUAGE_TEXT_SLOTS ? game_texts[n] : ""; }
bool playback() { return replay_mode == 2; }
// Turns 320x200 units into pixels. It relies on pause_menu_enter having set scr_size to 64 or 128:
// 12 units are then 12 or 24 pixels. With the player's own reduced size the hot spots would miss
// the rows.
int units(int v) { return v * scr_size / 64; }
// The fallback sizes serve while no screen size has been set yet.
int frame_width() { return screen_width > 0 ? screen_width : (hires ? 640 : 320); }
int frame_height() { return screen_height > 0 ? screen_height : (hires ? 400 : 200); }

// ---- the menu's text: the HUD's font 2, glyph colour 143 recoloured ----

const uint8_t* menu_font() { return hud_pictures[1]; }

// align 0 left, 1 centred, 2 right of x (320x200 units).
void print(const char* text, int x, int y, int colour, int align) {
  if (!text) return;
  if (align == 1)
    hud_print_coloured_centred(menu_font(), text, x, y, colour);
  else if (align == 2)
    hud_print_coloured_right(menu_font(), text, x, y, colour);
  else
    hud_print_coloured(menu_font(), text, x, y, colour);
}

int row_colour(bool selected) { return selected ? SELECTED_COLOUR : ROW_COLOUR; }

// ---- the in-race redefinition host ----

int race_wheel_mode() { return capture_mode == -2; }

// Called by the redefinition code when it ends. A cancelled one returns to the main page, a
// completed one stays on the controls page with its list of new bindings.
void race_redefinition_ended(int cancelled) {
  capture_mode = 0;
  ropt_axis_options = 0;
  if (cancelled) options_page = ROPT_PAGE_MAIN;
}

// The redefinition code works on these variables and calls these two functions, so it needs no
// knowledge of the pause menu.
const tRedefineHost RACE_HOST = {&ropt_axis_options, &ropt_axis_row, nullptr, 0, 1, race_wheel_mode,
                                 race_redefinition_ended};

// The mode is set before redefine_begin, so race_wheel_mode already gives the right answer if it
// is asked during the start.
void start_redefinition(int player, bool wheel) {
  capture_mode = wheel ? -2 : -1;
  redefine_begin(&RACE_HOST, player);
}

// ---- the rows' settings ----

void grow_saved_size(bool wrap) {
  // One step is an eighth of the largest size. Past the end, wrap goes to half the largest, which
  // is also the limit of shrink_saved_size: in hires 128 + 16 = 144 becomes 64. Without wrap it
  // stays at 128.
  const int step = hires ? 16 : 8, largest = hires ? 128 : 64;
  int size = view_size_saved + step;
  if (size > largest) size = wrap ? largest / 2 : largest;
  view_size_saved = size;
  // Reaching the largest size, or pressing again while already there without wrap, also switches
  // the replay panel's flag on.
  if (size == largest) replay_panel_visible = -1;
}

// Stops at the smallest size and, unlike growing, does not wrap.
void shrink_saved_size() {
  const int step = hires ? 16 : 8, smallest = hires ? 64 : 32;
  view_size_saved = view_size_saved - step < smallest ? smallest : view_size_saved - step;
}

void graphics_enter(int row) {
  switch (row) {
    case 0: options_page = ROPT_PAGE_MAIN; break;
    case 1:
      // Going back to the low resolution is allowed in every case; going to the high one needs the
      // mode to be available and enough memory.
      if (hires || (hires_view_available && !low_memory)) {
        hires = hires ? 0 : -1;
        set_display_mode();
        // The old saved size belongs to the other mode's range (32 to 64 against 64 to 128), so it
        // is replaced by the size in force after the switch.
        view_size_saved = scr_size;
      }
      break;
    case 2:
      // During playback the view size is fixed, so the row does nothing.
      if (!playback()) grow_saved_size(true);
      break;
    default: graphics_row_enter(row); break;
  }
}

void sound_enter(int row) {
  switch (row) {
    case 0: options_page = ROPT_PAGE_MAIN; break;
    // Flags here use -1 for on and 0 for off. Rows 1 to 4 are volumes, which Enter leaves alone.
    case 5: allengines = allengines ? 0 : -1; break;
    case 6: toggle_sound_effects(loadsamples); break;
    case 7: toggle_music(); break;
    default: break;
  }
}

void main_enter(int item) {
  switch (item) {
    // Resuming only raises the request; pause_menu_update pops the state in the same way as for
    // the Pause key.
    case 0: pause_requested = -1; break;
    case 1:
      // Clearing racing is what closes the menu here, and race_abandoned tells an abandoned race
      // from a finished one.
      paused = 0;
      racing = 0;
      race_abandoned = -1;
      scr_size = view_size_saved;
      break;
    case 2:
      options_page = ROPT_PAGE_SOUND;
      options_sound_item = 0;
      break;
    case 3:
      if (g_vr_mode) {
        options_page = ROPT_PAGE_VR;
        // Opens on the first setting, whereas the sound, controls and graphics pages open on row
        // 0, their way back.
        options_vr_row = 1;
      }
      break;
    case 4:
      options_page = ROPT_PAGE_CONTROLS;
      key_release_wait = -1;
      // Starts from the plain list: no redefinition running and, with slot -1, no binding
      // highlighted.
      capture_mode = 0;
      options_controls_item = 0;
      binding_edit_slot = -1;
      break;
    case 5:
      options_page = ROPT_PAGE_GRAPHICS;
      options_display_item = 0;
      break;
    // Only opens the question. The race goes on existing until it is confirmed.
    case 6: quit_confirm_open = -1; break;
    default: break;
  }
}

// ---- drawing ----

void cover_frame() {
  // One polygon over the whole frame, drawn in shade mode: it maps the pixels already there
  // through the shade table instead of painting over them, so the race stays visible behind the
  // text.
  tPolygonRecord r{};
  r.uiFlags = POLY_SHADE_MODE | SHADE_TABLE;
  r.nPoints = 4;
  const int w = hires ? 640 : 320, h = hires ? 400 : 200;
  r.aPoints[0] = {w, 0};
  r.aPoints[1] = {0, 0};
  r.aPoints[2] = {0, h};
  r.aPoints[3] = {w, h};
  // The picture goes to the HUD's current target if there is one, otherwise straight to the screen
  // buffer.
  draw_polygon(hud_target ? hud_target : screen_buffer, &r);
}

void draw_main_page() {
  print(config_text(0), 160, 16, TITLE_COLOUR, 1);
  struct {
    // The y values are those of the VR layout. Item 3 has no language text, hence -1 and the fixed
    // label in the loop.
    int item, text, y;
  } rows[7] = {{0, 1, 36}, {1, playback() ? 3 : 2, 48}, {2, 4, 60}, {3, -1, 72}, {4, 6, 84}, {5, 9, 96}, {6, 10, 108}};
  for (const auto& row : rows) {
    if (row.item == 3 && !g_vr_mode) continue;
    // Without VR the rows below the missing item 3 close the gap: item 4 moves from 84 to 72.
    // register_page_hotspots and page_row make the same distinction and must be changed together
    // with this.
    const int y = g_vr_mode || row.item < 3 ? row.y : row.y - 12;
    print(row.item == 3 ? "VR OPTIONS" : config_text(row.text), 160, y, row_colour(options_main_item == row.item), 1);
  }
}

void draw_binding_rows(int player) {
  int slots[7];
  const int n = binding_list_slots(player, true, slots);
  for (int i = 0; i < n; ++i) {
    const int slot = slots[i];
    // Slots from 12 upwards stand at a fixed 176, the place of a seventh row (104 + 12 * 6),
    // however short the list above is.
    const int y = slot >= 12 ? 176 : 104 + 12 * i;
    const int colour = slot == binding_edit_slot ? SELECTED_COLOUR : LIST_COLOUR;
    char text[128];
    binding_row_display_name(static_cast<unsigned>(slot), text, sizeof text);
    // The label ends at 198 and the binding starts at 200, so the two columns line up around a
    // small gap.
    print(binding_slot_label(slot), 198, y, colour, 2);
    print(text, 200, y, colour, 0);
  }
}

void draw_axis_view() {
  const int slot = binding_edit_slot;
  // No slot is being edited until one is captured, and the index must be valid before the bindings
  // table is read.
  if (slot < 0 || slot >= INPUT_ACTION_COUNT) return;
  const tInputBinding& b = g_input_bindings[slot];
  char name[128], line[192];
  binding_row_display_name(static_cast<unsigned>(slot), name, sizeof name);
  std::snprintf(line, sizeof line, "%s %s", binding_slot_label(slot), name);
  print(line, 160, 104, ROW_COLOUR, 1);
  const int ys[AXIS_OPTION_ROWS] = {120, 132, 144, 156, 168};
  for (int row = 0; row < AXIS_OPTION_ROWS; ++row) {
    switch (row) {
      case 0: std::snprintf(line, sizeof line, "MODE %s", b.mode == AXIS_PEDAL ? "PEDAL" : "CENTERED"); break;
      case 1: std::snprintf(line, sizeof line, "INVERT %s", b.invert ? "ON" : "OFF"); break;
      case 2: std::snprintf(line, sizeof line, "DEADZONE %d", b.deadzone); break;
      case 3: std::snprintf(line, sizeof line, "THRESHOLD %d", b.threshold); break;
      default: std::snprintf(line, sizeof line, "%s", config_text(13)); break;
    }
    print(line, 160, ys[row], row_colour(ropt_axis_row == row), 1);
  }
  // Read anew for every drawn frame, so the player sees the axis move while adjusting its deadzone
  // and threshold.
  axis_live_text(slot, line, sizeof line);
  print(line, 160, 192, ROW_COLOUR, 1);
}

void draw_controls_page() {
  print(config_text(6), 160, 16, TITLE_COLOUR, 1);
  const char* texts[5] = {config_text(13), "PLAYER 1 WHEEL CONTROLS", config_text(12), "PLAYER 2 WHEEL CONTROLS",
                          config_text(11)};
  // Rows are numbered from the bottom: row 0 is at 84 and row 4 at 36, which is why Up raises the
  // row number in race_options_move. During a redefinition no menu row is highlighted.
  for (int row = 4; row >= 0; --row)
    print(texts[row], 160, 84 - 12 * row, row_colour(!capture_mode && options_controls_item == row), 1);
  // The selected row decides whose bindings are listed, rows 0 to 2 for the first player and 3 and
  // 4 for the second. It keeps its value during a redefinition, so the right list stays up.
  if (capture_mode && ropt_axis_options)
    draw_axis_view();
  else if (options_controls_item >= 0 && options_controls_item <= 2)
    draw_binding_rows(0);
  else if (options_controls_item >= 3 && options_controls_item <= 4)
    draw_binding_rows(1);
  // The redefinition advances from here, one step per drawn page. It comes last because a step can
  // end the redefinition and change the page, which would otherwise mix two pages in one picture.
  if (capture_mode) redefine_step(&RACE_HOST);
}

void draw_graphics_page() {
  print(config_text(9), 160, 12, TITLE_COLOUR, 1);
  char label[80], value[80];
  // Also numbered from the bottom: row 16 is at 26 and row 1 at 176, with row 0 below them at 186.
  for (int row = 16; row >= 1; --row) {
    const int y = 26 + 10 * (16 - row);
    const int colour = row_colour(options_display_item == row);
    if (row == 1) {
      print(config_text(hires ? 8 : 7), 190, y, colour, 0);
      continue;
    }
    std::snprintf(label, sizeof label, row == 15 ? "%s:" : "%s", config_text(GRAPHICS_ROW_LABELS[row]));
    if (row == 2)
      std::snprintf(value, sizeof value, "%3i %%", view_size_saved * 100 / (hires ? 128 : 64));
    else
      std::snprintf(value, sizeof value, "%s", graphics_row_value(row));
    print(label, 187, y, colour, 2);
    print(value, 190, y, colour, 0);
  }
  print(config_text(13), 160, 186, row_colour(options_display_item == 0), 1);
}

void draw_sound_page() {
  print(config_text(35), 160, 16, TITLE_COLOUR, 1);
  static const int LABELS[8] = {13, 36, 37, 38, 39, 40, 45, 46};
  for (int row = 1; row <= 7; ++row) {
    const int y = 48 + 12 * (row - 1);
    const int colour = row_colour(options_sound_item == row);
    print(config_text(LABELS[row]), 172, y, colour, 2);
    if (row <= 4) {
      draw_volume_bar(y, *sound_row_volume(row));
    } else {
      int text = 0;
      if (row == 5) text = allengines ? 43 : 44;
      // Three answers: on, off although a sound card is present, and no card at all. The music row
      // below works alike with musicenabled.
      if (row == 6) text = soundon ? 41 : SoundCard ? 42 : 107;
      if (row == 7) text = musicon ? 41 : musicenabled() ? 42 : 107;
      print(config_text(text), 175, y, colour, 0);
    }
  }
  print(config_text(13), 160, 132, row_colour(options_sound_item == 0), 1);
}

void draw_vr_page() {
  print("VR OPTIONS", 160, 16, TITLE_COLOUR, 1);
  // The VR mode's comfort settings, saved to zantor-vr.ini as they change.
  const tVrOptions options = vr_options_get();
  for (int row = 1; row <= 2; ++row) {
    const int y = 48 + 12 * (row - 1);
    const int colour = row_colour(options_vr_row == row);
    print(vr_options_row_label(row), 172, y, colour, 2);
    print(vr_options_value_label(&options, row), 175, y, colour, 0);
  }
  print(config_text(13), 160, 72, row_colour(options_vr_row == 0), 1);
}

// ---- pointer ----

void row_hotspot(int id, int y_units, int height_units = HOTSPOT_ROW_UNITS) {
  // A spot spans the full width, so pointing beside a text selects it too. The height is kept at 1
  // pixel or more.
  int h = units(height_units);
  hotspot_rect(id, 0, units(y_units), frame_width(), h > 0 ? h : 1);
}

void register_page_hotspots() {
  switch (options_page) {
    case ROPT_PAGE_MAIN:
      row_hotspot(0, 32);
      row_hotspot(1, 44);
      row_hotspot(2, 56);
      if (g_vr_mode) row_hotspot(3, 68);
      for (int item = 4; item <= 6; ++item) row_hotspot(item, (g_vr_mode ? 80 : 68) + 12 * (item - 4));
      break;
    case ROPT_PAGE_CONTROLS:
      // No rows can be pointed at during a redefinition, so the pointer cannot move the selection
      // under it.
      if (!capture_mode)
        for (int row = 0; row <= 4; ++row) row_hotspot(row, 80 - 12 * row);
      break;
    case ROPT_PAGE_GRAPHICS:
      for (int row = 16; row >= 1; --row) row_hotspot(row, 22 + 10 * (16 - row), 10);
      row_hotspot(0, 182, 10);
      break;
    case ROPT_PAGE_SOUND: {
      for (int row = 1; row <= 7; ++row) row_hotspot(row, 44 + 12 * (row - 1));
      row_hotspot(0, 128);
      // The same fractions of the width as in draw_volume_bar, so the clickable area covers the
      // drawn bar. Its ids 201 to 204 distinguish a click that sets a volume from one on the row's
      // label.
      const int x = frame_width() * 175 / 320, w = frame_width() * 102 / 320;
      for (int bar = 1; bar <= 4; ++bar)
        hotspot_rect(ROPT_BAR_HOTSPOT + bar, x, units(48 + 12 * (bar - 1)), w < 2 ? 2 : w, units(10));
      break;
    }
    case ROPT_PAGE_VR:
      row_hotspot(1, 44);
      row_hotspot(2, 56);
      row_hotspot(0, 68);
      break;
    default: break;
  }
}

// The row that a hot-spot id selects on the current page, or -1.
int page_row(int id) {
  switch (options_page) {
    case ROPT_PAGE_MAIN: return id >= 0 && id <= 6 && (id != 3 || g_vr_mode) ? id : -1;
    case ROPT_PAGE_CONTROLS: return !capture_mode && id >= 0 && id <= 4 ? id : -1;
    case ROPT_PAGE_GRAPHICS: return id >= 0 && id <= 16 ? id : -1;
    case ROPT_PAGE_SOUND:
      // A bar counts as its row: id 203 selects row 3.
      if (id > ROPT_BAR_HOTSPOT && id <= ROPT_BAR_HOTSPOT + 4) return id - ROPT_BAR_HOTSPOT;
      return id >= 0 && id <= 7 ? id : -1;
    case ROPT_PAGE_VR: return id >= 0 && id <= 2 ? id : -1;
    default: return -1;
  }
}

void select_row(int row) {
  switch (options_page) {
    case ROPT_PAGE_MAIN: options_main_item = row; break;
    case ROPT_PAGE_CONTROLS: options_controls_item = row; break;
    case ROPT_PAGE_GRAPHICS: options_display_item = row; break;
    case ROPT_PAGE_SOUND: options_sound_item = row; break;
    case ROPT_PAGE_VR: options_vr_row = row; break;
    default: break;
  }
}

void volume_from_click(int bar) { race_options_volume_from_x(bar, pointer_click_x()); }

// Hot spots are rebuilt on every call, since the page may have changed. An open quit question
// comes before everything else: a click on it quits, a click elsewhere only closes it, and the
// page below does not react.
void pause_pointer() {
  hotspots_begin(frame_width(), frame_height());
  if (quit_confirm_open) {
    row_hotspot(ROPT_QUIT_HOTSPOT, 96, 14);
    if (pointer_clicked()) {
      if (hotspot_clicked() == ROPT_QUIT_HOTSPOT) {
        racing = 0;
        quit_requested = -1;
        scr_size = view_size_saved;
      }
      quit_confirm_open = 0;
    }
    return;
  }
  register_page_hotspots();
  // Only a pointer that has moved selects, so one lying still does not undo a choice made with the
  // keys.
  const int moved = page_row(pointer_moved_hotspot());
  if (moved >= 0) select_row(moved);
  const int wheel = pointer_wheel_steps();
  // The wheel changes the selected volume row by 4 per step.
  if (wheel && options_page == ROPT_PAGE_SOUND && options_sound_item >= 1 && options_sound_item <= 4) {
    change_sound_row_volume(options_sound_item, 4 * wheel);
    return;
  }
  if (!pointer_clicked()) return;
  const int id = hotspot_clicked();
  // The row is selected and its volume set from the click's position; the click is not passed on
  // as Enter.
  if (options_page == ROPT_PAGE_SOUND && id > ROPT_BAR_HOTSPOT && id <= ROPT_BAR_HOTSPOT + 4) {
    options_sound_item = id - ROPT_BAR_HOTSPOT;
    volume_from_click(options_sound_item);
    return;
  }
  if (options_page == ROPT_PAGE_CONTROLS && capture_mode) return;
  const int row = page_row(id);
  // A click beside the rows leaves the selection as it was and still counts as Enter on it.
  if (row >= 0) select_row(row);
  if (options_page == ROPT_PAGE_MAIN && options_main_item == 1) {
    main_enter(1);  // abandoning needs no Enter
    return;
  }
  click_as_enter();
}

// A VR option row steps its value and the file is saved at once.
void step_vr_option(int direction) {
  // The step is made on a copy, which is saved only when vr_options_step reports a change.
  tVrOptions options = vr_options_get();
  if (vr_options_step(&options, options_vr_row, direction)) vr_options_save(&options);
}

}  // namespace

// ---- keys ----

void race_options_move(bool up) {
  switch (options_page) {
    case ROPT_PAGE_MAIN: {
      int item = options_main_item + (up ? -1 : 1);
      item = item < 0 ? 0 : item > 6 ? 6 : item;
      // The clamped step can land on the VR item, which is hidden outside VR mode: Down from 2
      // goes on to 4, Up from 4 to 2.
      if (item == 3 && !g_vr_mode) item = up ? 2 : 4;
      options_main_item = item;
      break;
    }
    case ROPT_PAGE_CONTROLS:
      if (up && options_controls_item < 4) ++options_controls_item;
      if (!up && options_controls_item > 0) --options_controls_item;
      break;
    case ROPT_PAGE_GRAPHICS:
      if (up && options_display_item < 16) ++options_display_item;
      if (!up && options_display_item > 0) --options_display_item;
      break;
    case ROPT_PAGE_SOUND:
      if (up)
        options_sound_item = options_sound_item == 0 ? 7 : options_sound_item == 1 ? 1 : options_sound_item - 1;
      else
        options_sound_item = options_sound_item == 7 ? 0 : options_sound_item == 0 ? 0 : options_sound_item + 1;
      break;
    case ROPT_PAGE_VR:
      // Down: 1 to 2 to 0, 0 stays; Up: 0 to 2 to 1, 1 stays.
      options_vr_row = up ? vr_options_row_up(options_vr_row) : vr_options_row_down(options_vr_row);
      break;
    default: break;
  }
}

// Left and Right act on volumes and VR settings only; a volume moves by 4 of its 127 steps.
void race_options_step(int direction) {
  if (options_page == ROPT_PAGE_SOUND && options_sound_item >= 1 && options_sound_item <= 4)
    change_sound_row_volume(options_sound_item, 4 * direction);
  else if (options_page == ROPT_PAGE_VR)
    step_vr_option(direction);
}

void race_options_enter() {
  switch (options_page) {
    case ROPT_PAGE_MAIN: main_enter(options_main_item); break;
    case ROPT_PAGE_CONTROLS:
      switch (options_controls_item) {
        case 0: options_page = ROPT_PAGE_MAIN; break;
        // The first argument is the player, counted from 0; true asks for wheel controls, false
        // for keys.
        case 1: start_redefinition(0, true); break;
        case 2: start_redefinition(0, false); break;
        case 3: start_redefinition(1, true); break;
        case 4: start_redefinition(1, false); break;
        default: break;
      }
      break;
    case ROPT_PAGE_GRAPHICS: graphics_enter(options_display_item); break;
    case ROPT_PAGE_SOUND: sound_enter(options_sound_item); break;
    case ROPT_PAGE_VR:
      if (options_vr_row == 0)
        options_page = ROPT_PAGE_MAIN;
      else
        step_vr_option(1);
      break;
    default: options_page = ROPT_PAGE_MAIN; break;
  }
}

bool race_options_back() {
  // False leaves Escape on the main page to the caller.
  if (options_page == ROPT_PAGE_MAIN) return false;
  options_page = ROPT_PAGE_MAIN;
  return true;
}

bool race_options_size_key(int direction) {
  if (options_page != ROPT_PAGE_GRAPHICS || options_display_item != 2) return false;
  // During playback the size stays, but the key still counts as taken. Unlike Enter on this row,
  // growing stops at the largest size.
  if (!playback()) {
    if (direction > 0)
      grow_saved_size(false);
    else
      shrink_saved_size();
  }
  return true;
}

void race_options_volume_from_x(int bar, int x) {
  int32_t* volume = sound_row_volume(bar);
  if (!volume) return;
  // The bar's inside is 100 units wide and starts one pixel right of its frame. On a 320-pixel
  // screen a click at 226 gives m = 226 - 175 - 1 = 50 and v = (50 * 127 + 50) / 100 = 64; adding
  // w / 2 rounds to the nearest step. Clicks beyond either end give 0 or 127.
  int w = frame_width() * 100 / 320;
  if (w < 1) w = 1;
  int m = x - frame_width() * 175 / 320 - 1;
  m = m < 0 ? 0 : m > w ? w : m;
  const int v = (m * 127 + w / 2) / w;
  *volume = v < 0 ? 0 : v > 127 ? 127 : v;
  // Bar 4 is the music, whose new volume has to be passed on to the player as well.
  if (bar == 4) setmusicvolume(musicvolume);
}

bool race_options_waiting_for_axis() { return capture_mode && ropt_axis_options && binding_edit_slot >= 0; }

void race_options_toggle_axis_option(int slot, int key) { toggle_axis_option(slot, key, ropt_axis_row); }

// Scales by the display mode alone, so it does not depend on scr_size as units() does.
void draw_menu_box(int x0, int y0, int x1, int y1) {
  const int s = hires ? 2 : 1;
  tPolygonRecord r{};
  r.uiFlags = POLY_SHADE_MODE | SHADE_TABLE;
  r.nPoints = 4;
  r.aPoints[0] = {x1 * s, y0 * s};
  r.aPoints[1] = {x0 * s, y0 * s};
  r.aPoints[2] = {x0 * s, y1 * s};
  r.aPoints[3] = {x1 * s, y1 * s};
  draw_polygon(hud_target ? hud_target : screen_buffer, &r);
}

void draw_volume_bar(int y, int volume) {
  uint8_t* frame = hud_target ? hud_target : screen_buffer;
  if (!frame) return;
  const int width = frame_width(), height = frame_height();
  const int x = width * 175 / 320, top = units(y), rows = units(10);
  const int outer = width * 102 / 320, right = width * 101 / 320;
  const int v = volume < 0 ? 0 : volume > 127 ? 127 : volume;
  // The fill in pixels: volume 64 gives 64 * 100 / 127 = 50 units, 50 pixels at width 320 and 100
  // at 640. Volume 127 fills all 100 units.
  const int bar = (v * 100 / 127) * width / 320;
  auto put = [&](int px, int py, uint8_t c) {
    // Every pixel is clipped here, so the bar cannot write outside the frame.
    if (px >= 0 && py >= 0 && px < width && py < height) frame[py * width + px] = c;
  };
  for (int r = 0; r < rows; ++r) {
    const int py = top + r;
    if (r == 0 || r == rows - 1) {
      for (int c = 0; c < outer; ++c) put(x + c, py, BAR_COLOUR);
      continue;
    }
    put(x, py, BAR_COLOUR);
    put(x + right, py, BAR_COLOUR);
    for (int c = 0; c < bar; ++c) put(x + 1 + c, py, BAR_FILL_COLOUR);
  }
}

// ---- the menu as the HUD composer draws it ----

void race_options_menu() {
  cover_frame();
  switch (options_page) {
    case ROPT_PAGE_CONTROLS: draw_controls_page(); break;
    case ROPT_PAGE_GRAPHICS: draw_graphics_page(); break;
    case ROPT_PAGE_SOUND: draw_sound_page(); break;
    case ROPT_PAGE_VR: draw_vr_page(); break;
    default: draw_main_page(); break;
  }
}

// ---- state 14 ----

void pause_menu_enter() {
  SDL_Log("pause menu: open");
  // The size must be saved before the next line overwrites it with the full size that units()
  // needs.
  view_size_saved = scr_size;
  scr_size = hires ? 128 : 64;
  binding_edit_slot = -1;
  options_main_item = 0;
  options_page = ROPT_PAGE_MAIN;
  pause_menu_open = 1;
  paused = 1;
  stopallsounds();
  // Pointer movements and clicks made in the race are none on the menu's
  // rows: only those made while it shows select or act.
  pointer_moved_hotspot();
  pointer_reset_click();
}

void pause_menu_update() {
  // While the replay panel is active the menu reads neither pointer nor keys. Otherwise the
  // pointer goes first, so that a row it has just selected is the one an Enter acts on.
  if (!replay_panel_state) {
    pause_pointer();
    race_keys();
  }
  // The request is cleared before leaving, or the next pause would close at once.
  if (pause_requested || !racing) {
    pause_requested = 0;
    pop_game_state();
  }
}

void pause_menu_render() { race_render(); }

void pause_menu_leave() {
  // A redefinition the Pause key left running ends as Escape would end it,
  // so the race's keys and the next pause respond again.
  if (capture_mode) redefine_cancel(&RACE_HOST);
  view_extra = -1;
  // This is where a size chosen on the graphics page takes effect.
  scr_size = view_size_saved;
  pause_menu_open = 0;
  paused = 0;
  if (!racing) stopallsounds();
  // Ticks that piled up during the pause are dropped, so the race does not try to catch up on
  // them.
  pending_ticks.store(0);
  SDL_Log("pause menu: closed, the race %s", racing ? "goes on" : "is over");
}
