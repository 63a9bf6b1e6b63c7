// The real program's menus on the GPU, read back from its window: the main
// menu and the players menu drawn by the menu renderer into a 960x480 window
// on a virtual display of the test's own, reached with key presses as a
// player would, captured from the X server, against the software renderer's
// "menu-main" and "menu-select-players" snapshots scaled into the letterbox.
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

// Starts the game with its error stream in $1; a click ends the logo and a
// key the attract demo; in the main menu it captures the window three times,
// a second apart, into $2-main-1.png .. -3.png; Up and Enter ask the quit
// question, the pointer rests on it and $2-quit.png is captured, N answers
// it; then Up four times and Enter open the players menu, Down chooses the
// two-player entry (as the snapshot scene shows it) and three more captures
// go into $2-players-1.png .. -3.png.
const char* DRIVER = R"(log="$1"; shots="$2"; shift 2
"$@" 2>"$log" &
game=$!
wait_for() {
  t=0
  until grep -qF "$1" "$log" 2>/dev/null; do
    kill -0 "$game" 2>/dev/null || exit 90
    t=$((t + 1)); [ "$t" -gt $(($2 * 10)) ] && { kill -KILL "$game"; exit 91; }
    sleep 0.1
  done
}
t=0; window=""
until [ -n "$window" ]; do
  kill -0 "$game" 2>/dev/null || exit 92
  window=$(xdotool search --onlyvisible --pid "$game" 2>/dev/null | head -n1)
  t=$((t + 1)); [ "$t" -gt 300 ] && { kill -KILL "$game"; exit 92; }
  sleep 0.1
done
xdotool windowfocus --sync "$window" || exit 93
sleep 1.5
key() { xdotool key "$1"; sleep 0.3; }
xdotool mousemove --window "$window" 480 240 click 1
wait_for "race: under way on track" 60
sleep 0.5
key space
wait_for "main menu: ready" 30
sleep 2
for n in 1 2 3; do
  import -window "$window" "$shots-main-$n.png" || exit 94
  sleep 1
