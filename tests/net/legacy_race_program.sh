#!/bin/sh
# A legacy LAN race of real zantor processes, each in a network namespace of
# its own on one bridge (in a namespace of its own too), each on an X
# display of its own, played through the menus with key events (xdotool):
# they find each other by broadcast, agree on the start in the race-start
# lobby and race in lock step.
# Nothing they send reaches the machine's own interfaces. The namespaces have
# no names: each is held by a process of this script (and by the machine
# that runs in it), so that they go with the run however it ends, and two
# runs at once never meet.
#
# $1 work folder, $2 game, $3 number of machines (2..9), $4 fault: none,
# drop-once (the last machine loses the first copy of tick 200: it must ask
# for a resend) or gap (the last machine loses every copy of tick 200 and
# its resend requests: the stream runs more than 500 ticks ahead of it), $5
# the log text each machine waits for before it ends, then one data root
# per machine. Machine n has the address 10.30.0.n; its log is node<n>.log.
# X_DISPLAY names scripts/private-x-display, which gives each its display.
# Exit codes above 80 name the step that failed.
dir="$1"; game="$2"; count="$3"; fault="$4"; until_text="$5"; shift 5

holders=""
cleanup() {
  [ -n "$holders" ] && kill $holders 2>/dev/null
  return 0
}
trap cleanup EXIT
trap 'exit 80' INT TERM

# A process in a network namespace of its own; its id is left in $held.
hold_namespace() {
  unshare -n sleep 1000000 </dev/null >/dev/null 2>&1 &
  held=$!
  holders="$holders $held"
  own=$(readlink /proc/self/ns/net)
  t=0
  until [ -e "/proc/$held/ns/net" ] && [ "$(readlink "/proc/$held/ns/net" 2>/dev/null)" != "$own" ]; do
    kill -0 "$held" 2>/dev/null || return 1
    t=$((t + 1)); [ "$t" -gt 600 ] && return 1
    sleep 0.05
  done
}
in_namespace() {  # holder command...: the command in the holder's namespace
  ns="$1"; shift
  nsenter --net="/proc/$ns/ns/net" "$@"
}

hold_namespace || exit 81
bridge=$held
in_namespace "$bridge" ip link add br0 type bridge || exit 81
in_namespace "$bridge" ip link set br0 up
for n in $(seq 1 "$count"); do
  hold_namespace || exit 82
  eval "machine$n=$held"
  in_namespace "$bridge" ip link add "b$n" type veth peer name "a$n" netns "$held" || exit 82
  in_namespace "$held" ip addr add "10.30.0.$n/24" dev "a$n"
  in_namespace "$held" ip link set lo up
  in_namespace "$held" ip link set "a$n" up
  in_namespace "$held" ip route add default dev "a$n"
  in_namespace "$bridge" ip link set "b$n" master br0
  in_namespace "$bridge" ip link set "b$n" up
done

# The faults, in the last machine's namespace: the command field "fclh" is
# the tick controls, "pclh" the resend request; C8 00 is tick 200.
eval "last=\$machine$count"
case "$fault" in
  drop-once)
    in_namespace "$last" nft -f - <<'NFT' || exit 83
table inet legacy_faults {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 7777 @th,96,32 0x66636c68 @th,144,16 0xc800 quota until 150 bytes drop
  }
}
NFT
    ;;
  gap)
    in_namespace "$last" nft -f - <<'NFT' || exit 83
table inet legacy_faults {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 7777 @th,96,32 0x66636c68 @th,144,16 0xc800 drop
  }
  chain output {
    type filter hook output priority 0; policy accept;
    udp dport 7777 @th,96,32 0x70636c68 drop
  }
}
NFT
    ;;
esac

