#!/usr/bin/env bash
# A windowed host under its own Xvfb against a headless joiner on 127.0.0.1:
#   net_xvfb_test.sh GRELMONT GRELMONT_REPLAY RANDOM_SCRIPT ASSET_DIR
# Keys typed into the window reach the game as the hero side's (the title
# offers versus mode only, and the window says it plays the hero); both
# programs write the same confirmed script, which the runner plays to the
# joiner's final state; a stopped joiner shows "waiting for the other player"
# over the dimmed picture until it goes on; the joiner's end is shown in the
# window, not in a message box, as is a session that cannot start; the host's
# frames are heard. Every wait polls with a generous deadline.
set -euo pipefail
grelmont=$(realpath "$1")
replay=$(realpath "$2")
random_script=$(realpath "$3")
assets=$(realpath "$4")

here=$(dirname "$(realpath "$0")")
. "$here/display_server.sh"
require_tools Xvfb:xvfb xdotool:xdotool xwininfo:x11-utils xwd:x11-apps convert:imagemagick

export LSAN_OPTIONS="suppressions=$here/desktop_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$(mktemp -d)
host_pid= join_pid=
cleanup() {
  for pid in $host_pid $join_pid; do kill -9 "$pid" 2>/dev/null || true; done
  stop_display_server
  rm -rf "$work"
}
trap cleanup EXIT

describe_failure() {
  for f in host.err join.err join.out host2.err join2.err join3.err; do echo "--- $f"; cat "$work/$f" 2>/dev/null || true; done
}

running() { [ -e "/proc/$1" ] && ! grep -q "^[0-9]* (.*) Z" "/proc/$1/stat" 2>/dev/null; }
ended() { ! running "$1"; }

# Auto-repeat so late that no test key repeats.
start_display_server "$work" 1280x1024 -ardelay 100000

window_id() {
  xwininfo -root -tree | awk -v title="\"$1\":" '$2 == title && $0 !~ /has no name/ { print $1; exit }'
}
find_window() { window=$(window_id "$1") && [ -n "$window" ]; }
focus_window() { timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1; }
press() {
  wait_for 30 "the focus on the window" focus_window
  xdotool keydown "$1"
  sleep "${2:-0.2}"
  xdotool keyup "$1"
  sleep 0.2
}

# The window's picture, brought to the game's 640 x 480, as $work/picture.png.
picture_shot() {
  screenshot "$work/shot.png" "$window" && convert "$work/shot.png" -sample 640x480! "$work/picture.png"
}
# The brightest grey (0 to 1) of a part (WxH+X+Y) of the last picture.
brightest() { convert "$work/picture.png" -crop "$1" +repage -colorspace Gray -format '%[fx:maxima]' info:; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }'; }
# The picture is dimmed above and below the band of rows FIRST to END, and
# white text stands in the band.
dimmed_with_text() {
  local above below_band band
  above=$(brightest "640x$1+0+0") && below_band=$(brightest "640x$((480 - $2))+0+$2") && band=$(brightest "640x$(($2 - $1))+0+$1") &&
    below "$above" 0.45 && below "$below_band" 0.45 && below 0.9 "$band"
}

