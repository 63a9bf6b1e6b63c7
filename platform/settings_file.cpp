// Reading and writing ZANTOR.INI: the line syntax shared by both reading
// passes, the main pass with the network, community-track and binding keys,
// the first-run path without a file, and the whole-file writer.
#include <SDL3/SDL_log.h>
#include <SDL3/SDL_stdinc.h>
#include <SDL3/SDL_video.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "base/settings.h"
#include "platform/binding_lines.h"
#include "platform/files.h"
#include "platform/ini_text.h"
#include "platform/input.h"
#include "platform/platform.h"
#include "platform/platform_hooks.h"
#include "platform/settings.h"
#include "platform/settings_owners.h"

// Our writer's longest line (an axis binding with a long, escaped device
// name and path) stays far below this. A longer line is no line of ours and
// is skipped whole: cut into pieces, its tail could read as a key of its own.
constexpr size_t SETTINGS_MAX_LINE = 4096;
// Our writer's whole file stays far below this; the reader stops here.
constexpr size_t SETTINGS_MAX_BYTES = 1 << 20;
constexpr int MIN_WINDOW_WIDTH = 320;
constexpr int MIN_WINDOW_HEIGHT = 200;

// Reads one line without its end; false at the end of the file. `too_long`
// tells that the line was longer than SETTINGS_MAX_LINE.
static bool read_line(FILE* f, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  char chunk[1024];
  bool any = false;
  while (std::fgets(chunk, sizeof chunk, f)) {
    any = true;
    size_t n = std::strlen(chunk);
    bool ended = n > 0 && chunk[n - 1] == '\n';
    if (ended) --n;
    if (line.size() + n > SETTINGS_MAX_LINE)
      too_long = true;
    else
      line.append(chunk, n);
    if (ended) break;
  }
  return any;
}

// Calls handle(key, value) for every key line. Sections are not interpreted:
// a key means the same in any section. Keys and values are trimmed.
template <typename Handler>
static void for_each_key_line(FILE* f, Handler handle) {
  std::string line;
  bool too_long;
  while (read_line(f, line, too_long)) {
    if (std::ftell(f) > static_cast<long>(SETTINGS_MAX_BYTES)) break;
    if (too_long) continue;
    char* text = ini_trim(line.data());
    if (!*text || *text == '#' || *text == ';' || *text == '[') continue;
    char* eq = std::strchr(text, '=');
    if (!eq) continue;
    *eq = '\0';
    handle(ini_trim(text), ini_trim(eq + 1));
  }
}

void load_input_backend_settings() {
  FILE* f = fopen_nocase(SETTINGS_FILE_NAME, "r");
  if (!f) return;
  // parse_settings_key applies the back-end keys through the input layer,
  // which keeps the choice until InputInit starts the devices.
  for_each_key_line(f, [](const char* key, const char* value) { parse_settings_key(key, value); });
  std::fclose(f);
}

// The window is created hidden; it appears at its remembered size, at most
// as large as the display can show.
static void show_game_window() {
  SDL_Window* window = ZANTORGetWindow();
  if (!window) return;
  if (g_keep_window_size && g_window_width >= MIN_WINDOW_WIDTH && g_window_height >= MIN_WINDOW_HEIGHT) {
    int w = g_window_width, h = g_window_height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(SDL_GetDisplayForWindow(window), &usable) && usable.w > 0 && usable.h > 0) {
      if (w > usable.w) w = usable.w > MIN_WINDOW_WIDTH ? usable.w : MIN_WINDOW_WIDTH;
      if (h > usable.h) h = usable.h > MIN_WINDOW_HEIGHT ? usable.h : MIN_WINDOW_HEIGHT;
    }
    SDL_SetWindowSize(window, w, h);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  }
  SDL_ShowWindow(window);
}

static void use_default_keys() {
  for (int slot = 0; slot < INPUT_ACTION_COUNT; ++slot) key_bindings[slot] = input_action_table[slot].default_code;
}

static int load_without_file() {
  bool replaced = false;
  for (int slot = 0; slot < INPUT_ACTION_COUNT; ++slot) {
    if (key_bindings[slot] >= 128) {
      key_bindings[slot] = input_action_table[slot].default_code;
      replaced = true;
    }
  }
  if (replaced) SDL_Log("Ignoring legacy joystick bindings from MORVA.INI; using keyboard defaults for those actions.");
  input_default_pad_bindings();
  show_game_window();
  input_match_bindings();
  return 0;
}

// A CRC written as "%u": values of 2^31 and above must come back whole.
static uint32_t read_crc(const char* text) {
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  if (*p == '-') return 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(p, &end, 0);
  if (end == p || v > 0xFFFFFFFFull) return 0;
  return static_cast<uint32_t>(v);
}

