// The VR mode through the real program, in Monado's simulated headset with
// its null compositor on lavapipe: start-up, the frame loop, both eyes, the
// orderly end and the failing ones. Each run uses a copy of the program in
// a folder of its own, since the VR log and options live beside the
// executable.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

struct tVrRun {
  tProgramResult result;
  std::string log;
  std::string dir;
  std::string root;
};

// Runs a copy of the program in a fresh folder with the demo data;
// `settings`, when given, is the game's ZANTOR.INI in the data folder;
// `prepare` sees the run's folders before the program starts.
tVrRun run_vr(const std::string& tag, const std::vector<std::string>& args, std::vector<std::string> env,
              const std::string& ini = "",
              const std::function<void(const std::string& log, int pid)>& watch_log = nullptr,
              const std::string& settings = "",
              const std::function<void(const tVrRun& run)>& prepare = nullptr) {
  tVrRun run;
  const std::string root = make_demo_data_root("vr-" + tag);
  EXPECT_FALSE(root.empty());
  run.root = root;
  run.dir = root + "/bin";
  std::filesystem::create_directories(run.dir);
  std::filesystem::copy_file(ZANTOR_BINARY, run.dir + "/zantor");
  if (!ini.empty()) std::ofstream(run.dir + "/zantor-vr.ini") << ini;
  if (!settings.empty()) std::ofstream(root + "/DIDUDAR/ZANTOR.INI", std::ios::binary) << settings;
  if (prepare) prepare(run);
  std::vector<std::string> all = {"--quindlet-root", root, "--no-crash-handler"};
  all.insert(all.end(), args.begin(), args.end());
  env.push_back("ZANTOR_NO_MESSAGE_BOX=1");
  env.push_back("XRT_LOG=warning");
  // The detail defaults of a fast machine in every run, however loaded the
  // machine is: runs are compared picture by picture.
  env.push_back("ZANTOR_MACHINE_SPEED=9000");
  const std::string log_path = run.dir + "/zantor-vr.log";
  run.result = watch_log ? run_program_watched(run.dir + "/zantor", all, run.dir, env, 240,
                                               [&](const std::string&, int pid) { watch_log(read_file(log_path), pid); })
                         : run_program(run.dir + "/zantor", all, run.dir, env, 240);
  run.log = read_file(run.dir + "/zantor-vr.log");
  return run;
}

std::vector<std::string> monado(bool null_compositor = true) {
  std::vector<std::string> env = {"XR_RUNTIME_JSON=" ZANTOR_OPENXR_MANIFEST};
  // Preloaded, the runtime and Mesa's software DRI driver stay mapped when
  // they are let go, so that the sanitizer build can name what they keep
  // until the process ends.
  const char* preload = std::getenv("LD_PRELOAD");
  const std::string dri = ZANTOR_MESA_SWRAST_DRI;
  env.push_back(std::string("LD_PRELOAD=") + (preload && *preload ? std::string(preload) + ":" : "") +
                ZANTOR_OPENXR_RUNTIME_LIB + (dri.empty() ? "" : ":" + dri));
  if (null_compositor) env.push_back("XRT_COMPOSITOR_NULL=1");
  return env;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A picture's pixels as RGBA8 bytes, rows without padding; empty when it
// cannot be read.
struct tPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};
tPicture load_picture(const std::string& path) {
  tPicture p;
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return p;
  SDL_Surface* rgba = SDL_ConvertSurface(s, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(s);
  if (!rgba) return p;
  p.width = rgba->w;
  p.height = rgba->h;
  p.rgba.resize(static_cast<size_t>(p.width) * p.height * 4);
  for (int y = 0; y < p.height; ++y)
    std::memcpy(p.rgba.data() + static_cast<size_t>(y) * p.width * 4,
                static_cast<uint8_t*>(rgba->pixels) + y * rgba->pitch, static_cast<size_t>(p.width) * 4);
  SDL_DestroySurface(rgba);
  return p;
}

// The number of distinct colours of a picture (at most `enough`).
int colours_in(const std::string& path, int enough = 8) {
  const tPicture p = load_picture(path);
  std::vector<uint32_t> seen;
  for (size_t i = 0; i + 4 <= p.rgba.size() && static_cast<int>(seen.size()) < enough; i += 4) {
    uint32_t pixel;
    std::memcpy(&pixel, p.rgba.data() + i, 4);
    if (std::find(seen.begin(), seen.end(), pixel) == seen.end()) seen.push_back(pixel);
  }
  return static_cast<int>(seen.size());
}

}  // namespace

