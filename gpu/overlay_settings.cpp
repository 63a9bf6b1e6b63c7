// The overlay's "General" and "Graphics" windows: every widget shows a
// setting of the game, and a change takes effect at once (the value is
// stored, handed to whatever uses it) and is, for most settings, written to
// ZANTOR.INI. "General" can show the network statistics instead.
//
// This Nuklear has no disabled-widget calls: a disabled run of widgets is
// drawn in grey (a style of its own for the run) and gets no input (the
// window's layout is read-only for the run, as Nuklear does for windows
// behind a popup).
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/game_globals.h"
#include "base/settings.h"
#include "core/free_camera.h"
#include "gpu/debug_overlay_record.h"
#include "net/net.h"
#include "net/net_session.h"
#include "net/net_stats.h"
#include "platform/input_devices.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "sound/sound.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

namespace {

constexpr float ROW_HEIGHT = 34;
constexpr int COMBO_ITEM_HEIGHT = 38;
// Enter commits the field and taking the focus selects its whole text. NK_EDIT_FIELD belongs to
// another enum than the single flags, hence the cast before they are joined.
constexpr nk_flags FIELD_FLAGS = static_cast<nk_flags>(NK_EDIT_FIELD) | NK_EDIT_SIG_ENTER | NK_EDIT_AUTO_SELECT;
// Set on the frame in which an edit ends, by leaving the field or by Enter. The fields apply their
// text only then, so a half-typed value never reaches a setting.
constexpr nk_flags FIELD_DONE = NK_EDIT_DEACTIVATED | NK_EDIT_COMMITED;
constexpr int RENDEZVOUS_DEFAULT_PORT = 7778;

// Edit fields kept between frames.
char rendezvous_text[NET_RENDEZVOUS_TEXT_SIZE];
int rendezvous_length = 0;
// Flags of the last frame's edit call. While NK_EDIT_ACTIVE is set the user is typing, and the
// text must not be refilled from the stored setting.
nk_flags rendezvous_result = 0;
// Stays set, and the hint stays on show, until a later entry is accepted.
bool rendezvous_invalid = false;
// Six hex digits and the terminator, with one byte to spare.
char fog_text[8];
int fog_length = 0;
nk_flags fog_result = 0;
// Unlike the other two fields, this one is never refilled from its setting: it starts empty and
// keeps what was typed.
char surface_id_text[8];
int surface_id_length = 0;

// ---- greyed-out runs of widgets ----

struct tDisabledRun {
  // Counts nested runs. Only the step from 0 to 1 saves and greys the style, and only the step
  // back to 0 restores it.
  int nDepth;
  // A copy of the whole style, so disabled_begin() may change further style fields without
  // disabled_end() having to know them.
  nk_style saved;
  nk_flags savedFlags;
};
// One state serves both windows, so a run has to end in the window in which it began: the saved
// flags belong to that window's layout.
tDisabledRun disabled{};

// Halves each colour channel and adds 20, which squeezes 0..255 into 20..147: 200 becomes 120, and
// black becomes 20. Alpha is kept. Items that are not plain colours, such as images, are left as
// they are.
void grey_item(nk_style_item* item) {
  if (item->type == NK_STYLE_ITEM_COLOR) {
    nk_color& c = item->data.color;
    c = nk_rgba(static_cast<nk_byte>(c.r / 2 + 20), static_cast<nk_byte>(c.g / 2 + 20),
                static_cast<nk_byte>(c.b / 2 + 20), c.a);
  }
}

// Needs a window between its nk_begin and nk_end, since it changes the layout of ctx->current.
void disabled_begin(nk_context* ctx) {
  // An inner run changes nothing. Saving again here would overwrite the saved style with the grey
  // one, and the window would stay grey after the outer run.
  if (disabled.nDepth++ > 0) return;
  disabled.saved = ctx->style;
  disabled.savedFlags = ctx->current->layout->flags;
  ctx->current->layout->flags |= NK_WINDOW_ROM;
  nk_style& s = ctx->style;
  const nk_color grey = nk_rgba(110, 110, 110, 255);
  s.text.color = grey;
  s.checkbox.text_normal = s.checkbox.text_hover = s.checkbox.text_active = grey;
  for (nk_style_item* item : {&s.checkbox.normal, &s.checkbox.hover, &s.checkbox.active, &s.checkbox.cursor_normal,
                              &s.checkbox.cursor_hover, &s.slider.cursor_normal, &s.slider.cursor_hover,
                              &s.slider.cursor_active, &s.combo.normal, &s.combo.hover, &s.combo.active,
                              &s.edit.normal, &s.edit.hover, &s.edit.active})
    grey_item(item);
  // The filled part of the bar looks like the rest, so only the cursor still shows the value.
  s.slider.bar_filled = s.slider.bar_normal;
  s.combo.label_normal = s.combo.label_hover = s.combo.label_active = grey;
  s.combo.symbol_normal = s.combo.symbol_hover = s.combo.symbol_active = grey;
  s.edit.text_normal = s.edit.text_hover = s.edit.text_active = grey;
}

// The saved flags are put back whole instead of clearing NK_WINDOW_ROM, so a window that was
// read-only before the run stays so. A call without a matching disabled_begin() does nothing.
void disabled_end(nk_context* ctx) {
  if (disabled.nDepth <= 0 || --disabled.nDepth > 0) return;
  ctx->style = disabled.saved;
  ctx->current->layout->flags = disabled.savedFlags;
}

// A run that is disabled only when `off` holds.
struct tDisabledIf {
  nk_context* ctx;
  bool bOff;
  // The condition is copied, so the begin and the end agree even if the setting behind it changes
  // inside the run.
  tDisabledIf(nk_context* c, bool off) : ctx(c), bOff(off) {
    if (bOff) disabled_begin(ctx);
  }
  // Runs on every way out of the scope, including the early returns of fog_colour_field(), so a
  // run cannot leak into the widgets that follow.
  ~tDisabledIf() {
    if (bOff) disabled_end(ctx);
  }
};

// ---- widgets ----

void save() { save_settings_file(); }

// The colour is taken from the style at the time of the call, which is what turns labels grey
// inside a disabled run.
void label(nk_context* ctx, const char* text) {
  nk_text_colored(ctx, text, static_cast<int>(std::strlen(text)), NK_TEXT_LEFT, ctx->style.text.color);
}

void text_row(nk_context* ctx, const char* text) {
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 1);
  label(ctx, text);
}

