#!/usr/bin/env bash
# The desktop program under its own Xvfb, one case per run:
#   desktop_xvfb_test.sh CASE GRELMONT GRELMONT_REPLAY ASSET_DIR
# Every wait polls for what it needs with a generous deadline.
set -euo pipefail

case_name=$1
grelmont=$(realpath "$2")
replay=$(realpath "$3")
assets=$(realpath "$4")

here=$(dirname "$(realpath "$0")")
. "$here/display_server.sh"
require_tools Xvfb:xvfb xdotool:xdotool xwininfo:x11-utils xwd:x11-apps convert:imagemagick \
  compare:imagemagick

# In a sanitizer build, leaks of the system's D-Bus library are not ours.
export LSAN_OPTIONS="suppressions=$here/desktop_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Sound on SDL's silent driver unless a case asks for another.
export SDL_AUDIODRIVER=dummy

work=$(mktemp -d)
differing=
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  stop_display_server
  rm -rf "$work"
}
trap cleanup EXIT

# Added to every failure report by fail.
describe_failure() {
  [ -n "$differing" ] && echo "last picture: $differing pixels differ from the title"
  if [ -n "$game_pid" ]; then
    echo "program $(has_exited && echo ended || echo running); its stderr:"
    cat "$work/stderr" 2>/dev/null
  fi
  return 0
}

# start_game DIR ARGS...: runs grelmont in DIR, stderr to $work/stderr. Job
# control keeps SIGINT at its default for the program, as in a terminal.
set -m
start_game() {
  local dir=$1
  shift
  (cd "$dir" && exec "$grelmont" "$@") 2>"$work/stderr" &
  game_pid=$!
}

has_exited() { [ ! -e "/proc/$game_pid" ] || grep -q "^[0-9]* (.*) Z" "/proc/$game_pid/stat" 2>/dev/null; }

# expect_exit CODE: waits for the program to end and checks its exit code.
expect_exit() {
  wait_for 30 "the program to end" has_exited
  local code=0
  wait "$game_pid" || code=$?
  game_pid=
  [ "$code" -eq "$1" ] || fail "exit code $code, expected $1; stderr: $(cat "$work/stderr")"
}

# The id of the mapped window titled exactly $1 (xwininfo reads UTF-8 titles).
window_id() {
  xwininfo -root -tree | awk -v title="\"$1\":" '$2 == title && $0 !~ /has no name/ { print $1; exit }'
}
find_window() { window=$(window_id "$1") && [ -n "$window" ]; }

geometry_is() { xwininfo -id "$window" | grep -q "Width: $1\$" && xwininfo -id "$window" | grep -q "Height: $2\$"; }

# capture CROP: takes a screenshot of the window, cuts it to CROP (WxH+X+Y),
# shrinks it to 640 x 480 and counts the pixels that differ from the
# runner's title picture into $differing. Fails when no screenshot was taken.
capture() {
  screenshot "$work/shot.png" "$window" || return 1
  convert "$work/shot.png" -crop "$1" +repage -sample 640x480! "$work/picture.png" || return 1
  differing=$(compare -metric AE "$work/picture.png" "$work/title.png" null: 2>&1) || true
  [[ "$differing" =~ ^[0-9]+$ ]]
}

picture_matches() { capture "$1" && [ "$differing" = 0 ]; }

picture_differs() { capture 640x480+0+0 && [ "$differing" != 0 ]; }

# The band is pure black in the last screenshot.
band_is_black() {
  [ "$(convert "$work/shot.png" -crop "$1" +repage -format '%[fx:maxima]' info:)" = 0 ] ||
    fail "the band $1 around the picture is not black"
}

title_picture() {
  : >"$work/empty.txt"
  "$replay" "$work/empty.txt" --frames 2 --png "$work/ref" --at 1 --assets "$assets" >/dev/null
  cp "$work/ref/frame-000001.png" "$work/title.png"
}

# A window can be listed before it is mapped, and focusing it then waits for
# ever: each try is bounded, and tried again until the focus is taken.
focus_window() { timeout 5 xdotool windowfocus --sync "$window" >/dev/null 2>&1; }
focus_game() { wait_for 30 "the focus on the window" focus_window; }

# Presses Return in the focused window, then gives the program 5 seconds to end.
return_ends_program() {
  focus_window && xdotool key Return || return 1
  local deadline=$((SECONDS + 5))
  until has_exited; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# The title screen in a window, then each way out ends with exit code 1.
case_title_and_quit() {
  title_picture
  for way in Escape Pause SIGINT SIGTERM SIGHUP SIGQUIT; do
    start_game "$assets" --window --dump-final "$work/final-$way.json"
    wait_for 30 "the window Grelmont" find_window Grelmont
    wait_for 30 "the title picture" picture_matches 640x480+0+0
    case $way in
      SIG*) kill -s "${way#SIG}" "$game_pid" ;;
      *) focus_game && xdotool key "$way" ;;
    esac
    expect_exit 1
    [ ! -s "$work/stderr" ] || fail "$way: unexpected stderr: $(cat "$work/stderr")"
    [ "$(field state "$work/final-$way.json")" = 0 ] || fail "$way: no final state of the title screen"
  done
}

