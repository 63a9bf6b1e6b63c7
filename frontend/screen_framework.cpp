/*
 * Gives the menu screens their common pictures, frame, fades and request handling. A picture lives
 * in front_pictures and is also known to the front-end renderer, so loading and releasing keep the
 * two in step. A screen's update calls menu_frame_begin, draws, and ends with menu_frame_end,
 * which presents the frame. Leaving goes through menu_exit_request and then menu_exit_step, which
 * holds the state change back until the fade-out has ended. The flag menu_fade_started links the
 * enter handlers to the frame: 0 arms a fade-in, and the next frame start consumes it.
 */
#include "frontend/screen_framework.h"

#include <SDL3/SDL_log.h>

#include <cstdio>
#include <cstring>

#include "base/buffers.h"
#include "base/car_models.h"
#include "base/cars.h"
#include "base/game_globals.h"
#include "base/game_state.h"
#include "base/game_time.h"
#include "base/keyboard.h"
#include "base/net_state.h"
#include "base/run_modes.h"
#include "base/screen.h"
#include "base/settings.h"
#include "base/views.h"
#include "core/car_designs.h"
#include "core/car_drawing.h"
#include "core/race_grid.h"
#include "frontend/car_makers.h"
#include "frontend/chat.h"
#include "frontend/frontend_globals.h"
#include "platform/platform.h"
#include "platform/pointer.h"
#include "platform/settings.h"
#include "track/font_maps.h"
#include "track/frontend_renderer.h"
#include "track/horizon.h"
#include "track/hotspot_drawing.h"
#include "track/hud_fonts.h"
#include "track/language.h"
#include "track/lap_records.h"
#include "track/palette.h"
#include "track/picture.h"
#include "track/race_messages.h"
#include "track/rasteriser.h"
#include "track/texture_packs.h"
#include "track/track_catalogue.h"
#include "track/track_data.h"
#include "track/track_loader.h"
#include "track/track_scene.h"

namespace {

// The two tables are paired by index, so an entry added to one needs its partner at the same
// position in the other.
constexpr int SHARED_SLOTS[] = {FRONT_SLOT_BACKGROUND, FRONT_SLOT_HEADINGS, FRONT_SLOT_MENU_FONT, FRONT_SLOT_PANELS,
                                FRONT_SLOT_ICONS,      FRONT_SLOT_BUTTONS,  FRONT_SLOT_TEXT_FONT};
constexpr const char* SHARED_PICTURES[] = {"frontend.bm", "selhead.bm", "font2.bm", "opticon2.bm",
                                           "selicons.bm", "selexit.bm", "font1.bm"};

tFrontendRenderer* facade() { return ZANTORGetFrontendRenderer(); }

bool valid_slot(int slot) { return slot >= 0 && slot < FRONT_PICTURE_SLOTS; }

}  // namespace

// The slot is emptied first, so the renderer has let go of the old picture before the new one is
// loaded.
void load_front_picture(int slot, const char* name) {
  if (!valid_slot(slot)) return;
  release_front_picture(slot);
  front_pictures[slot] = load_picture(name);
  frontend_render_set_image(facade(), slot, front_pictures[slot], master_palette);
}

void release_front_picture(int slot) {
  if (!valid_slot(slot) || !front_pictures[slot]) return;
  // The renderer drops its reference before the buffer is released; the other way round it would
  // for a moment hold a pointer to freed memory.
  frontend_render_set_image(facade(), slot, nullptr, nullptr);
  release_buffer(&front_pictures[slot]);
}

void hand_front_pictures_to_renderer() {
  for (int slot = 0; slot < FRONT_PICTURE_SLOTS; ++slot)
    if (front_pictures[slot]) frontend_render_set_image(facade(), slot, front_pictures[slot], master_palette);
}

void load_frontend_texts() {
  // The loader writes the name it opened (with the language's extension)
  // back into the buffer.
  char front_name[32] = "select.eng";
  char config_name[32] = "config.eng";
  load_language_texts(front_name, 0);
  load_language_texts(config_name, 1);
}

