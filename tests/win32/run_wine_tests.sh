#!/usr/bin/env bash
# Builds the Windows program and its test programs with mingw-w64 and runs them
# under Wine, in a private Xvfb display and a fresh Wine prefix with a 640 x 480
# virtual desktop. Pictures of the running program are compared with the
# headless runner's pictures of the same frames.
#
# usage: run_wine_tests.sh SOURCE_DIR WORK_DIR REPLAY CASE_WRITER
#   SOURCE_DIR   the project's source tree
#   WORK_DIR     scratch directory (cross build, Wine prefix, pictures); emptied
#   REPLAY       the host build's grelmont-replay
#   CASE_WRITER  the host build's write_bitmap_cases
set -uo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 SOURCE_DIR WORK_DIR REPLAY CASE_WRITER" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
work_dir=$2
replay=$3
case_writer=$4

# Every Wine program runs under this address-space limit (KiB): enough for
# Wine and the game, far too little for a picture of the size a lying header
# claims.
memory_limit=4000000

# A failed check is counted and the tests go on; a broken set-up ends them.
. "$(dirname "$(realpath "$0")")/../display_server.sh"
keep_going=1
die() {
  echo "ERROR: $*" >&2
  exit 1
}

# ---- What the tests need ----

require_wine_tools() {
  require_tools x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 \
    x86_64-w64-mingw32-objdump:binutils-mingw-w64-x86-64 wine:wine wineboot:wine wineserver:wine \
    Xvfb:xvfb xdotool:xdotool xwd:x11-apps xwininfo:x11-utils compare:imagemagick \
    identify:imagemagick cmake:cmake localedef:locales
  [ -e /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null || die "missing package: wine64"
  [ -f /usr/share/fonts/opentype/ipafont-gothic/ipag.ttf ] ||
    die "missing package: fonts-ipafont-gothic"
  [ -x "$replay" ] || die "no headless runner at $replay"
}

# Wine draws the Shift-JIS texts in a Japanese locale.
require_locale() {
  locale -a 2>/dev/null | grep -ix 'ja_JP\.utf-\?8' >/dev/null && return 0
  [ "$(id -u)" -eq 0 ] || die "locale ja_JP.UTF-8 missing (as root: localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)"
  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8 || die "cannot generate locale ja_JP.UTF-8"
}

require_wine_tools
require_locale

rm -rf "$work_dir"
mkdir -p "$work_dir"
work_dir=$(cd "$work_dir" && pwd)
pictures=$work_dir/pictures
mkdir -p "$pictures"

# ---- Cross build ----

build=$work_dir/build
cmake -S "$source_dir" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$work_dir/cmake.log" 2>&1 || die "cross configure failed: $work_dir/cmake.log"
cmake --build "$build" -j "$(nproc)" >"$work_dir/build.log" 2>&1 || die "cross build failed: $work_dir/build.log"
exe_dir=$build/windows
tests_dir=$build/tests/win32
for file in grelmont.exe GM2.bmp cell111.bmp; do
  [ -f "$exe_dir/$file" ] || die "the cross build made no $file"
done

# Only system DLLs.
dlls=$(x86_64-w64-mingw32-objdump -p "$exe_dir/grelmont.exe" | sed -n 's/^\s*DLL Name: //p' | tr a-z A-Z | sort | tr '\n' ' ')
[ "$dlls" = "DDRAW.DLL GDI32.DLL KERNEL32.DLL MSVCRT.DLL USER32.DLL WINMM.DLL " ] ||
  fail "grelmont.exe imports: $dlls"

# ---- Display and Wine prefix ----

cleanup() {
  [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null
  stop_display_server
}
trap cleanup EXIT

start_display_server "$work_dir" 640x480

export WINEPREFIX=$work_dir/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=ja_JP.UTF-8
wineboot -i >"$work_dir/wineboot.log" 2>&1 </dev/null || die "wineboot failed: $work_dir/wineboot.log"
wineserver -w
cat >"$work_dir/desktop.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="640x480"

[HKEY_CURRENT_USER\Software\Wine\Direct3D]
"renderer"="gdi"
EOF
wine regedit "$work_dir/desktop.reg" </dev/null >/dev/null 2>&1 || die "cannot write the Wine registry"
wineserver -w

# ---- Running the game ----

game_pid=
# Starts the grelmont.exe of the directory in that directory. (Wine's image
# loader also looks beside the program, so each case has its own copy.)
start_game() {
  (cd "$1" && ulimit -v "$memory_limit" && exec wine grelmont.exe </dev/null >/dev/null 2>&1) &
  game_pid=$!
}

# Starts the game of the directory and waits up to 60 s for its title screen.
# A game that ended without showing it is started again, three tries at most:
# a Wine program started while the previous run's server is still going down
# can end at once, unseen.
start_game_at_title() {
  local try
  for try in 1 2 3; do
    start_game "$1"
    poll 60 eval 'screen_shows_title || ! kill -0 "$game_pid" 2>/dev/null' || return 1
    kill -0 "$game_pid" 2>/dev/null && return 0
    screen_shows_title && return 0
    echo "the game ended before its title screen showed; starting it again" >&2
    wait "$game_pid" 2>/dev/null
    timeout 60 wineserver -w || wineserver -k
  done
  return 1
}

# Waits for the game to end and sets exit_code to its exit code, or to
# "running" when it is still running after 30 s (it is then ended).
exit_code=
wait_game_exit() {
  if poll 30 eval '! kill -0 "$game_pid" 2>/dev/null'; then
    wait "$game_pid"
    exit_code=$?
  else
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    exit_code=running
  fi
  timeout 60 wineserver -w || wineserver -k
}

# Presses a key until the game ends (a key that reaches the virtual desktop
# before the game's window has the focus is lost), five tries at most.
press_until_exit() {
  local try
  for try in 1 2 3 4 5; do
    xdotool key "$1"
    poll 6 eval '! kill -0 "$game_pid" 2>/dev/null' && return 0
  done
  return 1
}

# Runs the probe, again when it reported nothing: a Wine program started while
# the previous run's server is still going down can end at once, unheard.
probe() {
  local out try
  for try in 1 2 3; do
    out=$(wine "$tests_dir/window_probe.exe" "$@" </dev/null 2>>"$work_dir/probe.log" | tr -d '\r')
    [ -n "$out" ] && break
  done
  printf '%s' "$out"
}

# Hashes of pictures' pixels, one line per picture in order, with the
# rectangles of $1 ("x0,y0 x1,y1;...") painted black.
hash_pictures() {
  local draws=() rect rects
  IFS=';' read -ra rects <<<"$1"
  shift
  for rect in "${rects[@]}"; do draws+=(-draw "rectangle $rect"); done
  convert "$@" -alpha off -fill black -stroke none "${draws[@]}" -depth 8 rgb:- |
    split -b $((640 * 480 * 3)) --filter=sha256sum - | cut -d' ' -f1
}

# Text is drawn in the platform's font: leave it out of the comparisons.
title_text="140,0 639,27;40,245 639,279"
hud_text="0,458 639,479"

# True when the screen shows the title picture.
screen_shows_title() {
  screenshot "$pictures/screen.png"
  [ "$(hash_pictures "$title_text" "$pictures/screen.png")" = "$title_hash" ]
}

# True when the screen shows one of the play frames hashed in $play_hashes.
screen_shows_play() {
  screenshot "$pictures/screen.png"
  grep -qx "$(hash_pictures "$hud_text" "$pictures/screen.png")" "$play_hashes"
}

# True when the HUD band has white glyph pixels.
hud_has_text() {
  local white
  white=$(convert "$pictures/play.png" -crop 640x22+0+458 +repage -fill black +opaque white \
    -format '%[fx:mean*w*h]' info:)
  [ "${white%.*}" -gt 100 ]
}

# ---- The runner's pictures of the same frames ----

# The X key goes down before frame 2: frame 1 is the first title picture,
# frames 4 on are play, about 27 s of them. Without further keys play goes
# the same way whenever it starts, so a screenshot shows one of these frames.
play_frames=900
cat >"$work_dir/start.txt" <<'EOF'
2 down X
EOF
"$replay" "$work_dir/start.txt" --frames $((play_frames + 4)) --png "$pictures/replay" \
  --assets "$exe_dir" >"$work_dir/replay.log" 2>&1 ||
  die "the headless runner failed: $work_dir/replay.log"
title_hash=$(hash_pictures "$title_text" "$pictures/replay/frame-000001.png")
play_hashes=$work_dir/play_hashes
export -f hash_pictures
seq -f "$pictures/replay/frame-%06g.png" 4 $((play_frames + 3)) |
  xargs -n 50 -P "$(nproc)" bash -c 'hash_pictures "$0" "$@"' "$hud_text" >"$play_hashes" ||
  die "cannot hash the runner's pictures"

# ---- Tests ----

test_window_procedure() {
  local output
  output=$(wine "$tests_dir/window_keys_test.exe" </dev/null 2>&1 | tr -d '\r')
  [ $? -eq 0 ] || fail "window procedure: $output"
}

# The program's picture loader on every case of the bitmap table.
test_bitmap_cases() {
  local output cases=$work_dir/bitmap_cases
  mkdir -p "$cases"
  "$case_writer" "$cases" || { fail "cannot write the bitmap cases"; return; }
  output=$(cd "$work_dir" && ulimit -v "$memory_limit" &&
    wine "$tests_dir/bitmap_cases_test.exe" "$(winepath -w "$cases")" </dev/null 2>&1 | tr -d '\r')
  [ $? -eq 0 ] || fail "bitmap cases: $output"
  wineserver -w
}

# The contract under the prefix's Japanese locale, and under the C locale,
# where the Shift-JIS texts must still read as Japanese.
test_drawing_contract() {
  local output locale
  for locale in ja_JP.UTF-8 C; do
    output=$(cd "$work_dir" && LC_ALL=$locale wine "$tests_dir/draw_contract_test.exe" </dev/null 2>&1 | tr -d '\r')
    [ $? -eq 0 ] || fail "drawing contract on DirectDraw ($locale): $output"
    wineserver -w
  done
}

test_start_play_quit() {
  local expected
  expected=$'class dd title Grelmont\nclass style 0x3\npopup window without caption yes\nextra bytes 0 0\napp window yes'
  start_game_at_title "$exe_dir" || fail "title screen differs from the runner's (see $pictures/screen.png)"
  local window
  window=$(probe window 60)
  [ "$window" = "$expected" ] || fail "game window: $window"
  screenshot "$pictures/title.png"

  # Held until play shows: a press and release within one frame is never seen.
  xdotool keydown x
  poll 60 screen_shows_play || fail "play screen differs from every runner frame (see $pictures/screen.png)"
  xdotool keyup x
  cp "$pictures/screen.png" "$pictures/play.png"
  hud_has_text || fail "no HUD text on the play screen"

  press_until_exit Escape
  wait_game_exit
  [ "$exit_code" = 1 ] || fail "Escape: exit code $exit_code"
}

# Pause, and Alt+F4 (the system's close command), end the program as Escape does.
test_quit_key() {
  start_game_at_title "$exe_dir" || fail "$1: no title screen"
  press_until_exit "$1"
  wait_game_exit
  [ "$exit_code" = 1 ] || fail "$1: exit code $exit_code"
}

# A start-up that fails on a file: the box names it, OK ends with exit code 1.
# $1 case name, $2 the file the box must name; the game runs in runs/$1.
test_missing_file() {
  local name=$1 file=$2 dir=$work_dir/runs/$1 report
  LC_ALL=${3:-$LC_ALL} start_game "$dir"
  report=$(probe message 60)
  [ "$report" = "text $file ファイルが見つかりません"$'\nbuttons 1' ] ||
    fail "$name: box reports: $report"
  local box
  box=$(xdotool search --name '^Message$' | head -n 1)
  [ -n "$box" ] && [ "$(xdotool getwindowname "$box")" = Message ] || fail "$name: no X window titled Message"
  screenshot "$pictures/$name.png"
  press_until_exit Return
  wait_game_exit
  [ "$exit_code" = 1 ] || fail "$name: exit code $exit_code after OK"
}

prepare_runs() {
  local runs=$work_dir/runs name
  for name in no_backdrop no_sheet short_sheet four_bit_sheet cut_backdrop huge_backdrop \
    sheet_offset_past_end; do
    mkdir -p "$runs/$name"
    cp "$exe_dir/grelmont.exe" "$runs/$name/"
  done
  cp "$exe_dir/GM2.bmp" "$runs/no_backdrop/"
  cp "$exe_dir/cell111.bmp" "$runs/no_sheet/"
  cp "$exe_dir/cell111.bmp" "$runs/short_sheet/"
  head -c 1000 "$exe_dir/GM2.bmp" >"$runs/short_sheet/GM2.bmp"
  cp "$exe_dir/cell111.bmp" "$runs/four_bit_sheet/"
  cp "$exe_dir/GM2.bmp" "$runs/four_bit_sheet/"
  printf '\x04' | dd of="$runs/four_bit_sheet/GM2.bmp" bs=1 seek=28 conv=notrunc status=none
  # Pictures that once crashed the image loader or made it claim gigabytes.
  local cases=$work_dir/bitmap_cases
  cp "$exe_dir/GM2.bmp" "$runs/cut_backdrop/"
  cp "$cases/cut_pixels.bmp" "$runs/cut_backdrop/cell111.bmp"
  cp "$exe_dir/GM2.bmp" "$runs/huge_backdrop/"
  cp "$cases/huge_size.bmp" "$runs/huge_backdrop/cell111.bmp"
  cp "$cases/offset_past_end.bmp" "$runs/sheet_offset_past_end/GM2.bmp"
  cp "$exe_dir/cell111.bmp" "$runs/sheet_offset_past_end/"
}

test_bitmap_cases
prepare_runs
test_window_procedure
test_drawing_contract
test_start_play_quit
test_quit_key Pause
test_quit_key alt+F4
test_missing_file no_backdrop cell111.bmp
test_missing_file no_sheet GM2.bmp
test_missing_file short_sheet GM2.bmp
test_missing_file four_bit_sheet GM2.bmp
test_missing_file no_backdrop cell111.bmp C
test_missing_file cut_backdrop cell111.bmp
test_missing_file huge_backdrop cell111.bmp
test_missing_file sheet_offset_past_end GM2.bmp

if [ "$failures" -ne 0 ]; then
  echo "$failures Wine test(s) failed; pictures in $pictures" >&2
  exit 1
fi
echo "All Wine tests passed"