int load_settings_file() {
  input_reset_bindings();
  char track_type[SELECTED_TRACK_TYPE_SIZE] = "";
  char track_name[SELECTED_TRACK_NAME_SIZE] = "";
  uint32_t track_crc = 0;

  FILE* f = fopen_nocase(SETTINGS_FILE_NAME, "r");
  if (!f) return load_without_file();

  // The keyboard codes read from MORVA.INI give way: the file's binding
  // lines decide.
  use_default_keys();
  for_each_key_line(f, [&](const char* key, char* value) {
    if (str_equal_nocase(key, "ServerType")) {
      if (str_equal_nocase(value, "Public")) settings_set_server_type(SERVER_TYPE_PUBLIC);
      if (str_equal_nocase(value, "LAN")) settings_set_server_type(SERVER_TYPE_LAN);
    } else if (str_equal_nocase(key, "RendezvousServer")) {
      settings_set_rendezvous_server(value);
    } else if (str_equal_nocase(key, "SelectedTrackType")) {
      SDL_strlcpy(track_type, value, sizeof track_type);
    } else if (str_equal_nocase(key, "SelectedTrack")) {
      SDL_strlcpy(track_name, value, sizeof track_name);
    } else if (str_equal_nocase(key, "SelectedTrackCRC")) {
      track_crc = read_crc(value);
    } else if (!parse_settings_key(key, value)) {
      int slot = binding_action_index(key);
      if (slot >= 0) parse_binding_line(static_cast<unsigned>(slot), value);
    }
  });
  std::fclose(f);

  // The community track the player chose last, when its file is still there
  // (and, with a CRC, still the same file); its lap record comes with it.
  if (str_equal_nocase(track_type, "Community") &&
      platform_hooks->select_community_track(track_name, track_crc, track_crc != 0))
    platform_hooks->load_crc_record();

  show_game_window();
  input_match_bindings();
  return 1;
}

static const char* on_off(uint8_t flag) { return flag ? "On" : "Off"; }

static const char* music_source_word() {
  if (MusicCD) return "CD";
  if (MusicOPL) return "MIDI_OPL";
  if (MusicOS) return "MIDI_OS";
  return "MIDI";
}

static const char* pick(int32_t value, std::initializer_list<const char*> words, const char* otherwise) {
  if (value < 0 || static_cast<size_t>(value) >= words.size()) return otherwise;
  return words.begin()[value];
}

// The size to remember: the window's own while it is a normal window of at
// least 320 x 200, else the saved one when it is that large.
static bool remembered_window_size(int* w, int* h) {
  SDL_Window* window = ZANTORGetWindow();
  if (window && !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) && SDL_GetWindowSize(window, w, h) &&
      *w >= MIN_WINDOW_WIDTH && *h >= MIN_WINDOW_HEIGHT)
    return true;
  *w = g_window_width;
  *h = g_window_height;
  return g_window_width >= MIN_WINDOW_WIDTH && g_window_height >= MIN_WINDOW_HEIGHT;
}