// Resets the race choices to a single local player on track 1 before loading anything. The shared
// pictures go into their slots without the renderer being told; one call at the end hands them all
// over, together with the palette loaded here.
void load_frontend_graphics(int type) {
  load_frontend_texts();
  race_ready = 0;
  lobby_track_confirmed = 0;
  net_rejoin_requested = 0;
  network_on = 0;
  human_players = 1;
  player_mode = 0;
  player1_car = 0;
  player2_car = 1;
  player_cars[0] = 0;
  player_cars[1] = 1;
  game_type = type;
  saved_game_type = 0;
  replay_mode = 0;
  champ_round = 0;
  track_number = 1;
  menu_fade_started = -1;
  frontend_active = -1;
  menu_half_textures = half_textures;
  hires = -1;
  set_display_mode();

  // Loaded before the shade tables are built and before the pictures are handed over with
  // master_palette.
  load_palette("frontend.pal");
  for (size_t i = 0; i < sizeof SHARED_SLOTS / sizeof SHARED_SLOTS[0]; ++i) {
    release_front_picture(SHARED_SLOTS[i]);
    front_pictures[SHARED_SLOTS[i]] = load_picture(SHARED_PICTURES[i]);
  }
  build_shade_tables();
  count_car_types();
  clear_turntable_pose();
  texture_corner_uvs(0, half_textures);
  // The preview's texture cache starts empty.
  car_texture_map[0] = 0;
  // -1 marks a texture set as not loaded, which prepare_car_preview tests. Entry 0 is set to 0
  // instead, so set 0 counts as present from the start.
  for (int i = 1; i < 16; ++i) car_texture_map[i] = -1;
  car_texture_count = 0;
  track_texture_count = 255;
  scr_size = hires ? 128 : 64;
  frame_ticks = 0;
  timer_ticks = 0;
  hand_front_pictures_to_renderer();
}

int32_t menu_track_unusable = 0;

// A negative track is no choice at all: it returns false without marking anything unusable. Only a
// file that is missing or fails to load sets the flag, and only a file that was there writes a log
// line.
bool load_menu_preview_track(int32_t track) {
  menu_track_unusable = 0;
  if (track < 0) return false;
  char error[256];
  const bool present = track == COMMUNITY_TRACK_NUMBER ? current_track_present() != 0 : track_file_present(track) != 0;
  if (present && load_track(track, -1, nullptr, nullptr, nullptr, nullptr, 0, error, sizeof error) == TRACK_LOAD_OK)
    return true;
  if (present) SDL_Log("menus: track %d cannot be shown: %s", track, error);
  menu_track_unusable = -1;
  chunk_count = 0;  // nothing of another track is shown in its place
  return false;
}

// car_texture_map tells by texture set whether it is loaded, and car_texture_slot gives each
// design its place. If a design uses set 5 and the map holds -1, the set is loaded and both
// entries become 1; another design with set 5 then skips the load. Every set loaded here is
// recorded as 1, so the preview of a design with another set should be released first.
void prepare_car_preview(int design) {
  if (design < 0 || design >= CAR_DESIGN_COUNT) return;
  const int texture = static_cast<int>(car_models[design].texture_number);
  if (texture < 0 || texture >= 16) return;
  if (car_texture_map[texture] == -1) {
    load_car_textures(texture, 1);
    car_texture_map[texture] = 1;
    car_texture_slot[design] = 1;
    car_texture_count = 2;
  } else {
    car_texture_slot[design] = car_texture_map[texture];
    car_texture_count = 1;
  }
}

void load_menu_track_pictures() {
  preview_car = player_slot_design(player1_car);
  if (game_type == 1) {
    // The track number is settled before the preview loads it: a championship does not run on the
    // community track, and with only track 5 present that is the one used.
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    if (only_track5_present()) track_number = 5;
    load_menu_preview_track(track_number);
    load_front_picture(FRONT_SLOT_NAMES, "trkname.bm");
    load_front_picture(FRONT_SLOT_BONUS_TRACKS, "bonustrk.bm");
    load_front_picture(FRONT_SLOT_CUP_ICONS, "cupicons.bm");
  } else {
    load_front_picture(FRONT_SLOT_NAMES, "carnames.bm");
    if (preview_car >= 0) prepare_car_preview(preview_car);
  }
  hand_front_pictures_to_renderer();
}