// A check box over a byte switch: true when it changed (stored as 0 or 1).
bool check(nk_context* ctx, const char* text, uint8_t* value) {
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 1);
  const int ticked = nk_check_text(ctx, text, static_cast<int>(std::strlen(text)), *value ? 1 : 0);
  // Both sides are reduced to on or off before they are compared. A stored 255 therefore shows as
  // ticked and is not rewritten to 1 until the user clicks.
  if ((ticked != 0) == (*value != 0)) return false;
  *value = ticked ? 1 : 0;
  return true;
}

// A labelled combo showing `shown` (held to its items); the new index when
// another entry was chosen, else -1.
int combo(nk_context* ctx, const char* text, const char* const* items, int count, int shown) {
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 2);
  label(ctx, text);
  // A stored index outside the list shows its nearest entry: 7 with four items shows entry 3. The
  // result is compared with this held index, so merely showing it reports no change. `count` must
  // be at least 1 for the clamp to be valid.
  shown = std::clamp(shown, 0, count - 1);
  // Nuklear shortens the popup to its entries, so the huge height means the list is never cut
  // short by this limit. The const_cast only fits Nuklear's older signature.
  const int chosen = nk_combo(ctx, const_cast<const char**>(items), count, shown, COMBO_ITEM_HEIGHT, nk_vec2(190, 9999));
  return chosen != shown ? chosen : -1;
}