# Full screen by default, the picture doubled and centred on black; Alt+Enter
# to a window and back; a resized window keeps a whole factor.
case_fullscreen() {
  title_picture
  start_game "$assets"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "a full-screen window" geometry_is 1280 1024
  wait_for 30 "the doubled title picture" picture_matches 1280x960+0+32
  band_is_black 1280x32+0+0
  band_is_black 1280x32+0+992

  focus_game && xdotool key alt+Return
  wait_for 30 "a 640 x 480 window" geometry_is 640 480
  wait_for 30 "the title picture in the window" picture_matches 640x480+0+0

  xdotool windowmove "$window" 0 0 windowsize "$window" 1000 700
  wait_for 30 "the resized window" geometry_is 1000 700
  wait_for 30 "the picture centred in the resized window" picture_matches 640x480+180+110
  band_is_black 180x700+0+0
  band_is_black 1000x110+0+590

  focus_game && xdotool key alt+Return
  wait_for 30 "full screen again" geometry_is 1280 1024
  wait_for 30 "the doubled title picture again" picture_matches 1280x960+0+32
  focus_game && xdotool key Escape
  expect_exit 1
}

# check_missing_file PRESENT MISSING WAY: the message box names the missing
# file once the game's window is gone; Return closing it, or an ending signal
# while it is up, ends the program with exit code 1.
check_missing_file() {
  local dir="$work/only-$1"
  mkdir -p "$dir"
  cp "$assets/$1" "$dir/"
  start_game "$dir" --window
  wait_for 30 "the message box" find_window Message
  [ -z "$(window_id Grelmont)" ] || fail "the game's window is still open under the message box"
  case $3 in
    SIG*) kill -s "${3#SIG}" "$game_pid" ;;
    *) wait_for 60 "Return to close the message box" return_ends_program ;;
  esac
  expect_exit 1
  wait_for 30 "the message box to close" eval '[ -z "$(window_id Message)" ]'
  [ "$(cat "$work/stderr")" = "$2 ファイルが見つかりません" ] ||
    fail "stderr: '$(cat "$work/stderr")', expected the message naming $2"
}

case_missing_file() {
  check_missing_file cell111.bmp GM2.bmp Return
  check_missing_file GM2.bmp cell111.bmp Return
  check_missing_file GM2.bmp cell111.bmp SIGTERM
  check_missing_file cell111.bmp GM2.bmp SIGINT
}

field() { grep -o "\"$1\":-\?[0-9]*" "$2" | head -n 1 | cut -d: -f2; }

# hold KEY...: holds the keys for a moment. The pauses only spread the events
# over frames; the comparison below holds whichever frames they land on.
hold() {
  xdotool keydown "$@"
  sleep 0.4
  xdotool keyup "$@"
}

# A session played with synthetic keys and recorded; the runner plays the
# script back headless to the same final state.
case_record_replay() {
  title_picture
  start_game "$assets" --window --record "$work/session.txt" --dump-final "$work/final.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game
  xdotool keydown Right
  wait_for 30 "the cursor to move" picture_differs
  xdotool keyup Right keydown Left
  wait_for 30 "the cursor to come back" picture_matches 640x480+0+0
  xdotool keyup Left keydown Up
  wait_for 30 "the play screen" picture_differs
  xdotool keyup Up
  hold Right Up
  hold 3
  hold Left Shift
  hold 3 Up
  hold Return
  hold Right Up
  xdotool key Escape
  expect_exit 1

  grep -q '^[0-9]* down UP$' "$work/session.txt" || fail "no Up in the script"
  tail -n 1 "$work/session.txt" | grep -q ' down ESCAPE$' || fail "the script does not end with Escape"
  [ "$(field state "$work/final.json")" = 2 ] || fail "the session did not reach play"
  [ "$(field mode "$work/final.json")" = 0 ] || fail "the session is not in normal mode"

  "$replay" "$work/session.txt" --frames 100000000 --trace "$work/trace.jsonl" --assets "$assets"
  tail -n 1 "$work/trace.jsonl" >"$work/replayed.json"
  cmp -s "$work/replayed.json" "$work/final.json" ||
    fail "replayed final state differs: $(diff <(tr , '\n' <"$work/final.json") \
      <(tr , '\n' <"$work/replayed.json") | head -n 20)"
}

audio_has_sound() { [ -s "$work/audio.raw" ] && [ -n "$(tr -d '\000' <"$work/audio.raw" | head -c 1)" ]; }
audio_bytes() { stat -c %s "$work/audio.raw" 2>/dev/null || echo 0; }
audio_reaches() { [ "$(audio_bytes)" -ge "$1" ]; }

# start_with_sound ARGS...: the program in a window on SDL's disk audio driver,
# which writes the mixed sound to $work/audio.raw as it plays.
start_with_sound() {
  rm -f "$work/audio.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw" start_game "$assets" --window "$@"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the audio file" audio_reaches 1
  focus_game
}