// The renderer's car models are cleared before the texture packs are released. A design number
// past the table still frees the packs; only its map entry is skipped.
void free_car_preview_of(int design) {
  if (design < 0) return;
  frontend_render_clear_car_models(facade());
  if (design < CAR_DESIGN_COUNT) {
    const int texture = static_cast<int>(car_models[design].texture_number);
    // Back to -1, so that the next prepare_car_preview loads the set again instead of using a
    // released pack.
    if (texture >= 0 && texture < 16) car_texture_map[texture] = -1;
  }
  // The loop takes each pointer by reference, so that release_buffer works on the array's own
  // entry and not on a copy.
  for (uint8_t*& pack : car_texture_packs) release_buffer(&pack);
  clear_texture_tables();
}

void free_car_preview() { free_car_preview_of(preview_car); }

void clear_turntable_pose() {
  Car[0].pos[0] = Car[0].pos[1] = Car[0].pos[2] = 0;
  Car[0].roll = Car[0].pitch = Car[0].rel_yaw = 0;
  Car[0].travel_yaw = 0;
}

// Row 3 is at 126 and row 10 at 280. Row 11 leaves the even spacing to stand level with the exit
// button at 336, and any higher row lands there too.
int menu_row_y(int row) { return row >= 11 ? 336 : 60 + 22 * row; }

void menu_frame_begin() {
  hotspots_begin(640, 400);
  frontend_render_begin_frame(facade());
  // Setting the flag at once makes the fade-in start on one frame only, until a sub-menu's enter
  // or leave handler arms it again.
  if (menu_fade_started == 0) {
    menu_fade_started = -1;
    frontend_render_fade(facade(), 1, MENU_FADE_STEPS);
  }
}

void menu_draw_backdrop(int heading) {
  tFrontendRenderer* fe = facade();
  frontend_render_draw_picture(fe, FRONT_SLOT_BACKGROUND);
  frontend_render_draw_block(fe, FRONT_SLOT_BUTTONS, 0, CORNER_BADGE_X, CORNER_BADGE_Y, 0, working_palette);
  if (heading >= 0)
    frontend_render_draw_block(fe, FRONT_SLOT_HEADINGS, heading, HEADING_X, HEADING_Y, 0, working_palette);
}

void menu_draw_row(int row, int id, const char* text, int colour, bool cursor) {
  tFrontendRenderer* fe = facade();
  const int y = menu_row_y(row);
  // The text ends at x 33 + 132 = 165 and sits 7 pixels below the row's anchor, while the cursor
  // is drawn at the anchor itself.
  const int text_x = MENU_ROW_X + MENU_ROW_TEXT_END, text_y = y + 7;
  frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, text, font2_map[0], font2_offsets, text_x, text_y, colour,
                             ALIGN_RIGHT, working_palette);
  if (cursor)
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, "~", font2_map[0], font2_offsets, MENU_ROW_X, y, colour,
                               ALIGN_LEFT, working_palette);
  hotspot_list_row(id, y);
  // Given the same font, position and alignment as the printed text, so that the clickable area
  // matches what is seen.
  hotspot_text(id, front_pictures[FRONT_SLOT_MENU_FONT], text, font2_map[0], font2_offsets, text_x, text_y,
               ALIGN_RIGHT);
}

void menu_frame_end() {
  // Comes before the present, otherwise the message would miss this frame.
  chat_show_incoming();
  frontend_render_present(facade());
}

void menu_exit_request(tMenuExit* exit, uint32_t own_state) {
  if (exit->iDone) return;
  // Set before the state test, so the screen counts as done even when another state was requested.
  // In that case iLeaving stays unset, and menu_exit_step does not overwrite the other request.
  exit->iDone = -1;
  if (game_state != own_state || next_game_state != own_state) return;
  frontend_render_fade(facade(), 0, MENU_FADE_STEPS);
  exit->iLeaving = -1;
}