// A labelled slider (the label formatted with `shown`): true when it moved.
// A stored value outside the slider's range counts as unchanged until the
// slider is moved, so that showing the window rewrites no setting.
bool slider(nk_context* ctx, const char* format, float shown, float low, float* value, float high, float step) {
  // `shown` is separate from `*value` so that the label can use another unit: a draw distance of
  // 0.25 is passed as 25 and reads "25%". `format` must take exactly one floating-point argument.
  // The label is made before the slider runs, so it shows a move one frame later.
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<double>(shown));
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 2);
  label(ctx, text);
  // With a stored 3 and a range of 0.5 to 2, `held` and `moved` both start at 2. Until the user
  // drags, they stay equal and the 3 survives. Comparing with `*value` would report a change at
  // once.
  const float held = std::clamp(*value, low, high);
  float moved = held;
  nk_slider_float(ctx, low, &moved, high, step);
  if (moved == held) return false;
  *value = moved;
  return true;
}

// ---- "General" ----

void network_statistics(nk_context* ctx) {
  // Formats the current contents of net_stats anew on each frame and changes none of them.
  // snprintf cuts a line that would not fit.
  char line[128];
  const tNetStats& s = net_stats;
  std::snprintf(line, sizeof line, "RTT %.1f ms  jitter %.1f ms  loss %d%%", static_cast<double>(s.fRttMs),
                static_cast<double>(s.fJitterMs), s.iLossPercent);
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "Snapshot %d ms old%s", s.iSnapshotAgeMs, s.iStalled ? " (stalled)" : "");
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "Corrections %d  magnitude %.3f", s.iCorrections,
                static_cast<double>(s.fLastCorrection));
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "Deferred %d  ramp corrections %d", s.iDeferred, s.iRampCorrections);
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "Replay depth %d  total ticks %d", s.iReplayDepth, s.iReplayTicks);
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "Replay cost %.3f ms  worst %.3f ms", static_cast<double>(s.fReplayCostMs),
                static_cast<double>(s.fReplayWorstMs));
  text_row(ctx, line);
  // Mode 1 reads "delayed"; every other value reads "full".
  std::snprintf(line, sizeof line, "Prediction %s  transitions %d", s.iPredictionMode == 1 ? "delayed" : "full",
                s.iModeTransitions);
  text_row(ctx, line);
  // Milliseconds to seconds: 2500 shows as 2.5 s.
  std::snprintf(line, sizeof line, "Time delayed %.1f s", static_cast<double>(s.uiDelayedMs) / 1000.0);
  text_row(ctx, line);
  std::snprintf(line, sizeof line, "In %d B/s  out %d B/s", s.iBytesInPerSecond, s.iBytesOutPerSecond);
  text_row(ctx, line);
}

void rendezvous_field(nk_context* ctx) {
  text_row(ctx, "Rendezvous server");
  // Refilled each frame while nobody types, so a server set elsewhere shows up. It also means that
  // a rejected entry gives way to the stored server once the field has been left, while the hint
  // stays.
  if (!(rendezvous_result & NK_EDIT_ACTIVE)) {
    std::snprintf(rendezvous_text, sizeof rendezvous_text, "%s", net_get_rendezvous());
    rendezvous_length = static_cast<int>(std::strlen(rendezvous_text));
  }
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 1);
  // The limit of one less than the buffer keeps a byte for the terminator written below.
  rendezvous_result = nk_edit_string(ctx, FIELD_FLAGS, rendezvous_text, &rendezvous_length,
                                     NET_RENDEZVOUS_TEXT_SIZE - 1, nk_filter_ascii);
  if (rendezvous_result & FIELD_DONE) {
    // Nuklear reports a length and does not terminate the buffer, so this must come before the
    // text is used as a C string. The clamp keeps the index inside the array.
    rendezvous_text[std::clamp(rendezvous_length, 0, NET_RENDEZVOUS_TEXT_SIZE - 1)] = 0;
    // The result decides the rest: an accepted entry is saved and removes the hint, a rejected one
    // writes nothing to the settings file.
    if (net_set_rendezvous_arg(rendezvous_text, RENDEZVOUS_DEFAULT_PORT)) {
      rendezvous_invalid = false;
      save();
    } else {
      rendezvous_invalid = true;
    }
  }
  // At most one note is shown, the most pressing first: a bad entry, then an open session, then
  // the LAN server type. The row exists only while there is a note, so the widgets below move up
  // and down with it.
  if (rendezvous_invalid)
    text_row(ctx, "Enter a hostname or IP, optionally :port");
  else if (net_session_is_open())
    text_row(ctx, "Changes apply when you next host or browse");
  else if (net_get_server_type() == NET_SERVER_TYPE_LAN)
    text_row(ctx, "LAN bypasses the rendezvous server");
}

