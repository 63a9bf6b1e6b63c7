// The overlay's settings windows driven by scripted input: "Reset graphics"
// reached through the event pump writes its values into ZANTOR.INI; the
// combos show stored values (and keep those they have no entry for); the
// fog colour field takes only six hex digits and is locked in the menus;
// software rendering greys out and locks the GPU controls.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "base/game_globals.h"
#include "gpu/debug_overlay_record.h"
#include "net/net_session.h"
#include "platform/events.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "tests/gpu/overlay_test_support.h"
#include "track/frontend_renderer.h"
#include "track/game_renderer.h"

namespace {

constexpr float GRAPHICS_X = 900;  // inside the "Graphics" window

class SettingsTest : public OverlayTest {
 protected:
  void SetUp() override {
    OverlayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    settings_reset_defaults();
    net_settings_reset();
    reset_debug_switches();
    g_frontend_renderer = frontend_render_create(nullptr, nullptr);
    renderer = game_render_create(nullptr, nullptr);
    frontend_active = -1;
  }
  void TearDown() override {
    game_render_destroy(renderer);
    renderer = nullptr;
    frontend_render_destroy(g_frontend_renderer);
    g_frontend_renderer = nullptr;
    g_debug_overlay = nullptr;
    settings_reset_defaults();
    reset_debug_switches();
    OverlayTest::TearDown();
  }
  // The facade wants the GPU (ticks "Hardware rendering") or software.
  void hardware(bool on) { g_frontend_renderer->uiRequestedMode = on ? 0 : 1; }
  static bool file_has(const std::string& line) {
    return read_file("ZANTOR.INI").find("\n" + line + "\n") != std::string::npos;
  }
};

void push(const SDL_Event& e) { ASSERT_TRUE(SDL_PushEvent(const_cast<SDL_Event*>(&e))) << SDL_GetError(); }

TEST_F(SettingsTest, ResetGraphicsThroughTheEventPumpWritesTheResetValues) {
  g_render_scale = 2.0f;
  g_render_native = 1;
  g_mirror_fov = 1.5f;
  g_anti_aliasing = 2;
  g_anisotropy_level = 1;
  g_texture_filter = 2;
  g_trilinear = 1;
  g_lod_bias = 1.5f;
  g_fog_start = 500;
  g_fog_density = 0.00005f;
  g_fps_display = 2;
  g_fog_rgb = 0x123456;
  g_fov_multiplier = 1.5f;
  g_vig_strength = 0.5f;
  g_brightness = 0.2f;
  g_contrast = 2;
  g_gamma = 1.5f;
  g_saturation = 2;
  g_vsync = g_vsync_applied = 0;
  g_crt_filter_setting = 1;
  g_emulate_software_track_borders = 1;
  g_signs_on_top = 1;
  g_shift_freeze = 1;
  g_wireframe = 1;
  g_culling_mode = 2;

  // The grave key through the event pump shows the overlay; the pointer's
  // events go the same way.
  g_debug_overlay = o_;
  SDL_Event grave{};
  grave.type = SDL_EVENT_KEY_DOWN;
  grave.key.scancode = SDL_SCANCODE_GRAVE;
  grave.key.down = true;
  push(grave);
  pump_events();
  ASSERT_TRUE(debug_overlay_is_visible(o_));
  ASSERT_TRUE(scroll_to("Reset graphics", GRAPHICS_X));
  const tText reset = find_text("Reset graphics");
  for (bool down : {true, false}) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = 1;
    e.motion.x = window_x(reset.x + 8);
    e.motion.y = window_y(reset.y + 10);
    push(e);
    e = {};
    e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.which = 1;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.down = down;
    e.button.x = window_x(reset.x + 8);
    e.button.y = window_y(reset.y + 10);
    push(e);
    pump_events();
    frame();
  }

  for (const char* line :
       {"RenderScale=1.00", "MirrorFov=0.75", "AntiAliasing=Off", "AnisotropyLevel=16x", "TextureFilter=Nearest",
        "Trilinear=Off", "LodBias=0.00", "FogStart=0.0", "FogDensity=0.000000", "FpsDisplay=Off", "FogColor=b3bfcc",
        "FovMultiplier=1.00", "VigStrength=0.00", "Brightness=0.00", "Contrast=1.00", "Gamma=1.00",
        "Saturation=1.00", "Vsync=On", "CRTFilter=Off", "EmulateSoftwareTrackBorders=Off",
        // What the reset leaves alone.
        "RenderNative=On", "SignsOnTop=On", "ShiftFreeze=On"})
    EXPECT_TRUE(file_has(line)) << line << "\n" << read_file("ZANTOR.INI");
  EXPECT_EQ(g_wireframe, 0);
  EXPECT_EQ(g_culling_mode, 0);
  EXPECT_EQ(g_crt_filter_setting, 0);
  EXPECT_TRUE(debug_overlay_is_visible(o_));  // "Reset graphics" is shown unticked again
}

