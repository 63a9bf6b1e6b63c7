/*
 * Holds the option globals with their starting values and turns the text of one key and value into
 * a change of them. Both reading passes in settings_file.cpp feed parse_settings_key, which finds
 * the key by name without regard to case and hands the value to a small parser for booleans,
 * floats, word choices or music sources. A few keys reach beyond these globals: the renderer
 * request, the input back end, the music flags and the engine-start option. The result, 1 or 0,
 * tells the caller whether the line was taken; a line answered with 0 leaves the setting as it
 * was.
 */
#include "platform/settings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/settings.h"
#include "platform/ini_text.h"
#include "platform/input_devices.h"
#include "platform/platform.h"
#include "platform/platform_hooks.h"
#include "platform/settings_owners.h"

// Initial values; settings_reset_defaults restores the same ones.
uint8_t g_no_collision_limit = 1;
uint8_t g_airborne_collisions = 0;
uint8_t g_ai_automatic_gears = 0;
uint8_t g_fix_car_menu_bug = 1;
uint8_t g_improved_jump_landing = 1;
uint8_t g_show_car_on_explosion = 0;
uint8_t g_brazilian_veska = 0;
float g_infinite_draw_distance = 1.0f;

int32_t g_texture_filter = 0;
int32_t g_anisotropy_level = 3;
uint8_t g_trilinear = 0;
float g_lod_bias = 0.0f;
float g_render_scale = 1.0f;
uint8_t g_render_native = 0;
int32_t g_anti_aliasing = 0;
uint8_t g_emulate_software_track_borders = 1;
uint8_t g_signs_on_top = 0;
float g_fog_density = 0.0f;
uint32_t g_fog_rgb = 0xB3BFCC;
float g_gamma = 1.0f;
float g_fog_start = 0.0f;
float g_saturation = 1.0f;
float g_contrast = 1.0f;
float g_vig_strength = 0.0f;
float g_brightness = 0.0f;
float g_fov_multiplier = 1.0f;
float g_mirror_fov = 0.75f;
int32_t g_fps_display = 0;

uint8_t g_vsync = 1;
uint8_t g_shift_freeze = 0;
uint8_t g_keep_window_size = 0;
// Zero stands for no remembered size. The parser refuses widths under 320 and heights under 200,
// so zero never comes from the file.
int32_t g_window_width = 0;
int32_t g_window_height = 0;
int32_t g_fps_background_cap = 0;
int32_t g_crt_filter_setting = 0;

// The values are written out a second time here, so a changed default or a new option has to be
// entered in both places.
void settings_reset_defaults() {
  g_no_collision_limit = 1;
  g_airborne_collisions = 0;
  g_ai_automatic_gears = 0;
  g_fix_car_menu_bug = 1;
  g_improved_jump_landing = 1;
  g_show_car_on_explosion = 0;
  g_brazilian_veska = 0;
  g_infinite_draw_distance = 1.0f;
  g_texture_filter = 0;
  g_anisotropy_level = 3;
  g_trilinear = 0;
  g_lod_bias = 0.0f;
  g_render_scale = 1.0f;
  g_render_native = 0;
  g_anti_aliasing = 0;
  g_emulate_software_track_borders = 1;
  g_signs_on_top = 0;
  g_fog_density = 0.0f;
  g_fog_rgb = 0xB3BFCC;
  g_gamma = 1.0f;
  g_fog_start = 0.0f;
  g_saturation = 1.0f;
  g_contrast = 1.0f;
  g_vig_strength = 0.0f;
  g_brightness = 0.0f;
  g_fov_multiplier = 1.0f;
  g_mirror_fov = 0.75f;
  g_fps_display = 0;
  g_vsync = 1;
  g_shift_freeze = 0;
  g_keep_window_size = 0;
  g_window_width = 0;
  g_window_height = 0;
  g_fps_background_cap = 0;
  g_crt_filter_setting = 0;
  // From here on the state lives outside this file: the input back end, the engine-start option
  // and whatever the other owners put back in settings_owners_reset.
  InputSetWindowsBackend(INPUT_BACKEND_SDL);
  driving_extra_option = 0;
  settings_owners_reset();
}

// Compares whole words without regard to case; a word that merely starts like one in the list does
// not match.
static bool is_any_of(const char* text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (str_equal_nocase(text, w)) return true;
  return false;
}