frames=900
# The joiner's keys start once the host has walked the title (Z and C move its cursor too).
"$random_script" 31 $frames versus | awk '$1 >= 200' >"$work/match.txt"
port=$((20000 + RANDOM % 20000))
set -m
# SDL's disk audio driver writes the host's mixed sound to a file.
(cd "$assets" && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" \
  exec "$grelmont" --window --host $port --record "$work/host.rec") 2>"$work/host.err" &
host_pid=$!
wait_for 30 "the host's window" find_window Grelmont
wait_for 30 "the host to listen" grep -q "waiting for a player" "$work/host.err"
(cd "$assets" && exec "$grelmont" --join 127.0.0.1:$port --headless --script "$work/match.txt" \
  --frames $frames --record "$work/join.rec" --dump-final "$work/join.final") \
  >"$work/join.out" 2>"$work/join.err" &
join_pid=$!
wait_for 30 "the session to start" grep -q "the session has started" "$work/host.err"

# The title offers versus mode only: the labels of the other two modes are
# darkened, versus stays white, and lines under the cursor say which side
# this window plays.
title_shown() {
  picture_shot && below "$(brightest 190x16+50+250)" 0.2 && below "$(brightest 190x16+250+250)" 0.2 &&
    below 0.9 "$(brightest 150x16+450+250)" && below 0.9 "$(brightest 640x50+0+340)"
}
wait_for 30 "the title of versus mode only" title_shown

# To versus mode, then the hero moves and fires.
press Right
press Right
press Up
press Left 1
press Up 1
press 3 0.5
# F12 saves a screenshot into the data folder, as in local play.
press F12 0.1
wait_for 30 "the screenshot" grep -q "screenshot saved to $XDG_DATA_HOME/grelmont/screenshots/" "$work/host.err"

# The joiner stops for a moment: the host stalls and says why over the
# dimmed picture, and shows the game again once the joiner goes on.
kill -STOP $join_pid
stall_shown() { picture_shot && dimmed_with_text 212 266; }
wait_for 10 "the stall's message" stall_shown
kill -CONT $join_pid
play_shown() { picture_shot && ! below "$(brightest 640x200+0+0)" 0.45; }
wait_for 10 "the game again after the stall" play_shown

wait_for 90 "the joiner to end" ended $join_pid
code=0
wait $join_pid || code=$?
join_pid=
[ $code -eq 0 ] || fail "the joiner ended with exit code $code"
wait_for 30 "the end's message" grep -q "the other side has played all its scripted frames" "$work/host.err"
# The end is told in the window, over the dimmed picture, until a key.
end_shown() { picture_shot && dimmed_with_text 192 280; }
wait_for 10 "the end's message in the window" end_shown
[ -z "$(window_id Message)" ] || fail "the end was shown in a message box"
close_with_return() {
  ended $host_pid && return 0
  focus_window && xdotool key Return
  poll 3 ended $host_pid
}
wait_for 30 "Return to close the window" close_with_return
code=0
wait $host_pid || code=$?
host_pid=
[ $code -eq 1 ] || fail "the host ended with exit code $code"

cmp -s "$work/host.rec" "$work/join.rec" || fail "the two scripts differ: $(diff "$work/host.rec" "$work/join.rec" | head)"
grep -q ' down UP$' "$work/host.rec" || fail "no Up of the window in the script"
grep -q ' down Z$' "$work/host.rec" || fail "no Z of the joiner in the script"
"$replay" "$work/host.rec" --frames $frames --trace "$work/trace.jsonl" --assets "$assets"
tail -n 1 "$work/trace.jsonl" | cmp -s - "$work/join.final" || fail "the script does not play to the joiner's end"
grep -q '"mode":2' "$work/join.final" || fail "the match did not reach versus mode"
! grep -q "F12\|0x7B" "$work/host.rec" || fail "F12 reached the script"
[ -n "$(tr -d '\000' <"$work/audio.raw" | head -c 1)" ] || fail "the host played no sound"
# An ending signal ends a windowed session as closing its window does: the
# other player is told at once, and no temporary file is left.
port=$((port + 1))
mkdir "$work/tmp"
(cd "$assets" && TMPDIR="$work/tmp" exec "$grelmont" --window --host $port) 2>"$work/host2.err" &
host_pid=$!
wait_for 30 "the second host to listen" grep -q "waiting for a player" "$work/host2.err"
(cd "$assets" && exec "$grelmont" --join 127.0.0.1:$port --headless --script "$work/match.txt" \
  --frames 100000) >"$work/join2.out" 2>"$work/join2.err" &
join_pid=$!
wait_for 30 "the second session to start" grep -q "the session has started" "$work/host2.err"
sleep 1
kill -TERM $host_pid
wait_for 10 "the host to end on SIGTERM" ended $host_pid
code=0
wait $host_pid || code=$?
host_pid=
[ $code -eq 1 ] || fail "the host ended with exit code $code on SIGTERM"
wait_for 10 "the joiner to hear the bye" ended $join_pid
grep -q "the other player left the game" "$work/join2.err" || fail "the joiner was not told: $(cat "$work/join2.err")"
# It records nothing, so it claims no recording.
grep -q "the match is over: start a new session" "$work/join2.err" ||
  fail "a joiner without --record was told of a recording: $(cat "$work/join2.err")"
join_pid=
! ls "$work/tmp" | grep -q grelmont-session || fail "the session left $(ls "$work/tmp")"
# A session that cannot start says why in its window, on black, until a key.
dead=$((port + 1))
(cd "$assets" && exec "$grelmont" --window --join 2WG5-4GKR-UGSK-A84M --server 127.0.0.1:$dead) 2>"$work/join3.err" &
join_pid=$!
wait_for 30 "the joiner's failure" grep -q "no answer from the meeting server at 127.0.0.1:$dead; check --server" "$work/join3.err"
wait_for 30 "the joiner's window" find_window Grelmont
failure_shown() { picture_shot && below "$(brightest 640x190+0+0)" 0.01 && below 0.9 "$(brightest 640x90+0+194)"; }
wait_for 10 "the failure in the window" failure_shown
[ -z "$(window_id Message)" ] || fail "the failure was shown in a message box"
host_pid=$join_pid join_pid=
wait_for 30 "Return to close the window" close_with_return
code=0
wait $host_pid || code=$?
host_pid=
[ $code -eq 1 ] || fail "the joiner that could not start ended with exit code $code"
echo PASS