bool menu_exit_step(tMenuExit* exit, uint32_t next) {
  if (!exit->iLeaving || frontend_render_fade_running(facade())) return false;
  // Cleared so that next_game_state is written once for each request.
  exit->iLeaving = 0;
  next_game_state = next;
  return true;
}

void sub_menu_enter_begin() {
  clear_palette();
  // Arms the fade-in that menu_frame_begin starts on the first frame.
  menu_fade_started = 0;
}

void sub_menu_enter_end() {
  if (working_palette) std::memcpy(working_palette, master_palette, PALETTE_BYTES);
  palette_level = PALETTE_FULL_LEVEL;
}

void mark_menu_return() { menu_return = 1; }

// The caller passes only the slots it loaded for itself; the shared ones must stay loaded for the
// menu that comes next.
void sub_menu_leave(const int* own_slots, int count) {
  if (!snapshot_steps->snapshot_done()) clear_palette();
  for (int i = 0; i < count; ++i) release_front_picture(own_slots[i]);
  menu_fade_started = 0;
  // The leave handler runs while the switch is made: the screen hands back
  // when the main menu is what it asked for, and not when another state (a
  // quit, a network error) was requested over it.
  if (next_game_state == GAME_STATE_MAIN_MENU) mark_menu_return();
}

void main_menu_flush_input() {
  while (key_available()) get_key();
  pointer_reset_click();
  // The call is made for its side effect: it takes the collected wheel steps, and the count is
  // dropped.
  pointer_wheel_steps();
}

// ---- what several menus draw and serve alike ----

int32_t player_slot_design(int32_t slot) {
  return slot >= 0 && slot < 16 ? menu_car_design(player_cars[slot]) : -1;
}

void serve_pending_game_type(bool demo_track) {
  if (!pending_game_type) return;
  // The request is stored plus 1 so that 0 can mean none: a stored 2 selects type 1. It is cleared
  // next, so it is served once.
  game_type = pending_game_type - 1;
  pending_game_type = 0;
  if (game_type == 0 && racers == 1) racers = 16;
  if (game_type == 1) {
    if (track_number == COMMUNITY_TRACK_NUMBER) track_number = 1;
    if (demo_track && only_track5_present()) track_number = 5;
    // The round is the track's place within its group of eight: track 5 gives 4, track 9 gives 0
    // and track 12 gives 3.
    champ_round = (track_number - 1) & 7;
  } else {
    net_champ_id = 0;
  }
}

void serve_forced_car_request() {
  // Held to 0..16 because the loops below index player_cars with it.
  const int32_t count = human_players < 0 ? 0 : human_players > 16 ? 16 : human_players;
  if (pending_forced_car > 0) {
    // A stored 669 gives design 3, and a number outside the 14 designs becomes -1. The request is
    // not cleared here, so it is applied again at every call until a negative value withdraws it.
    const int32_t design = menu_car_design(pending_forced_car - 666);
    for (int i = 0; i < count; ++i) player_cars[i] = design;
    cheat_flags |= 0x4000;
  } else if (pending_forced_car < 0) {
    pending_forced_car = 0;
    for (int i = 0; i < count; ++i) player_cars[i] = -1;
    cheat_flags &= ~0x4000;
  }
}

void menu_print_info(const char* text, int x, int y, int colour, int align) {
  frontend_render_print_text(facade(), FRONT_SLOT_TEXT_FONT, text, font1_map[0], font1_offsets, x, y, colour, align,
                             working_palette);
}

void menu_print_info_clipped(const char* text, int x, int y, int colour, int align, int left, int right) {
  frontend_render_print_text_clipped(facade(), FRONT_SLOT_TEXT_FONT, text, font1_map[0], font1_offsets, x, y, colour,
                                     align, left, right, working_palette);
}

void menu_draw_mode_icons(int type) {
  frontend_render_draw_block(facade(), FRONT_SLOT_ICONS, player_mode, -4, 247, 0, working_palette);
  // The game-type icons follow the player-mode icons in the same picture, starting at block 5.
  frontend_render_draw_block(facade(), FRONT_SLOT_ICONS, type + 5, 135, 247, 0, working_palette);
}

