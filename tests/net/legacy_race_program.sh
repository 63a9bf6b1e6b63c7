#!/bin/sh
# A legacy LAN race of real zantor processes, each in a network namespace of
# its own on one bridge (in a namespace of its own too), each on an X
# display of its own: they find each other by broadcast, agree on the start
# in the race-start lobby (Enter pressed with xdotool) and race in lock step.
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

# One machine: its game in the lobby with car design n - 1; Enter until the
# start is agreed here (the seed sent or received), once it has found every
# other machine; then it races until its log shows the end text, and waits
# for the others before it quits.
cat >"$dir/drive.sh" <<'DRIVE'
n="$1"; dir="$2"; game="$3"; root="$4"; count="$5"; until_text="$6"
log="$dir/node$n.log"
ZANTOR_START_MENU="lobby:$((n - 1))" "$game" --quindlet-root "$root" --no-crash-handler --net-mode legacy \
  --net-slot 3 --player1name "NODE$n" 2>"$log" &
pid=$!
t=0; window=""
until [ -n "$window" ]; do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1)
  kill -0 "$pid" 2>/dev/null || exit 84
  t=$((t + 1)); [ "$t" -gt 300 ] && { kill -KILL "$pid"; exit 85; }
  sleep 0.1
done
xdotool windowfocus --sync "$window" || { kill -KILL "$pid"; exit 86; }
t=0
until [ "$(grep -c 'NET-DISCOVERY\] discovered' "$log")" -ge $((count - 1)) ]; do
  kill -0 "$pid" 2>/dev/null || exit 87
  t=$((t + 1)); [ "$t" -gt 600 ] && { kill -KILL "$pid"; exit 88; }
  sleep 0.1
done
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
  t=0
  until grep -q 'the start is released' "$log"; do
    t=$((t + 1)); [ "$t" -gt 600 ] && break
    sleep 0.1
  done
  xdotool keydown t; sleep 4; xdotool keyup t
fi
t=0
until grep -qF "$until_text" "$log"; do
  kill -0 "$pid" 2>/dev/null || exit 91
  t=$((t + 1)); [ "$t" -gt 1200 ] && { kill -KILL "$pid"; exit 92; }
  sleep 0.1
done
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
  ip netns exec "$tag-n$n" xvfb-run -a -s "-screen 0 800x600x24" \
    sh "$dir/drive.sh" "$n" "$dir" "$game" "$root" "$count" "$until_text" &
  pids="$pids $!"
  sleep 2
done
status=0
for p in $pids; do
  wait "$p" || status=$?
done
exit "$status"
