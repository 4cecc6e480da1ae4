#!/usr/bin/env bash
# The desktop program under its own Xvfb, one case per run:
#   desktop_xvfb_test.sh CASE GRELMONT GRELMONT_REPLAY ASSET_DIR GRELMONT_VIRTUAL_PADS
# Every wait polls for what it needs with a generous deadline.
set -euo pipefail

case_name=$1
grelmont=$(realpath "$2")
replay=$(realpath "$3")
assets=$(realpath "$4")
virtual_pads=$(realpath "$5")

here=$(dirname "$(realpath "$0")")
. "$here/display_server.sh"
require_tools Xvfb:xvfb xdotool:xdotool xwininfo:x11-utils xwd:x11-apps xlogo:x11-apps convert:imagemagick \
  compare:imagemagick

# In a sanitizer build, leaks of the system's D-Bus library are not ours.
export LSAN_OPTIONS="suppressions=$here/desktop_lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

# Sound on SDL's silent driver unless a case asks for another.
export SDL_AUDIODRIVER=dummy

work=$(mktemp -d)
differing=
game_pid=
hall_pid=
cleanup() {
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  [ -n "$hall_pid" ] && kill "$hall_pid" 2>/dev/null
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

# The band along the bottom edge where the program shows its own line over
# the title screen (the key of the menu), which no picture of the game has.
line_band="rectangle 0,456 639,475"

# capture CROP [REFERENCE]: takes a screenshot of the window, cuts it to
# CROP (WxH+X+Y), shrinks it to 640 x 480 and counts the pixels that differ
# from the reference picture (the runner's title picture unless named) into
# $differing, outside the band of the program's own line. Fails when no
# screenshot was taken.
capture() {
  screenshot "$work/shot.png" "$window" || return 1
  convert "$work/shot.png" -crop "$1" +repage -sample 640x480! "$work/picture.png" || return 1
  convert "$work/picture.png" -fill black -draw "$line_band" "$work/picture-banded.png" || return 1
  convert "${2:-$work/title.png}" -fill black -draw "$line_band" "$work/reference-banded.png" || return 1
  differing=$(compare -metric AE "$work/picture-banded.png" "$work/reference-banded.png" null: 2>&1) || true
  [[ "$differing" =~ ^[0-9]+$ ]]
}

picture_matches() { capture "$1" "${2:-}" && [ "$differing" = 0 ]; }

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

# mode_picture N: the title screen with the cursor on mode N, as $work/mode-N.png.
mode_picture() {
  local frame
  : >"$work/modes.txt"
  for ((frame = 1; frame <= $1; frame++)); do
    printf '%d down RIGHT\n%d up RIGHT\n' "$frame" $((frame + 1)) >>"$work/modes.txt"
  done
  "$replay" "$work/modes.txt" --frames $(($1 + 2)) --png "$work/ref" --at $(($1 + 1)) \
    --assets "$assets" >/dev/null
  cp "$work/ref/frame-$(printf %06d $(($1 + 1))).png" "$work/mode-$1.png"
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

# A window never larger than the screen: --scale 16 on a 1280 x 1024 screen
# gives the largest whole factor that fits, 2.
case_window_fits() {
  start_game "$assets" --window --scale 16
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "a 1280 x 960 window" geometry_is 1280 960
  focus_game && xdotool key Escape
  expect_exit 1
}

# F12 saves the game's picture as a PNG in the data folder's screenshots
# folder, and says where; the game does not see the key.
case_screenshot() {
  title_picture
  start_game "$assets" --window --record "$work/session.txt"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key F12
  local folder="$XDG_DATA_HOME/grelmont/screenshots"
  shot_saved() { ls "$folder"/grelmont-*.png >/dev/null 2>&1 && grep -q "screenshot saved to" "$work/stderr"; }
  wait_for 30 "the screenshot" shot_saved
  local shot
  shot=$(ls "$folder"/grelmont-*.png | head -n 1)
  [ "$(compare -metric AE "$shot" "$work/title.png" null: 2>&1)" = 0 ] || fail "the screenshot is not the title picture"
  focus_game && xdotool key Escape
  expect_exit 1
  ! grep -qv '^#\|ESCAPE\|high_score' "$work/session.txt" || fail "F12 reached the recording: $(cat "$work/session.txt")"
}

# The clip key (F11) writes the last seconds (the [clips] setting) as a video
# in the data folder's clips folder while the game goes on without a late
# frame; stderr and the screen say where. Each clip ends with the picture on
# the screen at the key, the replayed session's frame then (once paused, once
# in play).
case_clip() {
  mkdir -p "$XDG_CONFIG_HOME/grelmont"
  printf '[display]\nfullscreen = false\n[clips]\nseconds = 2\n' >"$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  start_game "$assets" --window --record "$work/session.txt" --frame-log "$work/frames.txt"
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  hold Up
  hold Right 3
  sleep 2.5 # more than the clip's 2 s of play
  xdotool key p
  sleep 0.3
  xdotool key F11
  local folder="$XDG_DATA_HOME/grelmont/clips"
  wait_for 30 "the clip's start on stderr" grep -q "saving the last 2 s (frames .*) as a clip to $folder/grelmont-" "$work/stderr"
  wait_for 10 "the overlay" overlay_shown
  wait_for 60 "the clip while paused" grep -q "clip saved to" "$work/stderr"
  xdotool key p
  sleep 0.3
  local before
  before=$(wc -l <"$work/frames.txt")
  xdotool key F11
  hold Left Up
  hold Right
  wait_for 60 "the clip while playing" eval '[ "$(grep -c "clip saved to" "$work/stderr")" = 2 ]'
  hold Left
  wait_for 30 "the frame log after the clip" eval '[ "$(wc -l <"$work/frames.txt")" -gt $((before + 60)) ]'
  local gap
  gap=$(awk -v from="$before" 'NR > from + 1 && $2 - last > gap { gap = $2 - last } { last = $2 } END { print gap + 0 }' "$work/frames.txt")
  ((gap <= 45)) || fail "a frame came ${gap} ms after the one before it while the clip was made"
  # A clip asked for just before the end is finished after it.
  focus_game && xdotool key F11 key Escape
  expect_exit 1
  local clips
  mapfile -t clips < <(sed -n 's/^grelmont: saving the last .* as a clip to //p' "$work/stderr")
  [ ${#clips[@]} = 3 ] || fail "clips started: ${clips[*]}"
  wait_for 60 "the clip after the end" eval '[ -f "${clips[2]}" ] && ! ls "$folder"/*.part 2>/dev/null'
  [ "$(ls "$folder"/grelmont-*.mp4 | wc -l)" = 3 ] || fail "clips: $(ls "$folder")"
  ! ls -A "$folder" | grep -qv '^grelmont-.*[.]mp4$' || fail "files left beside the clips: $(ls -A "$folder")"
  local count
  for clip in "${clips[@]}"; do
    count=$(ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "$clip")
    [ "$count" = 67 ] || fail "$clip holds $count frames, not 2 s"
  done
  echo "longest frame period while a clip was made: $gap ms"
  local ends
  mapfile -t ends < <(sed -n 's/.*(frames [0-9]* to \([0-9]*\)).*/\1/p' "$work/stderr")
  clip_ends_at "${clips[0]}" "${ends[0]}"
  clip_ends_at "${clips[1]}" "${ends[1]}"
}

# clip_ends_at CLIP F: the clip's last picture is the replayed session's
# frame F: nearer to it than to frame F - 1 where the two differ.
clip_ends_at() {
  local last=$2
  rm -rf "$work/ref"
  "$replay" "$work/session.txt" --frames $((last + 1)) --png "$work/ref" --at $((last - 1)),"$last" \
    --assets "$assets" >/dev/null
  ffmpeg -v error -y -i "$1" -vf "select=eq(n\,66)" -frames:v 1 -pix_fmt rgb24 "$work/end.png"
  local at=$work/ref/frame-$(printf %06d "$last").png
  local before=$work/ref/frame-$(printf %06d $((last - 1))).png
  convert "$at" -sample 1280x960 "$work/at.png"
  convert "$before" -sample 1280x960 "$work/before.png"
  local here there
  here=$(compare -metric PSNR "$work/end.png" "$work/at.png" null: 2>&1 || true)
  there=$(compare -metric PSNR "$work/end.png" "$work/before.png" null: 2>&1 || true)
  echo "$(basename "$1") ends at frame $last: $here dB against it, $there dB against the frame before"
  awk -v a="$here" -v b="$there" 'BEGIN { exit !(a == "inf" || (a >= 40 && (b == "inf" || a >= b))) }' &&
    { [ "$(compare -metric AE "$at" "$before" null: 2>&1 || true)" = 0 ] || [ "$here" != "$there" ]; } ||
    fail "$1 does not end with frame $last: $here dB against it, $there dB against the one before"
}

# The overlay (white text on dark) shows over the picture's top left.
overlay_shown() {
  screenshot "$work/shot.png" "$window" &&
    [ "$(convert "$work/shot.png" -crop 200x16+0+0 +repage -format '%[fx:maxima]' info:)" = 1 ]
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

# check_missing_file DIR MESSAGE_FILE WAY ENGLISH: started in DIR, the message
# box names MESSAGE_FILE once the game's window is gone; Return closing it, or
# an ending signal while it is up, ends the program with exit code 1. The
# game's message ends stderr, after the English line ENGLISH (a grep pattern)
# and the list of the folders searched.
check_missing_file() {
  start_game "$1" --window
  wait_for 30 "the message box" find_window Message
  [ -z "$(window_id Grelmont)" ] || fail "the game's window is still open under the message box"
  case $3 in
    SIG*) kill -s "${3#SIG}" "$game_pid" ;;
    *) wait_for 60 "Return to close the message box" return_ends_program ;;
  esac
  expect_exit 1
  wait_for 30 "the message box to close" eval '[ -z "$(window_id Message)" ]'
  [ "$(tail -n 1 "$work/stderr")" = "$2 ファイルが見つかりません" ] ||
    fail "stderr: '$(cat "$work/stderr")', expected the message naming $2"
  grep -q "$4" "$work/stderr" || fail "stderr: '$(cat "$work/stderr")', expected '$4'"
  grep -q "^  $1 (working directory): " "$work/stderr" || fail "the working directory is not listed"
  grep -q " (installed data): " "$work/stderr" || fail "the installed data folder is not listed"
}

case_missing_file() {
  for present in cell111.bmp GM2.bmp; do
    mkdir -p "$work/only-$present"
    cp "$assets/$present" "$work/only-$present/"
  done
  local together="cannot find GM2.bmp and cell111.bmp together"
  check_missing_file "$work/only-cell111.bmp" GM2.bmp Return "$together"
  grep -q "only-cell111.bmp (working directory): no GM2.bmp$" "$work/stderr" ||
    fail "the working directory's missing picture is not named"
  check_missing_file "$work/only-GM2.bmp" cell111.bmp Return "$together"
  check_missing_file "$work/only-GM2.bmp" cell111.bmp SIGTERM "$together"
  check_missing_file "$work/only-cell111.bmp" GM2.bmp SIGINT "$together"

  # A sheet that is no bitmap is refused, and the reason is given.
  mkdir -p "$work/refused"
  cp "$assets/cell111.bmp" "$work/refused/"
  echo "not a picture" >"$work/refused/GM2.bmp"
  check_missing_file "$work/refused" "$work/refused/GM2.bmp" Return \
    "cannot load $work/refused/GM2.bmp: the file ends inside its headers"
  # A sheet cut short past its colour table: the check's own reason, not
  # whatever a library said last.
  mkdir -p "$work/cut"
  cp "$assets/cell111.bmp" "$work/cut/"
  head -c 5000 "$assets/GM2.bmp" >"$work/cut/GM2.bmp"
  check_missing_file "$work/cut" "$work/cut/GM2.bmp" Return \
    "^grelmont: cannot load $work/cut/GM2.bmp: the file ends inside its pixel data$"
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

  # Without an audio device the game plays silently.
  SDL_AUDIODRIVER=no-such-driver start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  hold Right
  focus_game && xdotool key Escape
  expect_exit 1
  # Said once; the count leaves out what Xlib may print about the window
  # after it is gone, which is no part of the sound's behaviour.
  [ "$(grep -c '^grelmont: ' "$work/stderr")" = 1 ] &&
    grep -q '^grelmont: no sound (.*); playing silently$' "$work/stderr" ||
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
  start_game "$assets" --window --dump-final /dev/full
  wait_for 30 "the window Grelmont" find_window Grelmont
  kill -TERM "$game_pid"
  expect_exit 1
  grep -q "writing the final state '/dev/full' failed" "$work/stderr" ||
    fail "a full disk for the final state: stderr '$(cat "$work/stderr")'"
}

# An unknown option gives the usage on stderr and exit code 2, before any window.
case_usage() {
  local code=0
  "$grelmont" --no-such-option 2>"$work/stderr" || code=$?
  [ "$code" -eq 2 ] || fail "exit code $code for an unknown option"
  grep -q '^Usage: grelmont' "$work/stderr" || fail "no usage on stderr"
  # Into a file first: grep -q stops reading at the match, and a text longer
  # than one write would end the program on a broken pipe.
  "$grelmont" --help >"$work/help.txt" || fail "--help: exit code $?"
  grep -q -- '--record FILE' "$work/help.txt" || fail "--help shows no options"
}

# replay_matches SCRIPT FINAL: the runner plays the recorded script to the
# final state the program wrote.
replay_matches() {
  "$replay" "$1" --frames 100000000 --trace "$work/trace.jsonl" --assets "$assets"
  tail -n 1 "$work/trace.jsonl" >"$work/replayed.json"
  cmp -s "$work/replayed.json" "$2" ||
    fail "replayed final state differs: $(diff <(tr , '\n' <"$2") <(tr , '\n' <"$work/replayed.json") |
      head -n 20)"
}

# tap KEY: pressed and released 1 ms later, between two frames.
tap() {
  xdotool keydown "$1" sleep 0.001 keyup "$1"
  sleep 0.2
}

# Without a display the program says so and ends with exit code 1; SDL's
# own message reaches stderr readable.
case_no_display() {
  check_no_display() {
    local code=0
    (cd "$assets" && timeout 20 env "$@" "$grelmont" --window) 2>"$work/stderr" || code=$?
    [ "$code" -eq 1 ] || fail "$*: exit code $code, expected 1"
    iconv -f UTF-8 -t UTF-8 "$work/stderr" >/dev/null || fail "$*: stderr is not UTF-8: $(cat "$work/stderr")"
  }
  # Nothing but the program's own words, whatever the drivers tried on the
  # way would say (Wayland's library of a missing XDG_RUNTIME_DIR); an empty
  # SDL_VIDEODRIVER asks for no driver.
  local settings
  for settings in "-u XDG_RUNTIME_DIR" "XDG_RUNTIME_DIR=$work" "SDL_VIDEODRIVER="; do
    # shellcheck disable=SC2086
    check_no_display -u DISPLAY -u WAYLAND_DISPLAY $settings
    [ "$(cat "$work/stderr")" = "grelmont: no display: neither DISPLAY nor WAYLAND_DISPLAY is set" ] ||
      fail "no DISPLAY ($settings): stderr '$(cat "$work/stderr")'"
  done
  # A display number no server listens on.
  check_no_display -u WAYLAND_DISPLAY DISPLAY=:"$((${DISPLAY#:} + 50))"
  grep -q "^grelmont: no display: cannot connect to the display server (DISPLAY=:" "$work/stderr" ||
    fail "dead server: stderr '$(cat "$work/stderr")'"
  check_no_display SDL_VIDEODRIVER=nonesuch
  grep -q "^grelmont: no video driver: .*nonesuch" "$work/stderr" ||
    fail "no video driver: stderr '$(cat "$work/stderr")'"
  # A server that starts only after the program: the program waits for it,
  # shows its window there and writes nothing on the way.
  local late=$((${DISPLAY#:} + 51))
  (cd "$assets" && exec env -u WAYLAND_DISPLAY DISPLAY=":$late" "$grelmont" --window) 2>"$work/stderr" &
  game_pid=$!
  # Not a wait for anything: the server comes up within the two seconds the
  # program keeps trying, after its first try (on a slow machine perhaps
  # before it, which passes too).
  sleep 0.5
  Xvfb ":$late" -screen 0 1280x1024x24 -nolisten tcp >"$work/late_server.log" 2>&1 &
  local late_server=$!
  window_on_late_server() { DISPLAY=":$late" xwininfo -root -tree 2>/dev/null | grep -q '"Grelmont": ('; }
  wait_for 30 "the window on a server started after the program" window_on_late_server
  kill -TERM "$game_pid"
  expect_exit 1
  kill "$late_server"
  [ ! -s "$work/stderr" ] || fail "server started late: stderr '$(cat "$work/stderr")'"
}

# dimmed_and_paused: the last screenshot is the picture dimmed around the
# menu's frame, with the menu's heading "PAUSED" bright at its top (the
# window is 640 x 480).
dimmed_and_paused() {
  [ "$(convert "$work/shot.png" -crop 40x480+0+0 +repage -format '%[fx:maxima<0.4]' info:)" = 1 ] &&
    [ "$(convert "$work/shot.png" -crop 200x32+220+20 +repage -format '%[fx:maxima]' info:)" = 1 ]
}

# The program's own line over the title screen: the band differs from the
# runner's title picture there.
title_line_shown() {
  capture 640x480+0+0 || return 1
  [ "$(compare -metric AE <(convert "$work/picture.png" -crop 640x20+0+456 +repage png:-) \
    <(convert "$work/title.png" -crop 640x20+0+456 +repage png:-) null: 2>&1)" != 0 ]
}

# A UDP port of the loopback that nothing holds now.
free_udp_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Online: Host on a port typed into the menu ends the game as Escape does
# (its recording ends with Escape) and the program waits for a player there.
case_menu_host() {
  title_picture
  local port
  port=$(free_udp_port)
  start_game "$assets" --window --record "$work/session.txt"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key p
  wait_for 30 "the menu" shows_pause
  xdotool key Down Down Return Down Down BackSpace BackSpace BackSpace BackSpace
  xdotool type "$port"
  xdotool key Down Return
  wait_for 30 "the host waiting on port $port" grep -q "waiting for a player on UDP port $port" "$work/stderr"
  tail -n 1 "$work/session.txt" | grep -q ' down ESCAPE$' || fail "the game's script does not end with Escape"
  kill -TERM "$game_pid"
  wait_for 30 "the waiting host to end" has_exited
  game_pid=
}

# Online through a meeting server on loopback, all from the menu: the
# server typed into its field (written into the settings), Host shows a
# room code (the window's program writes it on stdout too); Cancel frees the
# room, so that a joiner with that code hears there is none, and the menu is
# back. A second Host, and a headless program joins with the new code; when
# it has played its frames, the menu is back (with the message). Hosting
# once the server is gone ends in the menu again, and Escape quits.
case_menu_room() {
  [ -n "${GRELMONT_SERVER:-}" ] || fail "GRELMONT_SERVER names no meeting server"
  title_picture
  local file="$XDG_CONFIG_HOME/grelmont/grelmont.ini" port code first
  port=$(free_udp_port)
  "$GRELMONT_SERVER" --listen "127.0.0.1:$port" >"$work/server.out" 2>"$work/server.log" &
  hall_pid=$!
  wait_for 10 "the meeting server" grep -q "answering on" "$work/server.log"
  (cd "$assets" && exec "$grelmont" --window) >"$work/stdout" 2>"$work/stderr" &
  game_pid=$!
  wait_for 30 "the window Grelmont" find_window Grelmont
  local comments
  comments=$(grep -c '^#' "$file")
  focus_game && xdotool key p
  wait_for 30 "the menu" shows_pause
  xdotool key Down Down Return
  xdotool type "127.0.0.1:$port"
  xdotool key Down
  wait_for 30 "the server in the settings" grep -qx "server = 127.0.0.1:$port" "$file"
  [ "$(grep -c '^#' "$file")" = "$comments" ] || fail "comments lost: $(cat "$file")"
  xdotool key Down Down Return
  wait_for 30 "a room code on stdout" grep -q "^room code: " "$work/stdout"
  first=$(sed -n 's/^room code: //p' "$work/stdout" | head -n 1)
  wait_for 30 "the host's window" find_window Grelmont
  focus_game && xdotool key Return
  wait_for 30 "the cancel" grep -q "cancelled; the room is freed" "$work/stderr"
  : >"$work/empty.txt"
  local code=0
  # The code as read aloud, its groups apart by spaces.
  (cd "$assets" && timeout 60 "$grelmont" --join "${first//-/ }" --server "127.0.0.1:$port" --headless \
     --script "$work/empty.txt" --frames 50 --frame-ms 10) >"$work/joiner.out" 2>"$work/joiner.err" || code=$?
  [ "$code" = 1 ] && grep -q "knows no room with this code" "$work/joiner.err" ||
    fail "a joiner of the cancelled room: exit $code, $(cat "$work/joiner.err")"
  wait_for 30 "the program back with its window" find_window Grelmont
  focus_game && xdotool key Return
  wait_for 30 "a second room code" eval '[ "$(grep -c "^room code: " "$work/stdout")" = 2 ]'
  code=$(sed -n 's/^room code: //p' "$work/stdout" | tail -n 1)
  [ "$code" != "$first" ] || fail "the second room has the first one's code"
  local joined=0
  (cd "$assets" && timeout 120 "$grelmont" --join "$code" --server "127.0.0.1:$port" --headless \
     --script "$work/empty.txt" --frames 200 --frame-ms 10) >"$work/joiner.out" 2>"$work/joiner.err" || joined=$?
  [ "$joined" = 0 ] || fail "the joiner: exit $joined, $(cat "$work/joiner.err")"
  grep -q "^session: 200 frames" "$work/joiner.out" || fail "the joiner's figures: $(cat "$work/joiner.out")"
  wait_for 30 "the host told the other side ended" grep -q "the other side has played all its scripted frames" \
    "$work/stderr"
  wait_for 30 "the program back in the menu" find_window Grelmont
  wait_for 30 "the menu" shows_pause
  # The message accepted, Host again with the server gone: its message, and
  # the menu back once more.
  kill "$hall_pid"
  wait "$hall_pid" 2>/dev/null || true
  hall_pid=
  focus_game && xdotool key Return Return
  wait_for 30 "no answer from the server" grep -q "no answer from the meeting server at 127.0.0.1:$port" "$work/stderr"
  wait_for 30 "the program back in the menu" find_window Grelmont
  wait_for 30 "the menu" shows_pause
  # A code typed as read aloud, its groups apart by Space, and Join: no
  # answer either. Back on the page the code is in its field and the cursor
  # on Join, so Return (the message) and Return again join once more.
  local spaced dashed
  spaced=$(printf '%s' "${first//-/ }" | tr 'A-Z' 'a-z')
  dashed=${spaced// /-}
  focus_game && xdotool key Return Up Up
  xdotool type "$spaced"
  xdotool key Down Down Down Return
  wait_for 60 "the join's no answer" eval \
    '[ "$(grep -c "no answer from the meeting server at 127.0.0.1:$port" "$work/stderr")" = 2 ]'
  wait_for 30 "the program back in the menu" find_window Grelmont
  wait_for 30 "the menu" shows_pause
  focus_game && xdotool key Return Return
  wait_for 30 "Join again with the code kept" grep -qa -- "--join=$dashed" "/proc/$game_pid/cmdline"
  wait_for 60 "the second join's no answer" eval \
    '[ "$(grep -c "no answer from the meeting server at 127.0.0.1:$port" "$work/stderr")" = 3 ]'
  wait_for 30 "the program back in the menu" find_window Grelmont
  wait_for 30 "the menu" shows_pause
  focus_game && xdotool key Escape
  expect_exit 1
}

# The menu from the pause: Options, Keys, the hero's fire (the third row)
# captured as F, written into the settings file at once with its comments
# kept; F then starts and fires, the recording replays to the same end, and
# the next start finds F bound.
case_menu_rebind() {
  title_picture
  local file="$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  start_game "$assets" --window --record "$work/session.txt" --dump-final "$work/final.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  wait_for 30 "the line naming the menu's key" title_line_shown
  local comments
  comments=$(grep -c '^#' "$file")
  focus_game && xdotool key p
  wait_for 30 "the menu" shows_pause
  xdotool key Down Return Return Down Down Return
  sleep 0.3
  xdotool key f
  wait_for 30 "hero_fire = F in the settings" grep -qx "hero_fire = F" "$file"
  [ "$(grep -c '^#' "$file")" = "$comments" ] || fail "comments lost: $(cat "$file")"
  grep -qx "hero_right = Right" "$file" || fail "another entry changed: $(cat "$file")"
  # F11, the clip's key, captured for the bomb: shown as the clip's, moved on Accept.
  xdotool key Down Return
  sleep 0.3
  xdotool key F11
  sleep 0.3
  xdotool key Return
  wait_for 30 "bomb = F11 in the settings" grep -qx "bomb = F11" "$file"
  grep -qx "clip *= *" "$file" || fail "F11 was not moved from the clip: $(grep '^clip' "$file")"
  # Back to Options, then the march's volume down.
  xdotool key BackSpace Down Down Down Down Down Left
  wait_for 30 "march_volume = 90 in the settings" grep -qx "march_volume = 90" "$file"
  grep -qx "effects_volume = 100" "$file" || fail "another group's volume changed: $(cat "$file")"
  # M in the menu switches the sound off, which the Mute row shows: switched
  # there, the sound is on again (written before the march's next change).
  xdotool key m Down Down Return Up Up Left
  wait_for 30 "march_volume = 80 in the settings" grep -qx "march_volume = 80" "$file"
  grep -qx "mute = false" "$file" || fail "the Mute row did not follow M: $(cat "$file")"
  xdotool key p
  wait_for 30 "the title picture after the menu" picture_matches 640x480+0+0
  xdotool key f
  wait_for 30 "F to start a game" picture_differs
  hold f
  xdotool key Escape
  expect_exit 1
  grep -q '^[0-9]* down UP$' "$work/session.txt" || fail "F did not fire: $(cat "$work/session.txt")"
  [ "$(field state "$work/final.json")" = 2 ] || fail "the session did not reach play"
  replay_matches "$work/session.txt" "$work/final.json"

  start_game "$assets" --window --dump-final "$work/final2.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key f
  wait_for 30 "F to start a game after a new start" picture_differs
  xdotool key Escape
  expect_exit 1
  [ "$(field state "$work/final2.json")" = 2 ] || fail "F does not start the game after a new start"
}
shows_pause() { capture 640x480+0+0 && [ "$differing" != 0 ] && dimmed_and_paused; }

# The longest time between two frames in the frame log, in milliseconds.
longest_frame_gap() { awk 'NR > 1 && $2 - last > gap { gap = $2 - last } { last = $2 } END { print gap + 0 }' "$1"; }

# P pauses and resumes; while paused no frame steps and play keys do
# nothing. Losing the focus pauses too. SIGTERM ends a paused program.
case_pause() {
  title_picture
  start_game "$assets" --window --record "$work/session.txt" --dump-final "$work/final.json" \
    --frame-log "$work/frames.txt"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key p
  wait_for 30 "the paused picture" shows_pause
  xdotool key Right
  sleep 1.5 # no frame may step in this time
  xdotool key p
  wait_for 30 "the title picture after the pause" picture_matches 640x480+0+0

  xlogo -geometry 100x100+700+0 &
  local other=$!
  local game_window=$window
  wait_for 30 "the other window" find_window xlogo
  wait_for 30 "the focus on the other window" focus_window
  window=$game_window
  wait_for 30 "the pause on losing the focus" shows_pause
  kill "$other"
  focus_game && xdotool key p
  wait_for 30 "the title picture after the second pause" picture_matches 640x480+0+0
  # A paused program ends on SIGTERM, its outputs written.
  xdotool key p
  wait_for 30 "the third pause" shows_pause
  kill -TERM "$game_pid"
  expect_exit 1

  ! grep -q RIGHT "$work/session.txt" || fail "a key pressed while paused reached the game"
  [ "$(field mode "$work/final.json")" = 0 ] || fail "the cursor moved while paused"
  local gap
  gap=$(longest_frame_gap "$work/frames.txt")
  ((gap >= 1400)) || fail "frames stepped while paused: longest gap ${gap} ms"
  replay_matches "$work/session.txt" "$work/final.json"
}

# Taps of 1 ms each move the cursor on the title screen; the last starts
# invader mode. Each is recorded with its release in a later frame.
case_taps() {
  title_picture
  start_game "$assets" --window --record "$work/session.txt" --dump-final "$work/final.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game
  local key
  for key in Right Right Left Right Left Left Right Up; do tap "$key"; done
  sleep 0.5
  xdotool key Escape
  expect_exit 1
  [ "$(field state "$work/final.json")" = 2 ] && [ "$(field mode "$work/final.json")" = 1 ] ||
    fail "taps were lost: state $(field state "$work/final.json"), mode $(field mode "$work/final.json")"
  [ "$(grep -c ' down \(LEFT\|RIGHT\|UP\)$' "$work/session.txt")" = 8 ] || fail "not 8 presses recorded"
  awk '$2 == "down" { down[$3] = $1 } $2 == "up" && $1 <= down[$3] { bad = 1 } END { exit bad }' \
    "$work/session.txt" || fail "a release is recorded in the frame of its press"
  replay_matches "$work/session.txt" "$work/final.json"
}

# pad COMMAND: a command to the virtual pads, done when its answer is logged.
pad_log_longer_than() { [ "$(wc -l <"$work/pads.log")" -gt "$1" ]; }
pad() {
  local before
  before=$(wc -l <"$work/pads.log")
  echo "$*" >&5
  wait_for 30 "the pads to $*" pad_log_longer_than "$before"
  tail -n 1 "$work/pads.log" | grep -q ": failed" && fail "pad command failed: $(tail -n 1 "$work/pads.log")"
  return 0
}
pad_tap() {
  pad press "$1" "$2"
  pad release "$1" "$2"
  sleep 0.1
}

# The test build with virtual pads, recording, its pad commands on fd 5.
start_with_virtual_pads() {
  mkfifo "$work/pads"
  : >"$work/pads.log"
  export GRELMONT_PAD_COMMANDS="$work/pads" GRELMONT_PAD_LOG="$work/pads.log"
  grelmont=$virtual_pads start_game "$assets" --window --record "$work/session.txt" \
    --dump-final "$work/final.json"
  exec 5>"$work/pads"
}

# The menu with a pad: Back pauses into it; the hero pad's fire captured as
# Y; a capture of the time stop cancelled by holding B; Y then starts the game.
case_menu_pad() {
  title_picture
  local file="$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  start_with_virtual_pads
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game
  pad attach
  local a=0 b=1 y=3 back=4 dpdown=12
  pad_tap 0 $back
  wait_for 30 "the menu" shows_pause
  # Options, Hero pad, its third row (fire), then Y.
  for button in $dpdown $a $dpdown $a $dpdown $dpdown $a $y; do pad_tap 0 $button; done
  pad_side() { awk -v side="[$1]" '$0 == side { on = 1; next } /^\[/ { on = 0 } on' "$file"; }
  wait_for 30 "fire = y in [pad_hero]" eval 'pad_side pad_hero | grep -qx "fire = y"'
  # The time stop's row, a capture, B held for more than a second.
  pad_tap 0 $dpdown
  pad_tap 0 $dpdown
  pad_tap 0 $a
  pad press 0 $b
  sleep 1.4
  pad release 0 $b
  sleep 0.3
  pad_side pad_hero | grep -qx "time_stop = x" || fail "a cancelled capture changed the time stop: $(pad_side pad_hero)"
  pad_tap 0 $back
  wait_for 30 "the title picture after the menu" picture_matches 640x480+0+0
  pad_tap 0 $y
  wait_for 30 "Y to start a game" picture_differs
  exec 5>&-
  xdotool key Escape
  expect_exit 1
  [ "$(field state "$work/final.json")" = 2 ] || fail "Y did not start the game"
  replay_matches "$work/session.txt" "$work/final.json"
}

# Two virtual pads play versus mode: the first chooses the mode and starts
# it, then plays the hero; the second plays the invaders. Unplugging a pad
# lets go of its keys. The recording replays to the same state.
case_pads() {
  mode_picture 2
  start_with_virtual_pads
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  pad attach
  pad attach
  local a=0 b=1 x=2 start=6 dpright=14 leftx=0
  pad_tap 0 $dpright
  pad_tap 0 $dpright
  wait_for 30 "the cursor on versus mode" picture_matches 640x480+0+0 "$work/mode-2.png"
  pad_tap 0 $a
  sleep 0.3
  pad press 0 $dpright
  pad press 0 $a
  pad press 1 $a
  pad axis 1 $leftx -30000
  sleep 0.5
  pad release 0 $a
  pad release 0 $dpright
  pad release 1 $a
  pad axis 1 $leftx 0
  pad_tap 1 $b
  pad_tap 1 $x
  pad press 1 $a
  sleep 0.2
  pad detach 1
  sleep 0.2
  pad_tap 0 $start
  exec 5>&-
  xdotool key Escape
  expect_exit 1

  [ "$(field state "$work/final.json")" = 2 ] && [ "$(field mode "$work/final.json")" = 2 ] ||
    fail "not in versus play: state $(field state "$work/final.json"), mode $(field mode "$work/final.json")"
  local keys
  for keys in "down RIGHT" "down UP" "down X" "down Z" "down A" "down SPACE" "down DOWN"; do
    grep -q "^[0-9]* $keys$" "$work/session.txt" || fail "no '$keys' from the pads in the script"
  done
  [ "$(grep ' X$' "$work/session.txt" | tail -n 1 | cut -d' ' -f2)" = up ] ||
    fail "unplugging the pad did not let go of its key"
  replay_matches "$work/session.txt" "$work/final.json"
}

# The settings file is written on first start; a remapped key works, the
# key it replaced does nothing, and a bad line is reported with its place.
case_settings() {
  title_picture
  mode_picture 1
  local file="$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game && xdotool key Escape
  expect_exit 1
  grep -qx "hero_right = Right" "$file" || fail "no default settings written: $(cat "$file" 2>&1)"
  [ ! -s "$work/stderr" ] || fail "unexpected stderr: $(cat "$work/stderr")"

  sed -i 's/^hero_right = Right$/hero_right = K/; /^\[keys\]/,/^\[pad_hero\]/ s/^bomb = .*/bomb = Nonesuch/' "$file"
  local bad_line
  bad_line=$(grep -n -m 1 '^bomb = Nonesuch' "$file" | cut -d: -f1)
  start_game "$assets" --window --dump-final "$work/final.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key k
  wait_for 30 "K to move the cursor" picture_matches 640x480+0+0 "$work/mode-1.png"
  xdotool key Right
  sleep 0.3
  xdotool key Left
  wait_for 30 "the cursor back on normal mode" picture_matches 640x480+0+0
  xdotool key Escape
  expect_exit 1
  grep -qx "grelmont: $file:$bad_line: \[keys\] bomb: unknown key name 'Nonesuch'; using the default (Left Shift, Right Shift)" \
    "$work/stderr" || fail "the bad line is not reported: $(cat "$work/stderr")"

  # FIFOs in place of the settings and of the pad mappings: the game starts
  # at once with its defaults and says why it read neither.
  local mappings="$XDG_CONFIG_HOME/grelmont/gamecontrollerdb.txt"
  rm -f "$file"
  mkfifo "$file" "$mappings"
  start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game && xdotool key Escape
  expect_exit 1
  grep -qx "grelmont: cannot read the settings '$file': is not a regular file; using the defaults" "$work/stderr" ||
    fail "the settings FIFO is not reported: $(cat "$work/stderr")"
  grep -qx "grelmont: cannot read the pad mappings '$mappings': is not a regular file" "$work/stderr" ||
    fail "the mappings FIFO is not reported: $(cat "$work/stderr")"
  [ -p "$file" ] || fail "the settings FIFO was replaced"
  rm -f "$file" "$mappings"
}

# A new high score is kept when the game ends in defeat and is the high
# score of the next session, whose recording replays exactly.
case_high_score() {
  local file="$XDG_DATA_HOME/grelmont/high-score"
  play_to_defeat
  wait_for 120 "the defeat to keep the high score" test -s "$file"
  xdotool key Escape
  expect_exit 1
  local kept
  kept=$(cat "$file")
  [[ "$kept" =~ ^[1-9][0-9]*$ ]] || fail "the kept high score is '$kept'"

  start_game "$assets" --window --record "$work/session.txt" --dump-final "$work/final.json"
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key Up
  wait_for 30 "the play screen" picture_differs
  hold Up Left
  xdotool key Escape
  expect_exit 1
  [ "$(field high_score "$work/final.json")" = "$kept" ] ||
    fail "high score $(field high_score "$work/final.json") in the next session, $kept kept"
  [ "$(grep -v '^#' "$work/session.txt" | head -n 1)" = "high_score $kept" ] ||
    fail "the script does not start with the high score"
  replay_matches "$work/session.txt" "$work/final.json"
}

# Starts a game in normal mode, wins some points and walks the hero under the
# invaders' fire, where it is soon beaten.
play_to_defeat() {
  title_picture
  start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the title picture" picture_matches 640x480+0+0
  focus_game && xdotool key Up
  wait_for 30 "the play screen" picture_differs
  hold 3
  xdotool keydown Right sleep 1 keyup Right
}

# A game played to its end with submitting on: the run goes to a hall of
# fame (GRELMONT_HALL, on 127.0.0.1) in the background, is verified and
# ranked, and the stage-over screen shows the rank while the game runs on.
case_hall_submit() {
  [ -n "${GRELMONT_HALL:-}" ] || fail "GRELMONT_HALL names no hall-of-fame server"
  "$GRELMONT_HALL" --listen 127.0.0.1:0 --data-dir "$work" >"$work/hall.port" 2>"$work/hall.err" &
  hall_pid=$!
  wait_for 20 "the hall of fame to listen" test -s "$work/hall.port"
  local port
  port=$(head -n 1 "$work/hall.port")
  mkdir -p "$XDG_CONFIG_HOME/grelmont"
  printf '[online]\nsubmit_runs = true\nplayer_name = Xvfb player\nhall_server = http://127.0.0.1:%s\n' "$port" \
    >"$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  play_to_defeat
  wait_for 150 "the run to be ranked" grep -q "HALL OF FAME: RANK 1 IN NORMAL MODE" "$work/stderr"
  # The line on the stage-over screen: yellow text in the band at y 300.
  screenshot "$work/shot.png" "$window" || fail "no screenshot"
  local yellow
  yellow=$(convert "$work/shot.png" -crop 640x20+0+300 +repage -fill black +opaque "rgb(255,255,0)" \
    -format '%[fx:mean>0?1:0]' info:)
  [ "$yellow" = 1 ] || fail "no status line on the stage-over screen"
  xdotool key Escape
  expect_exit 1
  local board
  board=$(curl -s "http://127.0.0.1:$port/api/leaderboard?mode=normal")
  kill "$hall_pid"
  hall_pid=
  echo "$board" | grep -q '"player_name":"Xvfb player"' || fail "not on the leaderboard: $board"
  [ "$(stat -c %a "$XDG_DATA_HOME/grelmont/submit-key")" = 600 ] || fail "the key file is not mode 0600"
  # The score the server found by replaying is the one the game kept.
  local score kept
  score=$(echo "$board" | grep -o '"score":[0-9]*' | head -n 1 | cut -d: -f2)
  kept=$(cat "$XDG_DATA_HOME/grelmont/high-score")
  [ "$score" = "$kept" ] || fail "the server ranked a score of '$score', the game kept '$kept'"
}

# Submitting with the hall of fame away: the run waits on disk, and the next
# start sends it.
case_hall_queue() {
  [ -n "${GRELMONT_HALL:-}" ] || fail "GRELMONT_HALL names no hall-of-fame server"
  local port
  # A port that was free a moment ago, for the server started later.
  "$GRELMONT_HALL" --listen 127.0.0.1:0 --data-dir "$work" >"$work/hall.port" 2>"$work/hall.err" &
  hall_pid=$!
  wait_for 20 "the hall of fame to listen" test -s "$work/hall.port"
  port=$(head -n 1 "$work/hall.port")
  kill "$hall_pid"
  wait "$hall_pid" || true
  hall_pid=
  mkdir -p "$XDG_CONFIG_HOME/grelmont"
  printf '[online]\nsubmit_runs = true\nplayer_name = Away\nhall_server = http://127.0.0.1:%s\n' "$port" \
    >"$XDG_CONFIG_HOME/grelmont/grelmont.ini"
  play_to_defeat
  wait_for 150 "the run to be queued" grep -q "HALL OF FAME: QUEUED" "$work/stderr"
  xdotool key Escape
  expect_exit 1
  local queue="$XDG_DATA_HOME/grelmont/submit-queue"
  [ "$(ls "$queue" | grep -c '[.]json$')" = 1 ] || fail "the queue holds: $(ls "$queue")"

  "$GRELMONT_HALL" --listen "127.0.0.1:$port" --data-dir "$work" >"$work/hall.port" 2>"$work/hall.err" &
  hall_pid=$!
  wait_for 20 "the hall of fame to listen again" test -s "$work/hall.port"
  start_game "$assets" --window
  wait_for 30 "the window Grelmont" find_window Grelmont
  wait_for 30 "the queued run to be sent" grep -q "HALL OF FAME: RANK 1 IN NORMAL MODE" "$work/stderr"
  xdotool key Escape
  expect_exit 1
  kill "$hall_pid"
  hall_pid=
  [ -z "$(ls "$queue")" ] || fail "the queue still holds: $(ls "$queue")"
}

# A --record pipe whose reader leaves: the failed write is reported, the game
# plays on and ends as always, where SIGPIPE once ended it silently.
case_broken_pipe() {
  mkfifo "$work/pipe"
  (head -c 10 <"$work/pipe" >/dev/null) &
  start_game "$assets" --window --record "$work/pipe"
  wait_for 30 "the window Grelmont" find_window Grelmont
  focus_game
  hold Right
  hold Left
  wait_for 30 "the failed write to be reported" grep -q "writing the script '$work/pipe' failed" "$work/stderr"
  focus_game && xdotool key Escape
  expect_exit 1
}

# A 1280 x 1024 screen; auto-repeat so late that no test key repeats.
start_display_server "$work" 1280x1024 -ardelay 100000
"case_$case_name"
echo "PASS: $case_name"