void menu_draw_panel(int block) {
  frontend_render_draw_block(facade(), FRONT_SLOT_PANELS, block, 76, 257, -1, working_palette);
}

// The size comes from the block's own header, so the hot-spot fits the drawn picture. An empty
// slot or a block that cannot be read registers nothing.
void hotspot_block(int id, int slot, int block, int x, int y) {
  tBlockHeader header{};
  if (valid_slot(slot) && front_pictures[slot] && picture_block(front_pictures[slot], block, &header))
    hotspot_rect(id, x, y, header.width, header.height);
}

void menu_draw_exit_button(bool selected, int cursor_row) {
  frontend_render_draw_block(facade(), FRONT_SLOT_BUTTONS, selected ? 4 : 2, 62, 336, 0, working_palette);
  if (!selected && cursor_row >= 0)
    frontend_render_print_text(facade(), FRONT_SLOT_MENU_FONT, "~", font2_map[0], font2_offsets, MENU_ROW_X,
                               menu_row_y(cursor_row), COLOUR_TEXT, ALIGN_LEFT, working_palette);
}

// Zero and negative numbers are handled first, so the block index cannot fall below 0. Track 16
// uses block 15 of the names picture, track 17 block 0 of the bonus picture, and a number above 24
// draws nothing. The names slot must hold trkname.bm at this point, since outside a championship
// it is loaded with car names.
void menu_draw_track_name(int track) {
  tFrontendRenderer* fe = facade();
  if (track == 0)
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, "TRACK ZERO", font2_map[0], font2_offsets, 190, 350,
                               COLOUR_TEXT, ALIGN_LEFT, working_palette);
  else if (track < 0)
    frontend_render_print_text(fe, FRONT_SLOT_MENU_FONT, "EDITOR", font2_map[0], font2_offsets, 190, 350, COLOUR_TEXT,
                               ALIGN_LEFT, working_palette);
  else if (track <= 16)
    frontend_render_draw_block(fe, FRONT_SLOT_NAMES, track - 1, 190, 356, 0, working_palette);
  else if (track <= 24)
    frontend_render_draw_block(fe, FRONT_SLOT_BONUS_TRACKS, track - 17, 190, 356, 0, working_palette);
}

int32_t menu_race_laps() {
  const int level = difficulty < 0 ? 0 : difficulty > 5 ? 5 : difficulty;
  // The halving is an integer division, so 5 laps become 2.
  return racers == 2 ? track_laps[level] / 2 : track_laps[level];
}

const char* menu_maker_name(int32_t design) {
  // Masking to four bits keeps the index within 0..15 for any design number, negative ones
  // included.
  const char* name = car_maker_name(design & 15);
  return name ? name : "";
}

void format_lap_record_line(char* out, size_t size, const char* name, int32_t car, float seconds) {
  if (car < 0) {
    std::snprintf(out, size, "%s", name);
    return;
  }
  // The time as every screen writes one, held to 99:59:99 as the records
  // table shows it.
  char time[9];
  // The comparison is written so that a negative time, and also one that is not a number, becomes
  // 0.
  format_race_time(time, seconds > 0 ? seconds : 0.0f);
  std::snprintf(out, size, "%s - %s - %s", name, menu_maker_name(car), time);
}

// `slot` selects a lap record here, not a picture slot. The three lines are 18 pixels apart.
void menu_draw_lap_lines(int slot, int laps) {
  char line[96];
  std::snprintf(line, sizeof line, "%s: %i", front_texts[71], laps);
  menu_print_info(line, 420, 16, COLOUR_TEXT, ALIGN_CENTRE);
  menu_print_info(front_texts[72], 420, 34, COLOUR_TEXT, ALIGN_CENTRE);
  format_lap_record_line(line, sizeof line, lap_record_name(slot), lap_record_car(slot), lap_record_time(slot));
  menu_print_info(line, 420, 52, COLOUR_TEXT, ALIGN_CENTRE);
}