std::string settings_file_text() {
  std::string t;
  ini_append_line(t, "InputVersion=2");
  ini_append_line(t, "[Settings]");
  ini_append_line(t, "MusicSource=%s", music_source_word());
  ini_append_line(t, "InfiniteDrawDistance=%.2f", g_infinite_draw_distance);
  ini_append_line(t, "NoCollisionLimit=%d", g_no_collision_limit);
  ini_append_line(t, "ServerType=%s", settings_server_type() == SERVER_TYPE_LAN ? "LAN" : "Public");
  t += "RendezvousServer=";
  t += settings_rendezvous_server();
  t += '\n';
  ini_append_line(t, "AirborneCollisions=%d", g_airborne_collisions);
  ini_append_line(t, "AIAutomaticGears=%d", g_ai_automatic_gears);
  ini_append_line(t, "FixCarMenuBug=%d", g_fix_car_menu_bug);
  ini_append_line(t, "ImprovedJumpLanding=%d", g_improved_jump_landing);
  // The front-end renderer's request; without its GPU path the renderer
  // wish itself, which the race view follows on its own.
  tFrontendRenderer* facade = ZANTORGetFrontendRenderer();
  const bool gpu = platform_hooks->frontend_render_gpu_available(facade)
                       ? !platform_hooks->frontend_render_wants_software(facade)
                       : settings_renderer_gpu_requested();
  ini_append_line(t, "HardwareRendering=%d", gpu ? 1 : 0);
  ini_append_line(t, "TextureFilter=%s", pick(g_texture_filter, {"Nearest", "Bilinear", "Anisotropic"}, "Nearest"));
  ini_append_line(t, "AnisotropyLevel=%s", pick(g_anisotropy_level, {"2x", "4x", "8x", "16x"}, "16x"));
  ini_append_line(t, "Trilinear=%s", on_off(g_trilinear));
  ini_append_line(t, "LodBias=%.2f", g_lod_bias);
  ini_append_line(t, "RenderScale=%.2f", g_render_scale);
  ini_append_line(t, "RenderNative=%s", on_off(g_render_native));
  ini_append_line(t, "AntiAliasing=%s", pick(g_anti_aliasing, {"Off", "2x", "4x", "8x"}, "Off"));
  ini_append_line(t, "Vsync=%s", on_off(g_vsync));
  ini_append_line(t, "EmulateSoftwareTrackBorders=%s", on_off(g_emulate_software_track_borders));
  ini_append_line(t, "ShowCarOnExplosion=%s", on_off(g_show_car_on_explosion));
  ini_append_line(t, "BrazilianVeska=%s", on_off(g_brazilian_veska));
  ini_append_line(t, "CRTFilter=%s", pick(g_crt_filter_setting, {"Off", "VGA", "Hyllian"}, "Off"));
  ini_append_line(t, "SignsOnTop=%s", on_off(g_signs_on_top));
  ini_append_line(t, "ShiftFreeze=%s", on_off(g_shift_freeze));
  ini_append_line(t, "KeepWindowSize=%d", g_keep_window_size);
  int w, h;
  if (g_keep_window_size && remembered_window_size(&w, &h)) {
    ini_append_line(t, "WindowWidth=%d", w);
    ini_append_line(t, "WindowHeight=%d", h);
  }
  ini_append_line(t, "FogDensity=%.6f", g_fog_density);
  ini_append_line(t, "FogColor=%06x", g_fog_rgb & 0xFFFFFFu);
  ini_append_line(t, "Gamma=%.2f", g_gamma);
  ini_append_line(t, "FogStart=%.1f", g_fog_start);
  ini_append_line(t, "Saturation=%.2f", g_saturation);
  ini_append_line(t, "Contrast=%.2f", g_contrast);
  ini_append_line(t, "VigStrength=%.2f", g_vig_strength);
  ini_append_line(t, "Brightness=%.2f", g_brightness);
  ini_append_line(t, "FovMultiplier=%.2f", g_fov_multiplier);
  ini_append_line(t, "MirrorFov=%.2f", g_mirror_fov);
  ini_append_line(t, "FpsDisplay=%s",
                  pick(g_fps_display, {"Off", "TopLeft", "TopRight", "BottomLeft", "BottomRight"}, "Off"));
  ini_append_line(t, "FpsBackground=%d", g_fps_background_cap < 0 ? 0 : g_fps_background_cap);
  ini_append_line(t, "WindowsInputBackend=%s",
                  input_get_windows_backend() == INPUT_BACKEND_SDL ? "SDLDirectInput" : "WinMM");
  // The configure screen's engine-failure option: kept here between runs.
  ini_append_line(t, "EngineStartFailure=%d", driving_extra_option ? 1 : 0);

  ini_append_line(t, "[CommunityTracks]");
  const char* name = "";
  uint32_t crc = 0;
  if (platform_hooks->community_track_for_settings(&name, &crc)) {
    ini_append_line(t, "SelectedTrackType=Community");
    t += "SelectedTrack=";
    t += name;
    t += '\n';
    ini_append_line(t, "SelectedTrackCRC=%u", crc);
  } else {
    ini_append_line(t, "SelectedTrackType=Stock");
    ini_append_line(t, "SelectedTrack=");
    ini_append_line(t, "SelectedTrackCRC=0");
  }

  ini_append_line(t, "[Input]");
  for (unsigned slot = 0; slot < INPUT_ACTION_COUNT; ++slot) {
    t += format_binding_line(slot);
    t += '\n';
  }
  return t;
}

std::string settings_file_on_disk() { return regular_file_spelling(SETTINGS_FILE_NAME); }

// Whether the file holds exactly `text`; read through the open that never
// waits, so that a pipe in the file's place is taken as a file that differs.
static bool file_holds(const std::string& path, const std::string& text) {
  std::string held;
  return read_regular_file(path.c_str(), text.size(), &held) == READ_FILE_OK && held == text;
}

void save_settings_file() {
  const std::string text = settings_file_text();
  const std::string path = settings_file_on_disk();
  // Resizes and repeated saves that change nothing leave the file alone.
  if (file_holds(path, text)) return;
  // A crash or a full disk while writing must not cost the old settings.
  if (replace_file(path.c_str(), text.data(), text.size())) file_written_hook();
}
