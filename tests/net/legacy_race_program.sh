#!/bin/sh
# A legacy LAN race of real zantor processes, each in a network namespace of
# its own on one bridge (in a namespace of its own too), each on an X
# display of its own, played through the menus with key events (xdotool):
# they find each other by broadcast, agree on the start in the race-start
# lobby and race in lock step.
# Nothing they send reaches the machine's own interfaces. The namespaces are
# named with the tag the caller gives, and removed at the end.
#
# $1 the namespaces' name tag, $2 work folder, $3 game, $4 number of
# machines (2..9), $5 fault: none,
# drop-once (the last machine loses the first copy of tick 300: it must ask
# for a resend) or gap (the last machine loses every copy of tick 300 and
# its resend requests: the stream runs more than 500 ticks ahead of it), $6
# the log text each machine waits for before it ends, then one data root
# per machine. Machine n has the address 10.30.0.n; its log is node<n>.log.
# X_DISPLAY names scripts/private-x-display, which gives each its display.
# Exit codes above 80 name the step that failed.
tag="$1"; dir="$2"; game="$3"; count="$4"; fault="$5"; until_text="$6"; shift 6
short="i30$(($$ % 10000))"

cleanup() {
  for n in $(seq 1 "$count"); do ip netns del "$tag-n$n" 2>/dev/null; done
  ip netns del "$tag-br" 2>/dev/null
}
trap cleanup EXIT
trap 'exit 80' INT TERM

ip netns add "$tag-br" || exit 81
ip -n "$tag-br" link add br0 type bridge || exit 81
ip -n "$tag-br" link set br0 up
for n in $(seq 1 "$count"); do
  ip netns add "$tag-n$n" || exit 82
  ip link add "${short}a$n" netns "$tag-n$n" type veth peer name "${short}b$n" netns "$tag-br" || exit 82
  ip -n "$tag-n$n" addr add "10.30.0.$n/24" dev "${short}a$n"
  ip -n "$tag-n$n" link set lo up
  ip -n "$tag-n$n" link set "${short}a$n" up
  ip -n "$tag-n$n" route add default dev "${short}a$n"
  ip -n "$tag-br" link set "${short}b$n" master br0
  ip -n "$tag-br" link set "${short}b$n" up
done

# The faults, in the last machine's namespace: the command field "fclh" is
# the tick controls, "pclh" the resend request; 2C 01 is tick 300.
last="$tag-n$count"
case "$fault" in
  drop-once)
    ip netns exec "$last" nft -f - <<'NFT' || exit 83
table inet issue30 {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 7777 @th,96,32 0x66636c68 @th,144,16 0x2c01 quota until 150 bytes drop
  }
}
NFT
    ;;
  gap)
    ip netns exec "$last" nft -f - <<'NFT' || exit 83
table inet issue30 {
  chain input {
    type filter hook input priority 0; policy accept;
    udp dport 7777 @th,96,32 0x66636c68 @th,144,16 0x2c01 drop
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
# The second machine's player accelerates for four seconds once the race
# is on (its words must reach every machine alike).
if [ "$n" = 2 ]; then
  wait_for "the start is released" 1 60
  xdotool keydown t; sleep 4; xdotool keyup t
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
  ip netns exec "$tag-n$n" "$X_DISPLAY" -s "-screen 0 800x600x24" \
    sh "$dir/drive.sh" "$n" "$dir" "$game" "$root" "$count" "$until_text" &
  pids="$pids $!"
  sleep 2
done
status=0
for p in $pids; do
  wait "$p" || status=$?
done
exit "$status"
