// The real programs: zantor-rendezvous, a hosting and a joining zantor, each
// game on an X display of its own (Xvfb) and driven by real key events
// (xdotool), all inside a network namespace of the test's own with only the
// loopback interface, so that nothing they send (the joiner's LAN queries
// included) leaves it. Each comes from the logo and the title past the
// attract demo into the main menu and its players item; the host opens its
// game there, the joiner finds it in the rendezvous server's directory,
// joins it, and both reach the lobby with both players ready and the same
// race settings. Then both go to the race-start lobby, the host starts the
// race, nobody drives, and both end the race together with the host's
// results.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

// $1 work folder, $2 rendezvous program, $3 game, $4 host data root, $5
// joiner data root, $6 "lobby" (both in the lobby, ready) or "race" (on to
// the race and past its end: each game's round-up screen is kept as
// "$role-results.png", and the pixels that differ in its upper part, the
// winner and the fastest lap that every machine shows alike, go to
// "$1/difference"; the lower part is the local player's). Exit codes above
// 80 name the step that failed.
const char* SCRIPT = R"SH(dir="$1"; server="$2"; game="$3"; host_root="$4"; join_root="$5"; until="$6"
ip link set lo up || exit 81
"$server" --port 7778 >"$dir/server.log" 2>&1 &
srv=$!
t=0
until grep -qF "listening on port 7778" "$dir/server.log" 2>/dev/null; do
  t=$((t + 1)); [ "$t" -gt 100 ] && exit 82
  sleep 0.1
done

# One game on its own display: $1 role, then the keys to reach the lobby
# (and the race).
cat >"$dir/drive.sh" <<'DRIVE'
role="$1"; dir="$2"; game="$3"; root="$4"; until="$5"; shift 5
log="$dir/$role.log"
wait_for() {  # text seconds
  t=0
  until grep -qF "$1" "$log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || return 2
    t=$((t + 1)); [ "$t" -gt $(($2 * 10)) ] && return 1
    sleep 0.1
  done
}
wait_file() {  # file seconds
  t=0
  until [ -f "$1" ]; do
    t=$((t + 1)); [ "$t" -gt $(($2 * 10)) ] && { kill -KILL $pid; exit 93; }
    sleep 0.1
  done
}
"$game" --quindlet-root "$root" --no-crash-handler "$@" 2>"$log" &
pid=$!
t=0; window=""
until [ -n "$window" ]; do
  kill -0 "$pid" 2>/dev/null || exit 83
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
  t=$((t + 1)); [ "$t" -gt 300 ] && { kill -KILL $pid; exit 84; }
  sleep 0.1
done
xdotool windowfocus --sync "$window" || exit 85
sleep 1.5
key() { xdotool key "$1"; sleep 0.3; }
xdotool mousemove --window "$window" 320 200 click 1  # ends the logo
wait_for "race: under way on track" 60 || { kill -KILL $pid; exit 90; }
sleep 0.5
key space  # ends the attract demo
wait_for "main menu: ready" 30 || { kill -KILL $pid; exit 91; }
key Up; key Up; key Up; key Up; key Up; key Return  # from START up to PLAYERS
wait_for "menu: players" 10 || { kill -KILL $pid; exit 92; }
sleep 0.5
key Down; key Down; key Return  # the network mode, then the server browser
if [ "$role" = host ]; then
  key Return  # HOST SERVER
  wait_for "[NET] READY - WAITING FOR PLAYERS" 20 || { kill -KILL $pid; exit 86; }
  touch "$dir/host.ready"
else
  wait_file "$dir/host.ready" 60
  key Down; key Return  # JOIN GAME
  wait_for "[NET] games listed: 1" 20 || { kill -KILL $pid; exit 87; }
  key Return  # the listed game
  wait_for "[NET] READY" 20 || { kill -KILL $pid; exit 88; }
fi
wait_for "[NET] lobby: 2 players, 2 ready" 30 || { kill -KILL $pid; exit 89; }
if [ "$until" = lobby ]; then
  touch "$dir/$role.done"
  t=0
  until [ -f "$dir/host.done" ] && [ -f "$dir/join.done" ]; do
    t=$((t + 1)); [ "$t" -gt 300 ] && break
    sleep 0.1
  done
  kill -TERM $pid
  wait $pid
  exit 0
fi
key Escape; sleep 0.7; key Escape  # out of the browser and the players menu
t=0
until [ "$(grep -cF "main menu: ready" "$log")" -ge 2 ]; do
  t=$((t + 1)); [ "$t" -gt 100 ] && { kill -KILL $pid; exit 94; }
  sleep 0.1
done
sleep 0.5
key Down; key Down; key Down; key Down; key Down; key Return  # from PLAYERS down to START
wait_for "menu: race-start lobby" 20 || { kill -KILL $pid; exit 95; }
touch "$dir/$role.lobby"
wait_file "$dir/host.lobby" 60
wait_file "$dir/join.lobby" 60
sleep 1
if [ "$role" = host ]; then
  t=0
  until grep -qF "[NET] race started" "$log"; do  # Enter starts the race for everybody
    kill -0 "$pid" 2>/dev/null || exit 96
    key Return
    t=$((t + 1)); [ "$t" -gt 30 ] && { kill -KILL $pid; exit 96; }
    sleep 1
  done
fi
wait_for "[NET] race started" 60 || { kill -KILL $pid; exit 97; }
# Nobody drives; the computer drivers race to the end.
wait_for "results: round-up ready" 240 || { kill -KILL $pid; exit 98; }
sleep 1.5
import -window root "$dir/$role-results.png"
touch "$dir/$role.done"
wait_file "$dir/host.done" 240
wait_file "$dir/join.done" 240
kill -TERM $pid
wait $pid
DRIVE