quit_quietly() {
  focus_game && xdotool key Escape
  expect_exit 1
  [ ! -s "$work/stderr" ] || fail "unexpected stderr: $(cat "$work/stderr")"
}

# The sound while playing, silence under --mute until M switches it on, and a
# missing audio device said once on stderr.
case_sound() {
  start_with_sound
  hold Right
  wait_for 30 "the cursor's sound" audio_has_sound
  quit_quietly

  start_with_sound --mute
  hold Right
  hold Up
  # At least two seconds of the game marching and firing, all of it silence.
  local heard_from=$(($(audio_bytes) + 2 * 44100 * 2))
  hold Up
  wait_for 30 "two seconds of muted play" audio_reaches "$heard_from"
  ! audio_has_sound || fail "sound was written while muted"
  focus_game && xdotool key m
  hold Up
  wait_for 30 "the sound after M" audio_has_sound
  quit_quietly

  SDL_AUDIODRIVER=no-such-driver start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  hold Right
  focus_game && xdotool key Escape
  expect_exit 1
  [ "$(wc -l <"$work/stderr")" = 1 ] && grep -q '^grelmont: no sound (.*); playing silently$' "$work/stderr" ||
    fail "stderr without an audio device: '$(cat "$work/stderr")'"
}

# A session killed with SIGKILL: the script holds whole lines up to the kill
# and the runner replays it; the frame log holds whole lines, the last at
# most a second before the kill.
case_survive_kill() {
  start_game "$assets" --window --record "$work/session.txt" --frame-log "$work/frames.txt"
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  xdotool keydown Up
  wait_for 30 "the key in the script" grep -q ' down UP$' "$work/session.txt"
  xdotool keyup Up
  hold Right 3
  wait_for 30 "a second of frames in the log" eval '[ "$(wc -l <"$work/frames.txt")" -gt 40 ]'
  local killed_at
  killed_at=$(cut -d' ' -f1 /proc/uptime)
  kill -9 "$game_pid"
  wait "$game_pid" || true
  game_pid=
  [ "$(tail -c 1 "$work/session.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the script ends inside a line"
  grep -q ' up UP$' "$work/session.txt" || fail "the released key is not in the script"
  "$replay" "$work/session.txt" --frames 100000 --assets "$assets" || fail "the runner refuses the script"
  [ "$(tail -c 1 "$work/frames.txt" | od -An -c | tr -d ' ')" = '\n' ] || fail "the frame log ends inside a line"
  awk 'NR > 1 && NF != 4 { exit 1 }' "$work/frames.txt" || fail "the frame log has a cut line"
  local last_us
  last_us=$(tail -n 1 "$work/frames.txt" | cut -d' ' -f4)
  awk -v kill="$killed_at" -v last="$last_us" 'BEGIN { exit !(kill * 1000000 - last <= 1050000) }' ||
    fail "the frame log ends at $last_us us, more than a second before the kill at $killed_at s"
}

# Outputs fail loudly: a file that cannot be made, or one file for two
# outputs, stops the program before its window with exit code 1; a write that
# fails is reported.
case_outputs() {
  local code=0
  "$grelmont" --window --record /nonexistent/s.txt 2>"$work/stderr" || code=$?
  [ "$code" -eq 1 ] || fail "unwritable --record: exit code $code"
  grep -q "cannot write the script '/nonexistent/s.txt'" "$work/stderr" || fail "stderr: $(cat "$work/stderr")"
  code=0
  (cd "$work" && "$grelmont" --window --record out.txt --frame-log ./out.txt) 2>"$work/stderr" || code=$?
  [ "$code" -eq 1 ] || fail "one file twice: exit code $code"
  grep -q "are the same file" "$work/stderr" || fail "stderr: $(cat "$work/stderr")"
  [ -z "$(window_id Grelmont)" ] || fail "a window opened"
  start_game "$assets" --window --frame-log /dev/full
  wait_for 30 "the window Grelmont" find_window Grelmont
  kill -TERM "$game_pid"
  expect_exit 1
  [ "$(cat "$work/stderr")" = "grelmont: writing the frame log '/dev/full' failed: No space left on device" ] ||
    fail "a full disk: stderr '$(cat "$work/stderr")'"
}

# An unknown option gives the usage on stderr and exit code 2, before any window.
case_usage() {
  local code=0
  "$grelmont" --no-such-option 2>"$work/stderr" || code=$?
  [ "$code" -eq 2 ] || fail "exit code $code for an unknown option"
  grep -q '^Usage: grelmont' "$work/stderr" || fail "no usage on stderr"
  "$grelmont" --help | grep -q -- '--record FILE' || fail "--help shows no options"
}

# A 1280 x 1024 screen; auto-repeat so late that no test key repeats.
start_display_server "$work" 1280x1024 -ardelay 100000
"case_$case_name"
echo "PASS: $case_name"
