// The real program's menus on the GPU, read back from its window: the
// players menu drawn by the menu renderer into a 960x480 window on a virtual
// display of the test's own, captured from the X server, against the
// software renderer's "menu-select-players" snapshot scaled into the
// letterbox.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace {

std::string program_path(const std::string& name) {
  std::string path;
  if (FILE* p = popen(("command -v " + name + " 2>/dev/null").c_str(), "r")) {
    char line[512];
    if (std::fgets(line, sizeof line, p)) path = line;
    pclose(p);
  }
  while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
  return path;
}

// Starts the game with its error stream in $1, waits for the players menu,
// presses Down (the snapshot scene shows the two-player entry chosen) and
// captures the window three times, a second apart, into $2-1.png .. $2-3.png.
const char* DRIVER = R"(log="$1"; shots="$2"; shift 2
"$@" 2>"$log" &
game=$!
tries=0
until grep -q "start menu: players" "$log"; do
  kill -0 "$game" 2>/dev/null || exit 90
  tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 91; }
  sleep 0.1
done
sleep 2
window=$(xdotool search --onlyvisible --pid "$game" | head -n1)
[ -n "$window" ] || { kill -TERM "$game"; wait "$game"; exit 92; }
xdotool windowfocus --sync "$window" || exit 93
xdotool key Down
for n in 1 2 3; do
  sleep 1
  import -window "$window" "$shots-$n.png" || exit 94
done
kill -TERM "$game"
wait "$game"
)";

struct tPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
  const uint8_t* at(int x, int y) const { return rgba.data() + (static_cast<size_t>(y) * w + x) * 4; }
};

tPicture load_picture(const std::string& path) {
  tPicture p;
  SDL_Surface* loaded = IMG_Load(path.c_str());
  if (!loaded) return p;
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
  SDL_DestroySurface(loaded);
  if (!rgba) return p;
  p.w = rgba->w;
  p.h = rgba->h;
  p.rgba.resize(static_cast<size_t>(p.w) * p.h * 4);
  for (int y = 0; y < p.h; ++y)
    std::memcpy(p.rgba.data() + static_cast<size_t>(y) * p.w * 4,
                static_cast<const uint8_t*>(rgba->pixels) + static_cast<size_t>(y) * rgba->pitch,
                static_cast<size_t>(p.w) * 4);
  SDL_DestroySurface(rgba);
  return p;
}

struct tComparison {
  int mismatched = 0, compared = 0, bar_pixels_not_black = 0;
};

// The tolerance: each window pixel of the letterbox must be within 8 per
// channel of one of the 3x3 snapshot pixels around the one it scales from
// (the GPU text is placed at fractional positions and may sit a pixel
// aside, and the nearest scaling rounds at other pixel edges), and the bars
// beside the letterbox are black.
tComparison compare(const tPicture& window, const tPicture& snapshot, int lx, int lw) {
  tComparison c;
  for (int y = 0; y < window.h; ++y)
    for (int x = 0; x < window.w; ++x) {
      const uint8_t* p = window.at(x, y);
      if (x < lx || x >= lx + lw) {
        c.bar_pixels_not_black += p[0] || p[1] || p[2];
        continue;
      }
      const int sx = (x - lx) * snapshot.w / lw, sy = y * snapshot.h / window.h;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) {
          const int qx = sx + dx, qy = sy + dy;
          if (qx < 0 || qy < 0 || qx >= snapshot.w || qy >= snapshot.h) continue;
          const uint8_t* q = snapshot.at(qx, qy);
          near = std::abs(p[0] - q[0]) <= 8 && std::abs(p[1] - q[1]) <= 8 && std::abs(p[2] - q[2]) <= 8;
        }
      c.mismatched += !near;
      ++c.compared;
    }
  return c;
}

TEST(GpuMenuWindow, ThePlayersMenuFromTheWindowMatchesTheSoftwareSnapshotInTheLetterbox) {
  const std::string xvfb_run = program_path("xvfb-run");
  if (xvfb_run.empty() || program_path("xdotool").empty() || program_path("import").empty())
    GTEST_SKIP() << "needs xvfb-run, xdotool and imagemagick's import";
  const std::string root = make_demo_data_root("gpu-menu-window");
  ASSERT_FALSE(root.empty());

  // The software picture: the snapshot scene, headless.
  const std::string out = make_temp_dir("gpu-menu-snapshot");
  tProgramResult r = run_zantor({"--quindlet-root", root, "--snapshot-scene", "menu-select-players", "--frames", "4",
                                 "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const tPicture snapshot = load_picture(out + "/menu-select-players_4.png");
  ASSERT_EQ(snapshot.w, 640);
  ASSERT_EQ(snapshot.h, 400);

  // The GPU picture: the menus on the GPU in a window wider than 1.6.
  FILE* settings = std::fopen((root + "/DIDUDAR/ZANTOR.INI").c_str(), "w");
  ASSERT_NE(settings, nullptr);
  std::fputs("[Settings]\nHardwareRendering=1\nKeepWindowSize=1\nWindowWidth=960\nWindowHeight=480\n", settings);
  std::fclose(settings);
  const std::string log = root + "/game.log", shots = root + "/window";
  r = run_program(xvfb_run,
                  {"-a", "-s", "-screen 0 1024x768x24", "sh", "-c", DRIVER, "driver", log, shots, ZANTOR_BINARY,
                   "--quindlet-root", root, "--no-crash-handler"},
                  // The game runs without the validation layer the GPU tests may run
                  // under: its log belongs to this process.
                  "", {"ZANTOR_START_MENU=players", "VK_INSTANCE_LAYERS="}, 90);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << read_file(log);

  // The best of the three captures (the first may still be on its way).
  tComparison best{1 << 30, 0, 0};
  for (int n = 1; n <= 3; ++n) {
    const tPicture window = load_picture(shots + "-" + std::to_string(n) + ".png");
    ASSERT_EQ(window.w, 960) << n;
    ASSERT_EQ(window.h, 480) << n;
    const tComparison c = compare(window, snapshot, 96, 768);  // 768 x 480 from x 96
    if (c.mismatched + c.bar_pixels_not_black < best.mismatched + best.bar_pixels_not_black) best = c;
  }
  EXPECT_EQ(best.bar_pixels_not_black, 0);
  // At most 0.1 % of the letterbox off.
  EXPECT_LE(best.mismatched, best.compared / 1000) << best.mismatched << " of " << best.compared
                                                  << " pixels differ; captures in " << root;
}

}  // namespace