TEST(VrProgram, DemoRaceInTheHeadsetWithBothEyesRepeatable) {
  // The world frozen from the first frame, so that only the scripted head
  // moves and two runs see the same pictures.
  const std::vector<std::string> args = {"--vr",         "--vr-demo", "--vr-fake-head",      "--vr-frames",
                                         "90",           "--vr-eye-dump-dir", "",            "--vr-eye-dump-every",
                                         "30",           "--vr-freeze-from",  "0"};
  std::vector<tVrRun> runs;
  for (const char* tag : {"eyes-a", "eyes-b"}) {
    std::vector<std::string> a = args;
    // A folder not there yet: the program makes it.
    const std::string dumps = make_temp_dir(std::string("vr-dumps-") + tag) + "/eyes";
    a[6] = dumps;
    tVrRun run = run_vr(tag, a, monado(), "; mine\nhud=wide\n");
    run.dir = dumps;
    runs.push_back(run);
  }
  const tVrRun& r = runs[0];
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  for (const char* line :
       {"INFO using XR_KHR_vulkan_enable (the application creates the Vulkan instance/device)",
        "INFO OpenXR session created", "INFO picked swapchain VkFormat 43", "INFO created 2 swapchains",
        "INFO VR options: vignette off, HUD layout wide (1 setting(s) read from zantor-vr.ini)",
        "INFO session state -> 5 (actions=0x0)", "INFO test freeze engaged at presented frame 0",
        "INFO frame 1 submitted (views=2 layerCount=1)",
        "INFO frame 60 submitted (views=2", "INFO --vr-frames 90 reached, requesting quit",
        "INFO shutdown (frames with layer=90,", "INFO xrRequestExitSession -> XrResult=0", "INFO session ended after"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  EXPECT_FALSE(has(r.log, "ERROR")) << r.log;
  EXPECT_EQ(runs[1].result.exit_code, 0) << runs[1].log;
  // The stability figures of eye 0 with the eye dumps. The world is frozen
  // and only the head turns: billboards face the car camera, so they stay
  // where they stood (with the eye's yaw they would swing round), and no
  // building moves in the world.
  auto log_line = [&](const std::string& start) {
    const size_t at = r.log.find(start);
    return at == std::string::npos ? std::string() : r.log.substr(at, r.log.find('\n', at) - at);
  };
  const std::string sprites = log_line("INFO sprite diag frame 30 eye0: billboards=");
  const std::string buildings = log_line("INFO building diag frame 30 eye0: buildings=");
  ASSERT_FALSE(sprites.empty()) << r.log;
  EXPECT_FALSE(has(sprites, "billboards=0 ")) << sprites;
  EXPECT_TRUE(has(sprites, " maxWorldMove=0.0 first id=")) << sprites;
  ASSERT_FALSE(buildings.empty()) << r.log;
  EXPECT_TRUE(has(buildings, " maxWorldMove=0.0 maxNdcDrift=0.0000 ")) << buildings;
  EXPECT_TRUE(has(buildings, " overflow=0 ")) << buildings;
  EXPECT_FALSE(log_line("INFO quad diag frame 30 eye0: track inView=").empty()) << r.log;
  // The GPU eyes drew track quads on the logged frames.
  const std::string kinds = log_line("INFO draw kinds frame 60 (both eyes): opaque=");
  ASSERT_FALSE(kinds.empty()) << r.log;
  EXPECT_FALSE(has(kinds, "opaque=0 ")) << kinds;
  EXPECT_TRUE(has(kinds, " iniSignsOnTop=0(ignored in VR)")) << kinds;

  for (int frame : {0, 30, 60})
    for (int eye : {0, 1}) {
      const std::string name = "/eye" + std::to_string(eye) + "_frame" + std::to_string(frame) + ".png";
      const std::string a = read_file(runs[0].dir + name), b = read_file(runs[1].dir + name);
      ASSERT_FALSE(a.empty()) << name;
      EXPECT_GE(colours_in(runs[0].dir + name), 4) << name << " is (nearly) uniform";
      EXPECT_TRUE(a == b) << name << " differs between two runs with the scripted head";
    }
  // The scripted head turns: frame 60 looks elsewhere than frame 0.
  EXPECT_FALSE(read_file(runs[0].dir + "/eye0_frame0.png") == read_file(runs[0].dir + "/eye0_frame60.png"));
}

// The demo mode has no menus to fall back to: the demo plays again and
// again, the headset keeps its last picture while the next race loads, and
// a frame count longer than any one demo (a demo is about 19 s of game time,
// at most 20 frames a second here) ends the run.
TEST(VrProgram, TheDemoPlaysAgainUntilTheFramesAreDone) {
  const std::string dumps = make_temp_dir("vr-demo-loop");
  tVrRun r = run_vr("demo-loop",
                    {"--vr", "--vr-demo", "--vr-fake-head", "--vr-frames", "500", "--vr-eye-dump-dir", dumps,
                     "--vr-eye-dump-every", "450"},
                    monado());
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  for (const char* line : {"INFO frontend state 13 -> 15", "INFO frontend state 15 -> 13",
                           "INFO empty run started: ticks submitted with the last picture again",
                           "INFO --vr-frames 500 reached, requesting quit", "INFO shutdown (frames with layer=500,"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  EXPECT_FALSE(has(r.log, "frontend state 15 -> 3")) << r.log;
  // Only the session's start, before the first picture, is blank.
  const std::string blank = "empty run started: ticks submitted without a projection layer";
  EXPECT_EQ(r.log.find(blank), r.log.rfind(blank)) << "a blank headset after the first race\n" << r.log;
  // Frame 450 is a later demo race than the first.
  EXPECT_GE(colours_in(dumps + "/eye0_frame450.png"), 4);
}

TEST(VrProgram, TheMainMenuStandsInTheRoomAsAQuad) {
  // The VR default is the menu mode: no eyes in the menus, the 8-bit menu
  // screen as a panel 2 m ahead; the 45th menu frame of a state is dumped.
  // The program is asked to end (as a player closing it) once its log
  // names the dump. The dump folder is given relative to the folder the
  // program starts in, as a player would give it.
  auto env = monado();
  tVrRun r = run_vr("menu", {"--vr", "--vr-eye-dump-dir", "menu-dumps"}, env, "",
                    [](const std::string& log, int pid) {
                      if (has(log, "menu quad PNG dump: ")) kill(pid, SIGTERM);
                    });
  EXPECT_EQ(r.result.exit_code, 0) << r.log;
  for (const char* line : {"INFO menu quad: anchored for frontend state 3 at (", "INFO vr_quad(menu): created 640x400 swapchain",
                           "INFO empty run started: ticks submitted without a projection layer (after 0 presented frames",
                           "INFO empty run still open at shutdown: ", "INFO shutdown (frames with layer=0,"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  EXPECT_GE(colours_in(r.dir + "/menu-dumps/menu00_state3_640x400.png"), 8);
}

// Pipes where the VR mode's two settings files belong: the start reads
// neither and waits on neither, the controller bindings leave the pipe
// alone, and the game's save when it is closed puts a settings file in
// ZANTOR.INI's place.
TEST(VrProgram, PipesInPlaceOfTheSettingsFilesAreNotWaitedOn) {
  auto env = monado();
  tVrRun r = run_vr(
      "pipes", {"--vr"}, env, "",
      [](const std::string& log, int pid) {
        if (has(log, "main menu: ready")) kill(pid, SIGTERM);
      },
      "",
      [](const tVrRun& run) {
        ASSERT_EQ(mkfifo((run.dir + "/zantor-vr.ini").c_str(), 0666), 0);
        ASSERT_EQ(mkfifo((run.root + "/DIDUDAR/ZANTOR.INI").c_str(), 0666), 0);
      });
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  for (const char* line :
       {"zantor-vr.ini' is not a regular file; it is not read",
        "INFO VR options: vignette off, HUD layout original (0 setting(s) read from zantor-vr.ini)",
        "'ZANTOR.INI' is not a regular file; it is not read",
        "VR input: ZANTOR.INI is not a settings file this game can read; left it untouched", "main menu: ready"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  struct stat st;
  ASSERT_EQ(stat((r.root + "/DIDUDAR/ZANTOR.INI").c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));  // (a pipe would hold the read below)
  EXPECT_TRUE(has(read_file(r.root + "/DIDUDAR/ZANTOR.INI"), "\nP1left=")) << "the save at the end";
  ASSERT_EQ(stat((r.dir + "/zantor-vr.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "nothing saved the VR options";
}

TEST(VrProgram, RuntimeEndingTheSessionEndsTheGameInOrder) {
  tVrRun r = run_vr("runtime-exit", {"--vr", "--vr-demo", "--vr-fake-head"},
                    [] {
                      auto env = monado();
                      env.push_back("ZANTOR_VR_TEST_RUNTIME_EXIT_AFTER=12");
                      return env;
                    }());
  EXPECT_EQ(r.result.exit_code, 0) << r.log;
  for (const char* line : {"INFO test hook: xrRequestExitSession after 12 frames -> XrResult=0",
                           "INFO session state -> 6 (actions=0x6)",
                           "INFO asking the game to shut down (OpenXR is ending the session)",
                           "INFO shutdown (frames with layer="})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  // The session had already ended: no second request, no wait.
  EXPECT_FALSE(has(r.log, "xrRequestExitSession -> ")) << r.log;
}

TEST(VrProgram, FailingStartsEndWithTheirMessagesAndCodeOne) {
  tVrRun none = run_vr("no-runtime", {"--vr", "--vr-demo"}, {"XR_RUNTIME_JSON=/nonexistent/zantor-no-runtime.json"});
  EXPECT_EQ(none.result.exit_code, 1);
  const std::string prepare =
      "Couldn't prepare the OpenXR runtime; see zantor-vr.log (next to the executable, or in the per-user app data "
      "folder if that location wasn't writable).";
  EXPECT_TRUE(has(none.result.err, prepare)) << none.result.err;
  EXPECT_TRUE(has(none.log, "ERROR xrEnumerateInstanceExtensionProperties (count) failed -- is an OpenXR runtime "
                            "installed and active? (XrResult="))
      << none.log;
  EXPECT_TRUE(has(none.log, "FATAL " + prepare)) << none.log;
  EXPECT_TRUE(has(none.log, "INFO SELF-TEST marker line")) << none.log;
}

TEST(VrProgram, AnSdlWithoutOurGpuPatchIsNamed) {
  // An SDL 3.2 built without our patch, where this machine has one (the deps
  // prefix of other builds); on a machine without one there is nothing to run.
  const char* unpatched = "/opt/zantor-deps/lib/libSDL3.so.0";
  void* sdl = dlopen(unpatched, RTLD_NOW | RTLD_LOCAL);
  const bool usable = sdl && !dlsym(sdl, "SDL_GetGPUDeviceProperties") && dlsym(sdl, "SDL_CreateGPUDevice");
  if (sdl) dlclose(sdl);
  if (!usable) GTEST_SKIP() << "no SDL without our GPU-layer patch on this machine";
  auto env = monado();
  env.push_back("LD_LIBRARY_PATH=/opt/zantor-deps/lib");
  tVrRun r = run_vr("unpatched", {"--vr", "--vr-demo"}, env);
  EXPECT_EQ(r.result.exit_code, 1) << r.log;
  EXPECT_TRUE(has(r.log, "ERROR SDL_GPU did not expose Vulkan device properties (is this the patched SDL fork? is "
                         "the active backend Vulkan?)"))
      << r.log;
  EXPECT_TRUE(has(r.result.err, "Couldn't initialize the VR runtime; see zantor-vr.log next to the executable."));
}

// The VR controllers replaced by the fake-input script: it walks the main
// menu to the car selection and back, starts a race, drives it, uses the
// pause menu's VR page, takes three screenshots and ends the run with the
// Back+Start safety exit; player 1 drives on the virtual pad, whose six
// bindings reach ZANTOR.INI at start-up, the original kept as the backup.
// The player's zantor-vr.ini, longer than any line of ours, is saved whole.
TEST(VrProgram, FakeInputWalksMenusRaceAndSafetyExit) {
  const std::string settings = "; a player's own file\r\n[Settings]\r\nSoundOn=1\r\n";
  const std::string vr_comment = "# " + std::string(3000, 'n') + "\n";
  std::vector<std::string> env = monado();
  tVrRun r = run_vr("fake-input", {"--vr", "--vr-menu", "--vr-fake-input", "--vr-fake-head"}, env,
                    vr_comment + "vignette=off\n", nullptr, settings);
  ASSERT_EQ(r.result.exit_code, 0) << r.result.err << r.log;

  // Every step in order; the quit that the safety exit asks for ends the
  // program 2 s into the script's 2.6 s chord, before its last step.
  size_t at = 0;
  for (const char* step : {"wait-main-menu", "nav-up-x8", "accept-car-select", "wait-car-select", "back",
                           "wait-main-menu-again", "nav-down-x8", "accept-start-race", "wait-racing", "countdown",
                           "drive", "release", "safety-exit"}) {
    const std::string line = std::string("INFO VR fake input: step ") + step + " (frontend state ";
    const size_t found = r.log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.log;
    at = found;
  }
  EXPECT_FALSE(has(r.log, "step timeout-safety-exit")) << r.log;
  for (const char* line :
       {"INFO VR input: virtual pad \"ZANTOR VR Controllers\" attached (id ",
        "INFO VR input: suggested 13 bindings for /interaction_profiles/oculus/touch_controller -> XrResult=0",
        "INFO VR input: controller actions attached (2 of 3 profiles accepted)",
        "VR input: P1 driving bound to the VR controller pad (left stick steers",
        "VR input: saved the P1 VR controller pad bindings to ", "frontend state 3 -> 4", "frontend state 4 -> 3",
        "pause menu: open",
        "INFO VR input: safety exit (Back+Start held 2000 ms), requesting quit"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  EXPECT_FALSE(has(r.log, "ERROR")) << r.log;
  // Also where frames outlast the script's 60 ms presses (the sanitizer
  // build): each press is held until a frame has seen it.
  for (const char* line : {"VR options: saved to ", "pause menu: closed, the race goes on"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;

  // Three gestures, each two eyes (and the HUD layer) under one name.
  std::vector<std::string> shots;
  for (const auto& e : std::filesystem::directory_iterator(r.dir + "/screenshots"))
    shots.push_back(e.path().filename().string());
  int eyes = 0, huds = 0;
  for (const std::string& name : shots) {
    if (name.find("_eye0.png") != std::string::npos || name.find("_eye1.png") != std::string::npos) {
      ++eyes;
      EXPECT_GE(colours_in(r.dir + "/screenshots/" + name), 4) << name << " is (nearly) uniform";
    }
    if (name.find("_hud.png") != std::string::npos) ++huds;
  }
  EXPECT_EQ(eyes, 6) << r.log;
  // The HUD is a layer of its own only where the GPU scene renderer hands
  // the eyes its HUD texture; the software eyes draw it into the picture.
  if (has(r.log, "hud quad: swapchain"))
    EXPECT_EQ(huds, 3) << r.log;
  else
    EXPECT_EQ(huds, 0) << r.log;

  // The HUD layer of the gesture taken while paused shows the pause menu
  // (on its VR page) as the flat game shows it: the view dimmed behind the
  // whole sheet, and the menu's rows (lines of text apart from each other,
  // where the race's big messages are one line) in the middle.
  const size_t opened = r.log.find("pause menu: open"), closed = r.log.find("pause menu: closed", opened);
  ASSERT_NE(closed, std::string::npos) << r.log;
  const size_t shot = r.log.find("_hud.png (", opened);
  ASSERT_LT(shot, closed) << "no HUD screenshot while paused\n" << r.log;
  const size_t name = r.log.rfind("screenshot: saved ", shot) + std::strlen("screenshot: saved ");
  const tPicture paused = load_picture(r.log.substr(name, shot + std::strlen("_hud.png") - name));
  ASSERT_EQ(paused.width, 640);
  ASSERT_EQ(paused.height, 400);
  int dimmed = 0, rows = 0;
  bool in_row = false;
  for (int y = 0; y < paused.height; ++y) {
    bool text = false;
    for (int x = 0; x < paused.width; ++x) {
      const uint8_t* p = paused.at(x, y);
      if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 204) ++dimmed;
      text = text || (p[3] == 255 && x >= 200 && x < 440);
    }
    if (y >= 85 && y < 175 && text && !in_row) ++rows;
    in_row = text;
  }
  EXPECT_GT(dimmed, paused.width * paused.height / 2) << "the view behind the pause menu is not dimmed";
  EXPECT_GE(rows, 3) << "no menu rows in the middle of the paused HUD";

  const std::string vr_ini = read_file(r.dir + "/zantor-vr.ini");
  EXPECT_EQ(vr_ini.substr(0, vr_comment.size()), vr_comment);
  EXPECT_EQ(vr_ini.substr(vr_comment.size()), "vignette=mild\nhud=wide\n");

  const std::string ini = read_file(r.root + "/DIDUDAR/ZANTOR.INI");
  for (const char* key : {"P1left=axis;", "P1right=axis;", "P1up=axis;", "P1down=axis;", "P1upgear=button;",
                          "P1downgear=button;"}) {
    const size_t line = ini.find(std::string("\n") + key);
    ASSERT_NE(line, std::string::npos) << key << "\n" << ini;
    const std::string text = ini.substr(line + 1, ini.find('\n', line + 1) - line - 1);
    EXPECT_NE(text.find(";name=ZANTOR VR Controllers;"), std::string::npos) << text;
  }
  EXPECT_EQ(read_file(r.root + "/DIDUDAR/ZANTOR.INI.bak"), settings);
}

// Real controllers: Monado's simulated ones take the simple controller
// profile once the actions are first read; the safety exit is then Start
// alone (no View button). The program is closed as a player would close it.
TEST(VrProgram, SimulatedControllersAreReadThroughTheActions) {
  std::vector<std::string> env = monado();
  for (const char* v : {"SIMULATED_ENABLE=1", "SIMULATED_LEFT=simple", "SIMULATED_RIGHT=simple"}) env.push_back(v);
  tVrRun r = run_vr("controllers", {"--vr", "--vr-fake-head"}, env, "", [](const std::string& log, int pid) {
    if (has(log, "VR input: safety exit is ")) kill(pid, SIGTERM);
  });
  EXPECT_EQ(r.result.exit_code, 0) << r.result.err << r.log;
  for (const char* line :
       {"INFO VR input: left hand interaction profile: /interaction_profiles/khr/simple_controller (XrResult=0)",
        "INFO VR input: right hand interaction profile: /interaction_profiles/khr/simple_controller (XrResult=0)",
        "INFO VR input: safety exit is Start (Menu) held 2 s", "INFO VR input: pad buttons 0x0000"})
    EXPECT_TRUE(has(r.log, line)) << line << "\n" << r.log;
  EXPECT_FALSE(has(r.log, "xrSyncActions failed")) << r.log;
  EXPECT_FALSE(has(r.log, "VR fake input")) << r.log;
}