done
key Up; key Return
sleep 1
xdotool mousemove --window "$window" 560 307
sleep 0.5
xdotool mousemove --window "$window" 576 307
sleep 1.5
import -window "$window" "$shots-quit.png" || exit 94
key n
sleep 1
key Up; key Up; key Up; key Up; key Return
wait_for "menu: players" 10
sleep 2
key Down
for n in 1 2 3; do
  sleep 1
  import -window "$window" "$shots-players-$n.png" || exit 94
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
struct tRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool holds(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

tComparison compare(const tPicture& window, const tPicture& snapshot, int lx, int lw, tRect skipped = {}) {
  tComparison c;
  for (int y = 0; y < window.h; ++y)
    for (int x = 0; x < window.w; ++x) {
      const uint8_t* p = window.at(x, y);
      if (x < lx || x >= lx + lw) {
        c.bar_pixels_not_black += p[0] || p[1] || p[2];
        continue;
      }
      const int sx = (x - lx) * snapshot.w / lw, sy = y * snapshot.h / window.h;
      if (skipped.holds(sx, sy)) continue;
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

tPicture snapshot_picture(const std::string& root, const char* scene, int frame) {
  const std::string out = make_temp_dir(std::string("gpu-menu-snapshot-") + scene);
  const std::string n = std::to_string(frame);
  const tProgramResult r =
      run_zantor({"--quindlet-root", root, "--snapshot-scene", scene, "--frames", n, "--out", out});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return load_picture(out + "/" + scene + "_" + n + ".png");
}

// The best of a screen's three captures (the first may still be on its way).
tComparison best_capture(const std::string& shots, const tPicture& snapshot, tRect skipped = {}) {
  tComparison best{1 << 30, 0, 0};
  for (int n = 1; n <= 3; ++n) {
    const tPicture window = load_picture(shots + "-" + std::to_string(n) + ".png");
    EXPECT_EQ(window.w, 960) << shots << n;
    EXPECT_EQ(window.h, 480) << shots << n;
    if (window.w != 960 || window.h != 480) continue;
    const tComparison c = compare(window, snapshot, 96, 768, skipped);  // 768 x 480 from x 96
    if (c.mismatched + c.bar_pixels_not_black < best.mismatched + best.bar_pixels_not_black) best = c;
  }
  return best;
}

TEST(GpuMenuWindow, TheMainAndPlayersMenusFromTheWindowMatchTheSoftwareSnapshotsInTheLetterbox) {
  const std::string x_display = private_x_display();
  if (x_display.empty() || program_path("xdotool").empty() || program_path("import").empty())
    GTEST_SKIP() << "needs Xvfb, xauth, xdotool and imagemagick's import";
  const std::string root = make_demo_data_root("gpu-menu-window");
  ASSERT_FALSE(root.empty());

  // The software pictures: the snapshot scenes, headless.
  const tPicture main_snapshot = snapshot_picture(root, "menu-main", 1);
  const tPicture players_snapshot = snapshot_picture(root, "menu-select-players", 4);
  for (const tPicture* p : {&main_snapshot, &players_snapshot}) {
    ASSERT_EQ(p->w, 640);
    ASSERT_EQ(p->h, 400);
  }

  // The GPU pictures: the menus on the GPU in a window wider than 1.6.
  FILE* settings = std::fopen((root + "/DIDUDAR/ZANTOR.INI").c_str(), "w");
  ASSERT_NE(settings, nullptr);
  std::fputs("[Settings]\nHardwareRendering=1\nKeepWindowSize=1\nWindowWidth=960\nWindowHeight=480\n", settings);
  std::fclose(settings);
  const std::string log = root + "/game.log", shots = root + "/window";
  const tProgramResult r =
      run_program(x_display,
                  {"-s", "-screen 0 1024x768x24", "sh", "-c", DRIVER, "driver", log, shots, ZANTOR_BINARY,
                   "--quindlet-root", root, "--no-crash-handler"},
                  // The game runs without the validation layer the GPU tests may run
                  // under: its log belongs to this process.
                  "", {"VK_INSTANCE_LAYERS="}, 150);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << read_file(log);

  // The main menu's car turns from tick to tick and, drawn on the GPU, may
  // overflow its preview box (300 x 330 from 248, 57) within the rows below
  // the box's top, as the preview's viewport allows: its wheels reach as far
  // left as x 197 at some angles, over the right panel's edge. The region it
  // can reach, from the panel's edge (x 184, right of the item list) to the
  // screen's right edge, down to the car's name, is left out of the
  // comparison; the rest of the screen, and the whole players menu, must
  // match. At most 0.1 % of the compared letterbox off, and the bars black.
  const tComparison main_menu = best_capture(shots + "-main", main_snapshot, {184, 50, 456, 300});
  EXPECT_EQ(main_menu.bar_pixels_not_black, 0);
  EXPECT_LE(main_menu.mismatched, main_menu.compared / 1000)
      << main_menu.mismatched << " of " << main_menu.compared << " main-menu pixels differ; captures in " << root;
  const tComparison players = best_capture(shots + "-players", players_snapshot);
  EXPECT_EQ(players.bar_pixels_not_black, 0);
  EXPECT_LE(players.mismatched, players.compared / 1000)
      << players.mismatched << " of " << players.compared << " players-menu pixels differ; captures in " << root;

  // The pointer on the quit question (its text spans 350..449 x 250..264 of
  // the menu) outlines it in the action colour, 231 of the menus' palette
  // file (stored red, green, blue): the top edge, row 250, is window row 300.
  const tPicture quit = load_picture(shots + "-quit.png");
  ASSERT_EQ(quit.w, 960);
  const std::string palette = read_file(root + "/DIDUDAR/frontend.pal");
  ASSERT_EQ(palette.size(), 768u);
  int expected[3];
  for (int k = 0; k < 3; ++k) expected[k] = static_cast<uint8_t>(palette[3 * 231 + k]) * 255 / 63;
  int outlined = 0;
  for (int x = 352; x < 448; ++x) {
    const uint8_t* p = quit.at(96 + x * 768 / 640, 300);
    bool near = true;
    for (int k = 0; k < 3; ++k) near = near && std::abs(p[k] - expected[k]) <= 8;
    outlined += near ? 1 : 0;
  }
  EXPECT_EQ(outlined, 96) << "of the outline's top edge in colour " << expected[0] << "," << expected[1] << ","
                          << expected[2] << "; look at " << shots << "-quit.png";
}

}  // namespace