# One machine, played through its window as a player plays it: past the
# logo, the title and the attract demo into the main menu; the players menu's
# network mode, the first slot of the slot browser, back; the car menu's car
# design n - 1; the start, which leads to the race-start lobby; Enter there
# until the start is agreed here (the seed sent or received), once it has
# found every other machine; then it races until its log shows the end text,
# and waits for the others before it quits. Keys go only once the log shows
# that the screen takes them (no key may fall into a fade).
cat >"$dir/drive.sh" <<'DRIVE'
n="$1"; dir="$2"; game="$3"; root="$4"; count="$5"; until_text="$6"
log="$dir/node$n.log"
"$game" --quindlet-root "$root" --no-crash-handler --net-mode legacy --player1name "NODE$n" 2>"$log" &
pid=$!
wait_for() {  # text [count [seconds]]: the log holds text count times
  t=0
  until [ "$(grep -cF -- "$1" "$log")" -ge "${2:-1}" ]; do
    kill -0 "$pid" 2>/dev/null || exit 84
    t=$((t + 1)); [ "$t" -gt $((${3:-60} * 10)) ] && { echo "machine $n waited for: $1 (${2:-1})" >&2; kill -KILL "$pid"; exit 85; }
    sleep 0.1
  done
}
keys() { xdotool key --delay 150 "$@"; }
t=0; window=""
until [ -n "$window" ]; do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
  kill -0 "$pid" 2>/dev/null || exit 84
  t=$((t + 1)); [ "$t" -gt 300 ] && { kill -KILL "$pid"; exit 86; }
  sleep 0.1
done
xdotool windowfocus --sync "$window" || { kill -KILL "$pid"; exit 86; }
sleep 1.5
xdotool mousemove --window "$window" 320 200 click 1  # ends the logo
wait_for "race: under way on track"
sleep 0.5
keys space  # ends the attract demo
wait_for "main menu: ready" 1
keys Up Up Up Up Up Return  # from START up to PLAYERS
wait_for "menu: players"
sleep 0.5
keys Down Down Return  # the network mode
wait_for "menu: network slots"
sleep 0.5
keys Return  # the first slot
wait_for "menu: network game of slot 1"
sleep 0.5
keys Return  # back to the main menu
wait_for "main menu: ready" 2
keys Up Up Up Up Up Up Up Up Return  # up to CAR
wait_for "menu: car selection"
sleep 0.5
# The menu opens on the car shown, or on its exit row when there is none:
# up to the first row first, then down to design n - 1.
keys Up Up Up Up Up Up Up Up
i=1; while [ "$i" -lt "$n" ]; do keys Down; i=$((i + 1)); done
keys Return
wait_for "menu: car $((n - 1)) shown"
keys Escape
wait_for "main menu: ready" 3
keys Down Down Down Down Down Down Down Down Return  # down to START
wait_for "menu: race-start lobby"
touch "$dir/node$n.lobby"
seen_before=$(grep -cF -- "$until_text" "$log")
# Every machine in its lobby, and every other one found here (by address:
# a machine that comes back to the main menu is found again).
t=0
until [ "$(ls "$dir" | grep -c '\.lobby$')" -ge "$count" ] &&
  [ "$(grep -o 'NET-DISCOVERY\] discovered [0-9.]*' "$log" | sort -u | wc -l)" -ge $((count - 1)) ]; do
  kill -0 "$pid" 2>/dev/null || exit 87
  t=$((t + 1)); [ "$t" -gt 1200 ] && { kill -KILL "$pid"; exit 88; }
  sleep 0.1
done
sleep 1
t=0
until grep -q 'seed=' "$log"; do
  kill -0 "$pid" 2>/dev/null || exit 89
  xdotool key Return
  t=$((t + 1)); [ "$t" -gt 90 ] && { kill -KILL "$pid"; exit 90; }
  sleep 1
done
# The second machine's player accelerates from the start's release until
# its own log shows tick 180 raced (its words must reach every machine
# alike), however fast the machine runs the race.
if [ "$n" = 2 ]; then
  wait_for "the start is released" 1 60
  xdotool keydown t
  wait_for "[NET] lock step: tick 180 " 1 120
  xdotool keyup t
fi
# The end text counts only once the race is on: the attract demo may have
# logged it already.
wait_for "$until_text" $((seen_before + 1)) 120
touch "$dir/node$n.done"
t=0
until [ "$(ls "$dir" | grep -c '\.done$')" -ge "$count" ]; do
  t=$((t + 1)); [ "$t" -gt 600 ] && break
  sleep 0.1
done
kill -TERM "$pid"
wait "$pid"
exit 0
DRIVE

# The highest address first, so that the master is not simply the first.
pids=""
for n in $(seq "$count" -1 1); do
  eval root=\${$n}
  eval ns=\$machine$n
  in_namespace "$ns" "$X_DISPLAY" -s "-screen 0 800x600x24" \
    sh "$dir/drive.sh" "$n" "$dir" "$game" "$root" "$count" "$until_text" &
  pids="$pids $!"
  sleep 2
done
status=0
for p in $pids; do
  wait "$p" || status=$?
done
exit "$status"