"$X_DISPLAY" -s "-screen 0 800x600x24" sh "$dir/drive.sh" host "$dir" "$game" "$host_root" "$until" \
  --player1name HOST --port 7790 --rendezvous 127.0.0.1:7778 &
host=$!
sleep 2  # the host first, as two players would
"$X_DISPLAY" -s "-screen 0 800x600x24" sh "$dir/drive.sh" join "$dir" "$game" "$join_root" "$until" \
  --player1name GUEST --rendezvous 127.0.0.1:7778 &
join=$!
wait $host; host_rc=$?
wait $join; join_rc=$?
kill -TERM $srv
wait $srv; srv_rc=$?
[ $host_rc -eq 0 ] || exit $host_rc
[ $join_rc -eq 0 ] || exit $join_rc
[ $srv_rc -eq 0 ] || exit 80
[ "$until" = lobby ] && exit 0
for role in host join; do
  convert "$dir/$role-results.png" -crop 640x130+80+100 +repage "$dir/$role-top.png" || exit 99
done
compare -metric AE "$dir/host-top.png" "$dir/join-top.png" null: 2>"$dir/difference"
exit 0
)SH";

TEST(LobbyProgram, AHostAndAJoinerMeetThroughTheRendezvousServer) {
  const std::string x_display = private_x_display(), unshare = program_path("unshare");
  if (x_display.empty() || unshare.empty() || program_path("xdotool").empty())
    GTEST_SKIP() << "needs Xvfb, xauth, xdotool and unshare";
  if (run_program(unshare, {"-n", "true"}).exit_code != 0) GTEST_SKIP() << "no private network namespace here";
  const std::string dir = make_temp_dir("lobby-program");
  const std::string host_root = make_demo_data_root("lobby-host"), join_root = make_demo_data_root("lobby-join");
  ASSERT_FALSE(dir.empty() || host_root.empty() || join_root.empty());
  tProgramResult r = run_program(
      unshare,
      {"-n", "sh", "-c", SCRIPT, "lobby", dir, ZANTOR_RENDEZVOUS_BINARY, ZANTOR_BINARY, host_root, join_root, "lobby"},
      "", {"PATH=/usr/sbin:/sbin:/usr/bin:/bin", "X_DISPLAY=" + x_display}, 150);
  const std::string host_log = read_file(dir + "/host.log"), join_log = read_file(dir + "/join.log");
  const std::string server_log = read_file(dir + "/server.log");
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n--- host ---\n"
                            << host_log << "\n--- joiner ---\n"
                            << join_log << "\n--- server ---\n"
                            << server_log;
  // The joiner came through the directory, not by a direct address.
  EXPECT_NE(join_log.find("[NET] SEARCHING FOR GAMES"), std::string::npos) << join_log;
  EXPECT_NE(join_log.find("[NET] GAME FOUND"), std::string::npos) << join_log;
  // Both applied the same settings.
  std::smatch hm, jm;
  const std::regex settings("\\[NET\\] race settings: [^\\n]*");
  ASSERT_TRUE(std::regex_search(host_log, hm, settings)) << host_log;
  ASSERT_TRUE(std::regex_search(join_log, jm, settings)) << join_log;
  EXPECT_EQ(hm.str(), jm.str());
  EXPECT_NE(server_log.find("zantor-rendezvous: stopped"), std::string::npos) << server_log;
}

TEST(LobbyProgram, AHostAndAJoinerEndTheRaceOnTheSameTickWithTheHostsResults) {
  const std::string x_display = private_x_display(), unshare = program_path("unshare");
  if (x_display.empty() || unshare.empty() || program_path("xdotool").empty() || program_path("compare").empty())
    GTEST_SKIP() << "needs Xvfb, xauth, xdotool, ImageMagick and unshare";
  if (run_program(unshare, {"-n", "true"}).exit_code != 0) GTEST_SKIP() << "no private network namespace here";
  const std::string dir = make_temp_dir("race-end-program");
  const std::string host_root = make_demo_data_root("race-end-host"), join_root = make_demo_data_root("race-end-join");
  ASSERT_FALSE(dir.empty() || host_root.empty() || join_root.empty());
  tProgramResult r = run_program(unshare,
                                 {"-n", "sh", "-c", SCRIPT, "race-end", dir, ZANTOR_RENDEZVOUS_BINARY, ZANTOR_BINARY,
                                  host_root, join_root, "race"},
                                 "", {"PATH=/usr/sbin:/sbin:/usr/bin:/bin", "X_DISPLAY=" + x_display}, 420);
  const std::string host_log = read_file(dir + "/host.log"), join_log = read_file(dir + "/join.log");
  ASSERT_EQ(r.exit_code, 0) << r.err << "\n--- host ---\n" << host_log << "\n--- joiner ---\n" << join_log;
  // The same last frame, game tick and results on both machines.
  std::smatch hm, jm;
  const std::regex over("\\[NET\\] race over at frame [0-9]+, game tick [0-9]+: [^\\n]*");
  ASSERT_TRUE(std::regex_search(host_log, hm, over)) << host_log;
  ASSERT_TRUE(std::regex_search(join_log, jm, over)) << join_log;
  EXPECT_EQ(hm.str(), jm.str());
  // The lobby's ready line is logged when it appears, not once a frame of the race.
  size_t ready_lines = 0;
  for (size_t at = join_log.find("[NET] READY\n"); at != std::string::npos; at = join_log.find("[NET] READY\n", at + 1))
    ready_lines++;
  EXPECT_LE(ready_lines, 3u);
  // And the same winner and fastest lap on screen.
  EXPECT_EQ(read_file(dir + "/difference"), "0") << "see " << dir << "/host-results.png and join-results.png";
}

}  // namespace