TEST_F(SettingsTest, CombosShowTheStoredValueAndKeepOneTheyHaveNoEntryFor) {
  hardware(true);
  struct Case {
    float scale;
    uint8_t native;
    const char* shown;
  };
  const Case cases[] = {{1.6f, 1, "1.5x (native)"}, {1.45f, 0, "1x (4:3)"}, {2.995f, 0, "3x (4:3)"},
                        {2.0f, 1, "2x (native)"},   {1.0f, 1, "1x (native)"}};
  debug_overlay_set_visible(o_, true);
  for (const Case& c : cases) {
    g_render_scale = c.scale;
    g_render_native = c.native;
    const tText label = find_text("Render scale");
    ASSERT_GE(label.y, 0);
    bool shown = false;
    for (const tText& t : texts()) shown = shown || (t.text == c.shown && t.y == label.y);
    EXPECT_TRUE(shown) << c.scale << " native " << int(c.native);
    EXPECT_EQ(g_render_scale, c.scale);  // showing changes nothing
  }
  // Neither does a slider whose value lies beyond its range move it.
  g_fov_multiplier = 3.0f;
  ASSERT_GE(find_text("FOV 3.00").y, 0);
  frame();
  EXPECT_EQ(g_fov_multiplier, 3.0f);

  g_fps_background_cap = 45;
  ASSERT_TRUE(scroll_to("FPS Background", GRAPHICS_X));
  const tText label = find_text("FPS Background");
  bool off = false;
  for (const tText& t : texts()) off = off || (t.text == "Off (default)" && t.y == label.y);
  EXPECT_TRUE(off);
  frame();
  frame();
  EXPECT_EQ(g_fps_background_cap, 45);
}

TEST_F(SettingsTest, TheFogColourTakesSixHexDigitsAndIsLockedInTheMenus) {
  hardware(true);
  g_fog_rgb = 0x123456;
  frontend_active = 0;  // a race runs
  debug_overlay_set_visible(o_, true);
  ASSERT_TRUE(scroll_to("Fog color", GRAPHICS_X));
  const auto type_into_field = [&](const char* digits) {
    const tText field = find_text("123456");
    ASSERT_GE(field.y, 0);
    click(field.x + 20, field.y + 10);
    text_input(digits);
    frame();
    key(true, SDLK_RETURN);
    frame();
    key(false, SDLK_RETURN);
    frame();
    click_text("Fog color");  // and leave the field
  };
  type_into_field("12345");  // five digits: the colour stays
  EXPECT_EQ(g_fog_rgb, 0x123456u);
  frame();
  EXPECT_GE(find_text("123456").y, 0);  // shown again once the field is left

  type_into_field("abcdef");
  EXPECT_EQ(g_fog_rgb, 0xabcdefu);
  EXPECT_TRUE(file_has("FogColor=abcdef"));

  // In the menus the field cannot be edited.
  g_fog_rgb = 0x123456;
  frontend_active = -1;
  type_into_field("654321");
  EXPECT_EQ(g_fog_rgb, 0x123456u);
}

TEST_F(SettingsTest, SoftwareRenderingGreysOutTheGpuControlsDownToVsync) {
  hardware(false);
  debug_overlay_set_visible(o_, true);
  ASSERT_TRUE(scroll_to("Keep Window Size", GRAPHICS_X));
  const tText wireframe = find_text("Wireframe"), vsync = find_text("V-sync"), keep = find_text("Keep Window Size");
  ASSERT_GE(wireframe.y, 0);
  const nk_color text = o_->ctx.style.text.color;
  EXPECT_NE(wireframe.colour.r, text.r);  // grey
  EXPECT_NE(vsync.colour.r, text.r);
  EXPECT_EQ(find_text("Hold SHIFT to freeze").colour.r, text.r);
  click_text("Wireframe");
  EXPECT_EQ(g_wireframe, 0);  // no input reaches it
  click_text("Keep Window Size");
  EXPECT_EQ(g_keep_window_size, 1);
  EXPECT_TRUE(file_has("KeepWindowSize=1"));

  // Ticked, the same control works.
  hardware(true);
  click_text("Wireframe");
  EXPECT_EQ(g_wireframe, 1);
  EXPECT_EQ(keep.text, "Keep Window Size");
}

}  // namespace
