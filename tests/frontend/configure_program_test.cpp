// The configuration screens through the real program: the "menu-configure"
// snapshot scene against its golden picture, and the pause menu driven by
// real X key events on an X display of the test's own (xvfb-run, xdotool):
// Escape opens it over the race, its sound page lowers a volume and the
// race resumes, its controls page redefines player 1's keys, abandoning
// returns to the menus, and the settings files then hold the changes.
#include <SDL3/SDL.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/run_program.h"
#include "track/scrambler.h"

namespace {

const std::string GOLDEN = std::string(ZANTOR_SOURCE_DIR) + "/tests/frontend/golden/menu-configure_1.png";

// The picture's palette indices and palette, or empty when it cannot be read.
std::string indexed_pixels(const std::string& path) {
  SDL_Surface* s = IMG_Load(path.c_str());
  if (!s) return {};
  std::string out;
  if (s->format == SDL_PIXELFORMAT_INDEX8) {
    for (int y = 0; y < s->h; ++y) out.append(static_cast<const char*>(s->pixels) + y * s->pitch, s->w);
    if (SDL_Palette* p = SDL_GetSurfacePalette(s))
      for (int i = 0; i < p->ncolors; ++i)
        out += {static_cast<char>(p->colors[i].r), static_cast<char>(p->colors[i].g), static_cast<char>(p->colors[i].b)};
  }
  SDL_DestroySurface(s);
  return out;
}

TEST(ConfigureProgram, SnapshotSceneMatchesItsGolden) {
  const std::string root = make_demo_data_root("configure-scene");
  ASSERT_FALSE(root.empty());
  const std::string out = make_temp_dir("configure-shots");
  tProgramResult r = run_zantor({"--quindlet-root", root + "/DIDUDAR", "--snapshot-scene", "menu-configure",
                                 "--frames", "1", "--out", out});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "snapshot: wrote '" + out + "/menu-configure_1.png' (frame 1)\n");
  const std::string shot = out + "/menu-configure_1.png";
  // ZANTOR_UPDATE_GOLDEN=1 takes this run's picture as the new golden.
  if (std::getenv("ZANTOR_UPDATE_GOLDEN")) {
    const std::string bytes = read_file(shot);
    FILE* f = std::fopen(GOLDEN.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string expected = indexed_pixels(GOLDEN);
  ASSERT_FALSE(expected.empty()) << "no golden picture " << GOLDEN;
  EXPECT_TRUE(indexed_pixels(shot) == expected) << "the scene differs from " << GOLDEN;
}

// Drives the game with real key events in its focused window. A menu key
// is read one a frame, so the keys go in with a pause between them; a key
// the redefinition takes is held for a moment, as a player holds it.
const char* DRIVER = R"SH(log="$1"; shift
"$@" 2>"$log" &
game=$!
wait_count() {
  tries=0
  until [ "$(grep -c "$1" "$log")" -ge "$2" ]; do
    kill -0 "$game" 2>/dev/null || exit 90
    tries=$((tries + 1)); [ "$tries" -gt 600 ] && { kill -KILL "$game"; exit 91; }
    sleep 0.1
  done
}
keys() { xdotool key --delay 150 "$@"; sleep 0.3; }
# A key the redefinition takes is held until the game says it took it, as a
# player holds it until the screen answers (on a loaded machine a frame can
# take longer than any fixed hold).
bound=0
hold() {
  xdotool keydown "$1"; bound=$((bound + 1)); wait_count "controls: .* bound to" "$bound"
  xdotool keyup "$1"; sleep 0.25
}
wait_count "race: under way" 1
window=$(xdotool search --onlyvisible --pid "$game" | head -n1)
[ -n "$window" ] || { kill -TERM "$game"; wait "$game"; exit 92; }
xdotool windowfocus --sync "$window" || exit 93
sleep 0.5
keys Escape
wait_count "pause menu: open" 1
keys Down Down Return Up Up Up Up Up Up Up Left Left Left Left Escape Escape
wait_count "pause menu: closed" 1
keys Escape
wait_count "pause menu: open" 2
keys Down Down Down Return Up Up Return
wait_count "controls: redefining player 1's controls" 1
for k in a s d f g h; do hold "$k"; done
keys Escape Escape
wait_count "pause menu: closed" 2
keys Escape
wait_count "pause menu: open" 3
keys Down Return
wait_count "race: [0-9]* frames drawn" 1
# Back in the menus: a main menu that waits for the player is asked to end.
sleep 3
kill -0 "$game" 2>/dev/null && kill -TERM "$game"
wait "$game"
)SH";

TEST(ConfigureProgram, ThePauseMenuWithRealKeys) {
  const std::string x_display = private_x_display();
  if (x_display.empty() || program_path("xdotool").empty()) GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  const std::string root = make_demo_data_root("pause-menu-keys");
  ASSERT_FALSE(root.empty());
  const std::string log = root + "/game.log";
  tProgramResult r = run_program(x_display,
                                 {"-s", "-screen 0 1024x768x24", "sh", "-c", DRIVER, "driver", log,
                                  ZANTOR_BINARY, "--quindlet-root", root, "--no-crash-handler", "--track-path",
                                  root + "/TRACKS/OVAL.TRK"},
                                 "", {}, 150);
  const std::string err = read_file(log);
  ASSERT_EQ(r.exit_code, 0) << "driver: " << r.err << "\ngame: " << err;
  std::smatch m;
  EXPECT_EQ(std::regex_search(err, m, std::regex("pause menu: closed, the race goes on(.|\n)*pause menu: closed, "
                                                 "the race goes on(.|\n)*pause menu: closed, the race is over")),
            true)
      << err;

  std::string morva = read_file(root + "/DIDUDAR/MORVA.INI");
  ASSERT_FALSE(morva.empty());
  scramble_buffer(reinterpret_cast<uint8_t*>(morva.data()), static_cast<int32_t>(morva.size()), SETTINGS_SEEDS);
  EXPECT_EQ(morva.find("EngineVolume=16\r\n"), 0u) << "a first run's 32 lowered by four steps of 4";
  EXPECT_NE(morva.find("\r\nP1left=30\r\n"), std::string::npos) << morva;
  EXPECT_NE(morva.find("\r\nP1downgear=35\r\n"), std::string::npos);

  const std::string ini = read_file(root + "/DIDUDAR/ZANTOR.INI");
  const char* lines[] = {"P1left=keyboard;scancode=30", "P1right=keyboard;scancode=31", "P1up=keyboard;scancode=32",
                         "P1down=keyboard;scancode=33", "P1upgear=keyboard;scancode=34",
                         "P1downgear=keyboard;scancode=35"};
  for (const char* line : lines) EXPECT_NE(ini.find(std::string("\n") + line + "\n"), std::string::npos) << line;
}

}  // namespace