int music_source() {
  // Should several flags be set, CD wins over OPL and OPL over OS; with none set the answer is 0.
  // The numbers are the positions in the MUSIC list of general_window().
  if (MusicCD) return 3;
  if (MusicOPL) return 2;
  if (MusicOS) return 1;
  return 0;
}

void general_window(nk_context* ctx) {
  // Nuklear wants nk_end() even when nk_begin says that the contents need not be drawn.
  if (!nk_begin_titled(ctx, "General", "General", nk_rect(10, 62, 625, 728), NK_WINDOW_BORDER | NK_WINDOW_TITLE)) {
    nk_end(ctx);
    return;
  }
  check(ctx, "Network statistics", &g_show_net_stats);
  // The statistics replace everything below the check box. The box itself is drawn before this
  // test, so it remains there to switch back.
  if (g_show_net_stats) {
    network_statistics(ctx);
    nk_end(ctx);
    return;
  }
  static const char* const SERVER_TYPES[] = {"Public", "LAN"};
  const int server = combo(ctx, "Server type", SERVER_TYPES, 2, net_get_server_type());
  // The choice reaches the file only if net_set_server_type() accepts it. Otherwise the combo goes
  // on showing what net_get_server_type() returns.
  if (server >= 0 && net_set_server_type(server)) save();

  rendezvous_field(ctx);

  static const char* const MUSIC[] = {"MIDI", "MIDI (OS)", "MIDI (OPL3)", "CD"};
  const int music = combo(ctx, "Music", MUSIC, 4, music_source());
  if (music >= 0) {
    // The order matters: the music is stopped while the flags still name the source that is
    // playing, and started again only when they name the new one.
    stopmusic();
    // Exactly one choice is made: entries 1 to 3 set their own flag to -1 and clear the others,
    // and entry 0 sets MusicCard alone. Choosing "MIDI (OPL3)", entry 2, leaves only MusicOPL set,
    // and music_source() returns 2 on the next frame.
    MusicCard = music == 0 ? -1 : 0;
    MusicOS = music == 1 ? -1 : 0;
    MusicOPL = music == 2 ? -1 : 0;
    MusicCD = music == 3 ? -1 : 0;
    startmusic(g_current_song);
    save();
  }

  // The slider works on the fraction 0 to 1 in steps of 0.01; only the label is in percent.
  if (slider(ctx, "Draw dist. %.0f%%", g_infinite_draw_distance * 100, 0, &g_infinite_draw_distance, 1, 0.01f))
    save();
  if (check(ctx, "No collision limit", &g_no_collision_limit)) save();
  if (check(ctx, "Airborne collisions", &g_airborne_collisions)) save();
  if (check(ctx, "AI automatic gears", &g_ai_automatic_gears)) save();
  if (check(ctx, "Fix car menu bug", &g_fix_car_menu_bug)) save();
  if (check(ctx, "Improved jump landing", &g_improved_jump_landing)) save();
  if (check(ctx, "Noclip", &noclip_on)) {
    // Runs on ticking and on unticking alike, so either change starts from a reset state. Nothing
    // is saved here.
    noclip_reset();
    noclip_set_enabled(0);  // the overlay is showing
  }
  if (check(ctx, "Show car on explosion", &g_show_car_on_explosion)) save();
  if (check(ctx, "Brazilian VESKA", &g_brazilian_veska)) save();
  // Switches the camera for now; the change itself triggers no save.
  check(ctx, "Free Camera", &free_look_on);
  static const char* const INPUTS[] = {"WinMM", "SDL DirectInput"};
  // Any backend number other than 1 is shown as the first entry.
  const int input = combo(ctx, "Windows input", INPUTS, 2, input_get_windows_backend() == 1 ? 1 : 0);
  if (input >= 0) {
    InputSetWindowsBackend(input == 1 ? 1 : 0);
    save();
  }
  nk_end(ctx);
}