// A number; infinities and NaN are refused, since every float setting feeds
// renderer arithmetic.
static bool read_float(const char* text, float* out) {
  char* end = nullptr;
  // strtof stops at the first character that does not fit, so "1.5x" reads as 1.5. Text with no
  // number at its start leaves end == text and is refused, and "1e999" overflows to infinity and
  // is refused too. On refusal *out is not written.
  float v = std::strtof(text, &end);
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// Numbers are tried before words, so 2 or -1 also counts as on. When neither form fits, *out keeps
// its value, which lets callers pass the setting itself.
int parse_bool_value(const char* text, uint8_t* out) {
  if (!text || !out) return 0;
  long v;
  if (ini_read_int(text, &v)) {
    *out = v != 0;
    return 1;
  }
  if (is_any_of(text, {"true", "yes", "on"})) {
    *out = 1;
    return 1;
  }
  if (is_any_of(text, {"false", "no", "off"})) {
    *out = 0;
    return 1;
  }
  return 0;
}

// The switches that are on only for "On", "1" or "True".
static uint8_t on_value(const char* text) { return is_any_of(text, {"On", "1", "True"}) ? 1 : 0; }

// Renderer words come first, then the boolean forms, so "1" and "gpu" ask for the same thing. An
// unknown word returns before any request is made and the earlier choice stands.
int parse_renderer_value(const char* text) {
  bool gpu;
  uint8_t flag;
  if (is_any_of(text, {"gpu", "hardware"}))
    gpu = true;
  else if (str_equal_nocase(text, "software"))
    gpu = false;
  else if (parse_bool_value(text, &flag))
    gpu = flag != 0;
  else
    return 0;
  // The request is recorded even when there is no front-end renderer to tell. The hook below takes
  // the opposite sense, 1 for software, hence the swapped 0 and 1.
  settings_request_renderer_gpu(gpu);
  // The front-end renderer takes the request when it exists (the early pass
  // runs before it does).
  if (tFrontendRenderer* facade = ZANTORGetFrontendRenderer()) platform_hooks->frontend_render_set_software(facade, gpu ? 0 : 1);
  return 1;
}

int is_input_backend_key(const char* key) {
  return is_any_of(key, {"WindowsInputBackend", "ControllerInputBackend", "WheelInputBackend", "UseSDLDirectInput"});
}

// The boolean forms serve keys like UseSDLDirectInput: on gives SDL, off gives WinMM. Failure has
// to be -1 because 0 is already the WinMM choice.
int parse_input_backend_value(const char* value) {
  if (is_any_of(value, {"winmm", "windows_multimedia", "windows-multimedia"})) return INPUT_BACKEND_WINMM;
  if (is_any_of(value, {"sdl", "sdl_dinput", "sdl-dinput", "sdldirectinput", "sdl_directinput", "sdl-directinput",
                        "directinput", "dinput"}))
    return INPUT_BACKEND_SDL;
  uint8_t flag;
  if (parse_bool_value(value, &flag)) return flag ? INPUT_BACKEND_SDL : INPUT_BACKEND_WINMM;
  return -1;
}

// Sets all four flags together so that a single source is selected, marked by -1. The writer goes
// by these flags when it picks the word for MusicSource.
static void set_music_source(int32_t cd, int32_t card, int32_t os, int32_t opl) {
  MusicCD = cd;
  MusicCard = card;
  MusicOS = os;
  MusicOPL = opl;
}

static int parse_music_source(const char* value) {
  // Without the CD-audio WAV tracks only the software synthesizer can play.
  if (!settings_cd_audio_available()) {
    // The value is not looked at in this case: "cd" or an unknown word is taken as well and ends
    // as MusicCard.
    set_music_source(0, -1, 0, 0);
    return 1;
  }
  // A plain boolean is tried last: on means CD audio, off means MusicCard, the same as "midi".
  uint8_t flag;
  if (is_any_of(value, {"cd", "audio_cd", "audio-cd"}))
    set_music_source(-1, 0, 0, 0);
  else if (str_equal_nocase(value, "midi"))
    set_music_source(0, -1, 0, 0);
  else if (is_any_of(value, {"midi_os", "os_midi"}))
    set_music_source(0, 0, -1, 0);
  else if (is_any_of(value, {"midi_opl", "opl", "opl3"}))
    set_music_source(0, 0, 0, -1);
  else if (parse_bool_value(value, &flag))
    flag ? set_music_source(-1, 0, 0, 0) : set_music_source(0, -1, 0, 0);
  else
    return 0;
  return 1;
}

// A float key: rejected when the value is no number, else `fix` may replace
// out-of-range values.
template <typename Fix>
static int parse_float_key(const char* value, float* target, Fix fix) {
  // The target is written only after the number has been read, so a malformed value keeps the
  // setting as it was.
  float v;
  if (!read_float(value, &v)) return 0;
  *target = fix(v);
  return 1;
}

// For settings where negative numbers and any size are valid, as LodBias and Brightness.
static float any(float v) { return v; }

// The four-way choices written as "2x", "4x", "8x" (and read also as "2",
// "4", "8"): the index of the matching choice, else `otherwise`.
static int32_t multiplier_choice(const char* value, int32_t first, int32_t otherwise) {
  // "4x" is at i = 1, so it gives 1 when `first` is 0 and 2 when `first` is 1.
  static const char* const words[3][2] = {{"2x", "2"}, {"4x", "4"}, {"8x", "8"}};
  for (int i = 0; i < 3; ++i)
    if (is_any_of(value, {words[i][0], words[i][1]})) return first + i;
  return otherwise;
}

// Several keys have a second accepted name. A known key with a refused value returns 0 just like
// an unknown key, and load_settings_file then tries the line as an input binding.
int parse_settings_key(const char* key, const char* value) {
  if (!key || !value) return 0;
  long n;
  if (is_any_of(key, {"MusicSource", "DebugMusicSource"})) return parse_music_source(value);
  if (is_any_of(key, {"InfiniteDrawDistance", "ForceMaxDraw"}))
    return parse_float_key(value, &g_infinite_draw_distance, [](float v) { return v < 0 ? 0.0f : v > 1 ? 1.0f : v; });
  if (str_equal_nocase(key, "NoCollisionLimit")) return parse_bool_value(value, &g_no_collision_limit);
  if (str_equal_nocase(key, "AirborneCollisions")) return parse_bool_value(value, &g_airborne_collisions);
  if (is_any_of(key, {"AIAutomaticGears", "AINoCheatStart"})) return parse_bool_value(value, &g_ai_automatic_gears);
  if (is_any_of(key, {"FixCarMenuBug", "FixCarSelectBug"})) return parse_bool_value(value, &g_fix_car_menu_bug);
  if (is_any_of(key, {"ImprovedJumpLanding", "FixJumpLanding"}))
    return parse_bool_value(value, &g_improved_jump_landing);
  if (is_any_of(key, {"HardwareRendering", "MenuRenderer"})) return parse_renderer_value(value);
  if (str_equal_nocase(key, "TextureFilter")) {
    // Any other word, "Nearest" included, selects 0 and still counts as taken.
    g_texture_filter = str_equal_nocase(value, "Bilinear") ? 1 : str_equal_nocase(value, "Anisotropic") ? 2 : 0;
    return 1;
  }
  if (str_equal_nocase(key, "AnisotropyLevel")) {
    // "16x" is not in the word table; it gets its index 3 through the fallback, as does any
    // unknown text.
    g_anisotropy_level = multiplier_choice(value, 0, 3);
    return 1;
  }
  if (str_equal_nocase(key, "Trilinear")) {
    g_trilinear = on_value(value);
    return 1;
  }
  if (str_equal_nocase(key, "LodBias")) return parse_float_key(value, &g_lod_bias, any);
  // Values under 0.25 go back to 1.0 rather than up to the limit: 0.2 becomes 1.0, while 0.25
  // stays.
  if (str_equal_nocase(key, "RenderScale"))
    return parse_float_key(value, &g_render_scale, [](float v) { return v < 0.25f ? 1.0f : v; });
  if (str_equal_nocase(key, "RenderNative")) return parse_bool_value(value, &g_render_native);
  if (is_any_of(key, {"AntiAliasing", "MSAA"})) {
    // Counting starts at 1 because 0 means off, so "8x" gives 3 and "Off" or unknown text gives 0.
    g_anti_aliasing = multiplier_choice(value, 1, 0);
    return 1;
  }
  if (str_equal_nocase(key, "Vsync")) {
    // The test is the reverse of on_value: only these three words switch it off, and anything else
    // leaves it on.
    g_vsync = is_any_of(value, {"Off", "0", "False"}) ? 0 : 1;
    return 1;
  }
  if (is_any_of(key, {"EmulateSoftwareTrackBorders", "EmulateSoftwareTrackDarkenBorder"}))
    return parse_bool_value(value, &g_emulate_software_track_borders);
  if (str_equal_nocase(key, "ShowCarOnExplosion")) {
    g_show_car_on_explosion = on_value(value);
    return 1;
  }
  if (str_equal_nocase(key, "BrazilianVeska")) {
    g_brazilian_veska = on_value(value);
    return 1;
  }
  if (str_equal_nocase(key, "CRTFilter")) {
    g_crt_filter_setting = str_equal_nocase(value, "VGA")                     ? 1
                           : is_any_of(value, {"Hyllian", "On", "1", "True"}) ? 2
                                                                              : 0;
    return 1;
  }
  if (str_equal_nocase(key, "SignsOnTop")) {
    g_signs_on_top = on_value(value);
    return 1;
  }
  if (str_equal_nocase(key, "ShiftFreeze")) {
    g_shift_freeze = on_value(value);
    return 1;
  }
  if (str_equal_nocase(key, "KeepWindowSize")) return parse_bool_value(value, &g_keep_window_size);
  // No display shows a side longer than this; the window itself is held to
  // the display it opens on (show_game_window).
  constexpr long MAX_WINDOW_SIDE = 16384;
  if (str_equal_nocase(key, "WindowWidth")) {
    // The range is checked on the long before the cast, and a refused size such as 319 leaves the
    // remembered one alone.
    if (!ini_read_int(value, &n) || n < 320 || n > MAX_WINDOW_SIDE) return 0;
    g_window_width = static_cast<int32_t>(n);
    return 1;
  }
  if (str_equal_nocase(key, "WindowHeight")) {
    if (!ini_read_int(value, &n) || n < 200 || n > MAX_WINDOW_SIDE) return 0;
    g_window_height = static_cast<int32_t>(n);
    return 1;
  }
  if (str_equal_nocase(key, "FogDensity"))
    return parse_float_key(value, &g_fog_density, [](float v) { return v < 0 ? 0.0f : v; });
  if (str_equal_nocase(key, "FogColor")) {
    // At most six digits are read: a longer value keeps its first six.
    unsigned rgb;
    if (std::sscanf(value, "%6x", &rgb) != 1) return 0;
    // %x also accepts a sign, so "-1" would set all 32 bits; the mask keeps the 0xRRGGBB range.
    g_fog_rgb = rgb & 0xFFFFFFu;
    return 1;
  }
  if (str_equal_nocase(key, "Gamma"))
    return parse_float_key(value, &g_gamma, [](float v) { return v <= 0 ? 1.0f : v; });
  if (str_equal_nocase(key, "FogStart"))
    return parse_float_key(value, &g_fog_start, [](float v) { return v < 0 ? 0.0f : v; });
  if (str_equal_nocase(key, "Saturation"))
    return parse_float_key(value, &g_saturation, [](float v) { return v < 0 ? 1.0f : v; });
  if (str_equal_nocase(key, "Contrast"))
    return parse_float_key(value, &g_contrast, [](float v) { return v < 0 ? 1.0f : v; });
  if (str_equal_nocase(key, "VigStrength"))
    return parse_float_key(value, &g_vig_strength, [](float v) { return v < 0 ? 0.0f : v; });
  if (str_equal_nocase(key, "Brightness")) return parse_float_key(value, &g_brightness, any);
  if (str_equal_nocase(key, "FovMultiplier"))
    return parse_float_key(value, &g_fov_multiplier, [](float v) { return v <= 0.1f ? 1.0f : v; });
  if (str_equal_nocase(key, "MirrorFov"))
    return parse_float_key(value, &g_mirror_fov, [](float v) { return v <= 0.1f ? 0.75f : v; });
  if (str_equal_nocase(key, "FpsDisplay")) {
    static const char* const corners[] = {"TopLeft", "TopRight", "BottomLeft", "BottomRight"};
    // Cleared first, so "Off" or an unknown word ends as 0. "BottomLeft" is at i = 2 and gives 3.
    g_fps_display = 0;
    for (int i = 0; i < 4; ++i)
      if (str_equal_nocase(value, corners[i])) g_fps_display = i + 1;
    return 1;
  }
  if (str_equal_nocase(key, "FpsBackground")) {
    // n is compared only after a successful read. A rate outside the three, such as 45, becomes 0
    // and the key still counts as taken.
    g_fps_background_cap = ini_read_int(value, &n) && (n == 15 || n == 30 || n == 60) ? static_cast<int32_t>(n) : 0;
    return 1;
  }
  if (is_input_backend_key(key)) {
    int backend = parse_input_backend_value(value);
    // Without this check the -1 for an unknown word would be passed on as a back end.
    if (backend < 0) return 0;
    InputSetWindowsBackend(backend);
    return 1;
  }
  if (str_equal_nocase(key, "EngineStartFailure")) {
    uint8_t on;
    if (!parse_bool_value(value, &on)) return 0;
    // On is stored as -1, like the music flags; the writer tests for nonzero and saves it as 1.
    driving_extra_option = on ? -1 : 0;
    return 1;
  }
  return 0;
}