// ---- "Graphics" ----

int render_scale_index() {
  // The limits lie 0.01 below the real factors, so rounding in a stored 1.5 or 2 cannot drop it to
  // the entry below. Values in between take the lower entry: 1.7 gives step 1.
  const int step = g_render_scale >= 2.99f ? 3 : g_render_scale >= 1.99f ? 2 : g_render_scale >= 1.49f ? 1 : 0;
  // The native entries are the second half of the list, so step 1 becomes entry 5, "1.5x
  // (native)". hardware_controls() undoes this with % 4 and >= 4.
  return 4 * (g_render_native ? 1 : 0) + step;
}

int fps_background_index() {
  // The inverse of the CAPS table in hardware_controls(). A cap that is not in the list shows as
  // "Off (default)" and is kept until another entry is chosen.
  switch (g_fps_background_cap) {
    case 15: return 1;
    case 30: return 2;
    case 60: return 3;
    default: return 0;
  }
}

// Splits 0xRRGGBB into fractions of 255. The reset colour 0xB3BFCC gives 179, 191 and 204, or
// about 0.70, 0.75 and 0.80.
void apply_fog_colour() {
  game_render_set_fog_color(renderer, static_cast<float>((g_fog_rgb >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((g_fog_rgb >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(g_fog_rgb & 0xFF) / 255.0f);
}

void fog_colour_field(nk_context* ctx) {
  nk_layout_row_dynamic(ctx, ROW_HEIGHT, 2);
  // Read once, so the grey run and the early return below agree within the frame.
  const bool in_menus = frontend_active != 0;
  tDisabledIf off(ctx, in_menus);
  label(ctx, "Fog color");
  if (!(fog_result & NK_EDIT_ACTIVE)) {
    // Padded with zeros to six digits, because a shorter text would be refused when the edit ends:
    // pure blue shows as "0000ff".
    std::snprintf(fog_text, sizeof fog_text, "%06x", static_cast<unsigned>(g_fog_rgb & 0xFFFFFF));
    fog_length = static_cast<int>(std::strlen(fog_text));
  }
  const nk_flags result = nk_edit_string(ctx, FIELD_FLAGS, fog_text, &fog_length, 7, nk_filter_hex);
  if (in_menus) {
    // Forgets any edit that was under way when the menus opened, so the field shows the stored
    // colour again instead of holding on to unfinished text.
    fog_result = 0;
    return;
  }
  fog_result = result;
  if (!(result & FIELD_DONE)) return;
  // Ends the text, which Nuklear leaves unterminated, and cuts it to six digits at the most.
  fog_text[std::clamp(fog_length, 0, 6)] = 0;
  unsigned value = 0;
  // Only a full six digits count. "fff" is dropped, and after the field is left the refill above
  // shows the old colour again.
  if (std::strlen(fog_text) == 6 && std::sscanf(fog_text, "%x", &value) == 1) {
    g_fog_rgb = value & 0xFFFFFF;
    apply_fog_colour();
    save();
  }
}

// The number follows each keystroke; no Enter is needed. It steers scene_uv_diag_log(): 0 or more
// logs that tile, -1 logs a sample of all surfaces, and the -2 of an empty field logs no single
// lines.
void surface_log_id_field(nk_context* ctx) {
  static const float RATIOS[2] = {0.65f, 0.35f};
  nk_layout_row(ctx, NK_DYNAMIC, ROW_HEIGHT, 2, RATIOS);
  label(ctx, "Surface Log ID");
  const nk_flags result = nk_edit_string(ctx, static_cast<nk_flags>(NK_EDIT_FIELD) | NK_EDIT_AUTO_SELECT, surface_id_text,
                                         &surface_id_length, 7, nk_filter_default);
  if (result & NK_EDIT_ACTIVE) {
    // The limit of 7 characters leaves the eighth byte for the terminator that SDL_atoi() needs.
    // Text that is no number gives 0.
    surface_id_text[std::clamp(surface_id_length, 0, 7)] = 0;
    g_surface_log_id = surface_id_length > 0 ? SDL_atoi(surface_id_text) : -2;
  }
}

// Works in two passes: first the settings get their defaults, then the renderer is handed the new
// values. The single save at the end writes them together. A setting added here needs its renderer
// call below too, or the picture keeps the old value until something else applies it.
void reset_graphics() {
  g_render_scale = 1.0f;
  // Like g_fps_display below, this has no renderer call here, just as its own widget makes none.
  g_mirror_fov = 0.75f;
  g_anti_aliasing = 0;
  // An index into the ANISOTROPY list, not a factor: 3 stands for "16x".
  g_anisotropy_level = 3;
  g_texture_filter = 0;
  g_trilinear = 0;
  g_lod_bias = 0;
  g_fog_start = 0;
  g_fog_density = 0;
  g_fps_display = 0;
  g_fog_rgb = 0xB3BFCC;
  g_fov_multiplier = 1.0f;
  g_vig_strength = 0;
  g_brightness = 0;
  g_contrast = 1.0f;
  g_gamma = 1.0f;
  g_saturation = 1.0f;
  g_wireframe = 0;
  g_culling_mode = 0;
  g_vsync = 1;
  g_crt_filter_setting = 0;
  g_emulate_software_track_borders = 0;
  game_render_set_render_scale(renderer, 1.0f);
  game_render_set_antialiasing(renderer, g_anti_aliasing);
  game_render_set_anisotropy(renderer, g_anisotropy_level);
  game_render_set_texture_filter(renderer, g_texture_filter);
  game_render_set_trilinear(renderer, g_trilinear);
  game_render_set_lod_bias(renderer, g_lod_bias);
  game_render_set_fog_start(renderer, g_fog_start);
  game_render_set_fog_density(renderer, g_fog_density);
  apply_fog_colour();
  game_render_set_fov(renderer, g_fov_multiplier);
  game_render_set_vignette(renderer, g_vig_strength);
  game_render_set_brightness(renderer, g_brightness);
  game_render_set_contrast(renderer, g_contrast);
  game_render_set_gamma(renderer, g_gamma);
  game_render_set_saturation(renderer, g_saturation);
  game_render_set_vsync(renderer, g_vsync);
  game_render_set_transparent_borders(renderer, g_emulate_software_track_borders);
  game_render_set_wireframe(renderer, g_wireframe);
  game_render_set_culling(renderer, g_culling_mode);
  // Null goes with the setting 0, "Off", that was stored above.
  game_render_set_crt_filter(renderer, nullptr);
  save();
}

// Everything from "Split view (SW/HW)" through "V-sync".
void hardware_controls(nk_context* ctx) {
  // Asked of the renderer on each frame, as there is no setting behind it. That way the box also
  // follows toggle_split_view().
  uint8_t split = game_render_is_split_view(renderer) ? 1 : 0;
  if (check(ctx, "Split view (SW/HW)", &split)) game_render_set_split_view(renderer, split);

  static const char* const SCALES[] = {"1x (4:3)",    "1.5x (4:3)",    "2x (4:3)",    "3x (4:3)",
                                       "1x (native)", "1.5x (native)", "2x (native)", "3x (native)"};
  const int scale = combo(ctx, "Render scale", SCALES, 8, render_scale_index());
  if (scale >= 0) {
    static constexpr float FACTORS[4] = {1.0f, 1.5f, 2.0f, 3.0f};
    // Entry 6, "2x (native)", gives FACTORS[2], 2.0, and the native flag. The flag is stored
    // before the renderer call and is not passed with it.
    g_render_scale = FACTORS[scale % 4];
    g_render_native = scale >= 4 ? 1 : 0;
    game_render_set_render_scale(renderer, g_render_scale);
    save();
  }
  static const char* const MSAA[] = {"Off", "MSAA 2x", "MSAA 4x", "MSAA 8x"};
  const int msaa = combo(ctx, "Anti-aliasing", MSAA, 4, g_anti_aliasing);
  if (msaa >= 0) {
    g_anti_aliasing = msaa;
    game_render_set_antialiasing(renderer, msaa);
    save();
  }
  static const char* const ANISOTROPY[] = {"2x", "4x", "8x", "16x"};
  const int anisotropy = combo(ctx, "Anisotropy", ANISOTROPY, 4, g_anisotropy_level);
  if (anisotropy >= 0) {
    // The position in the list is stored and handed on, so "4x" is 1.
    g_anisotropy_level = anisotropy;
    game_render_set_anisotropy(renderer, anisotropy);
    save();
  }
  static const char* const FILTERS[] = {"Nearest", "Bilinear", "Anisotropic"};
  const int filter = combo(ctx, "Texture filter", FILTERS, 3, g_texture_filter);
  if (filter >= 0) {
    g_texture_filter = filter;
    game_render_set_texture_filter(renderer, filter);
    save();
  }
  {
    // The braces end the grey run before the next widget. Without them "Disable mipmaps" would be
    // greyed out by its own tick and could not be undone here.
    tDisabledIf off(ctx, g_disable_mipmaps != 0);
    if (check(ctx, "Trilinear filtering", &g_trilinear)) {
      game_render_set_trilinear(renderer, g_trilinear);
      save();
    }
  }
  if (check(ctx, "Disable mipmaps (debug)", &g_disable_mipmaps))
    game_render_set_disable_mipmaps(renderer, g_disable_mipmaps);
  {
    // Usable only with trilinear filtering on and mipmaps enabled. With software rendering the
    // whole of this function is already inside a disabled run, and the depth count makes the
    // nesting harmless.
    tDisabledIf off(ctx, !g_trilinear || g_disable_mipmaps);
    if (slider(ctx, "LOD bias %.1f", g_lod_bias, -4, &g_lod_bias, 4, 0.1f)) {
      game_render_set_lod_bias(renderer, g_lod_bias);
      save();
    }
  }
  if (slider(ctx, "Fog start %.0f", g_fog_start, 0, &g_fog_start, 10000, 50)) {
    game_render_set_fog_start(renderer, g_fog_start);
    save();
  }
  // The range ends at 0.0001, hence the five decimals in the label. One step of 0.000001 is
  // smaller than the last digit shown, so the slider can move without the label changing.
  if (slider(ctx, "Fog density %.5f", g_fog_density, 0, &g_fog_density, 0.0001f, 0.000001f)) {
    game_render_set_fog_density(renderer, g_fog_density);
    save();
  }
  fog_colour_field(ctx);
  if (slider(ctx, "FOV %.2f", g_fov_multiplier, 0.5f, &g_fov_multiplier, 2, 0.05f)) {
    game_render_set_fov(renderer, g_fov_multiplier);
    save();
  }
  if (slider(ctx, "Vignette %.2f", g_vig_strength, 0, &g_vig_strength, 2, 0.05f)) {
    game_render_set_vignette(renderer, g_vig_strength);
    save();
  }
  if (slider(ctx, "Brightness %.2f", g_brightness, -0.5f, &g_brightness, 0.5f, 0.02f)) {
    game_render_set_brightness(renderer, g_brightness);
    save();
  }
  if (slider(ctx, "Contrast %.2f", g_contrast, 0, &g_contrast, 3, 0.05f)) {
    game_render_set_contrast(renderer, g_contrast);
    save();
  }
  if (slider(ctx, "Gamma %.2f", g_gamma, 0.5f, &g_gamma, 2.5f, 0.05f)) {
    game_render_set_gamma(renderer, g_gamma);
    save();
  }
  if (slider(ctx, "Saturation %.2f", g_saturation, 0, &g_saturation, 3, 0.05f)) {
    game_render_set_saturation(renderer, g_saturation);
    save();
  }
  // No renderer call is made: storing the value is all that happens here.
  if (slider(ctx, "Mirror FOV %.2f", g_mirror_fov, 0.25f, &g_mirror_fov, 3, 0.05f)) save();
  static const char* const FPS[] = {"FPS off", "Top left", "Top right", "Bottom left", "Bottom right"};
  const int fps = combo(ctx, "FPS counter", FPS, 5, g_fps_display);
  if (fps >= 0) {
    g_fps_display = fps;
    save();
  }
  static const char* const BACKGROUND[] = {"Off (default)", "15", "30", "60"};
  const int background = combo(ctx, "FPS Background", BACKGROUND, 4, fps_background_index());
  if (background >= 0) {
    // Turns the chosen entry into frames per second: entry 2 stores 30. It must stay in step with
    // fps_background_index().
    static constexpr int32_t CAPS[4] = {0, 15, 30, 60};
    g_fps_background_cap = CAPS[background];
    save();
  }
  static const char* const CULLING[] = {"default", "none", "back", "front"};
  const int culling = combo(ctx, "Culling", CULLING, 4, g_culling_mode);
  if (culling >= 0) {
    g_culling_mode = culling;
    // Applied at once, but without a save of its own; wireframe below is treated the same way.
    game_render_set_culling(renderer, culling);
  }
  check(ctx, "Signs on top", &g_signs_on_top);  // written with the next save
  if (check(ctx, "Emulate transparent borders", &g_emulate_software_track_borders)) {
    game_render_set_transparent_borders(renderer, g_emulate_software_track_borders);
    save();
  }
  if (check(ctx, "Wireframe", &g_wireframe)) game_render_set_wireframe(renderer, g_wireframe);
  check(ctx, "Pick Textures", &g_pick_textures);
  {
    // The PNG option only has a meaning while picking is on, so it is grey otherwise but keeps its
    // value.
    tDisabledIf off(ctx, !g_pick_textures);
    check(ctx, "Pick Textures as PNG", &g_pick_textures_png);
  }
  check(ctx, "Render Stats Log", &g_render_stats_log);
  check(ctx, "Surface debug labels", &g_surface_debug_labels);
  check(ctx, "Surface Log", &g_surface_log);
  surface_log_id_field(ctx);
  if (check(ctx, "V-sync", &g_vsync)) {
    game_render_set_vsync(renderer, g_vsync);
    save();
  }
}

void graphics_window(nk_context* ctx) {
  if (!nk_begin_titled(ctx, "Graphics", "Graphics", nk_rect(645, 62, 625, 728), NK_WINDOW_BORDER | NK_WINDOW_TITLE)) {
    nk_end(ctx);
    return;
  }
  static const char* const CRT[] = {"Off", "VGA", "Hyllian"};
  // Comes before the test for the front-end renderer, so the filter can be chosen even when the
  // rest of the window is left out.
  const int crt = combo(ctx, "CRT filter", CRT, 3, g_crt_filter_setting);
  if (crt >= 0) {
    g_crt_filter_setting = crt;  // the event pump hands it on
    save();
  }
  tFrontendRenderer* facade = ZANTORGetFrontendRenderer();
  // Without a front-end renderer the window ends here, and nothing below calls into either
  // renderer.
  if (!facade) {
    nk_end(ctx);
    return;
  }
  // The box is the opposite of what the front end stores, so it is turned round on reading and
  // again on writing.
  uint8_t hardware = frontend_render_wants_software(facade) ? 0 : 1;
  if (check(ctx, "Hardware rendering", &hardware)) {
    // Front end and game are switched together, as in toggle_split_view(), so menus and races use
    // the same kind of renderer.
    frontend_render_set_software(facade, hardware ? 0 : 1);
    game_render_set_software(renderer, hardware ? 0 : 1);
    save();
  }
  {
    // Uses the value after a click, so the controls turn grey or live in the same frame.
    tDisabledIf off(ctx, !hardware);
    hardware_controls(ctx);
  }
  if (check(ctx, "Hold SHIFT to freeze", &g_shift_freeze)) save();
  if (check(ctx, "Keep Window Size", &g_keep_window_size)) save();
  // A fresh zero each frame makes the check box act as a button: a click resets once, and the box
  // is empty again on the next frame.
  uint8_t reset = 0;
  if (check(ctx, "Reset graphics", &reset)) reset_graphics();
  nk_end(ctx);
}

}  // namespace

// Draws the two windows one after the other into the same Nuklear context, as one window has to be
// ended before the next begins. A null overlay draws nothing.
void debug_overlay_settings_windows(tDebugOverlay* overlay) {
  if (!overlay) return;
  general_window(&overlay->ctx);
  graphics_window(&overlay->ctx);
}
