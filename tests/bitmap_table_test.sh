#!/usr/bin/env bash
# The bitmap case table against a whole program, each case once as the title
# backdrop and once as the sprite sheet, under an address-space limit that a
# picture of the size a lying header claims would break:
#   bitmap_table_test.sh runner GRELMONT_REPLAY CASE_WRITER ASSET_DIR
#   bitmap_table_test.sh desktop GRELMONT CASE_WRITER ASSET_DIR   (starts its own Xvfb)
# A case loads (the runner plays its frames, exit code 0; the desktop program
# shows its window) or gives the message naming the file and exit code 1.
set -euo pipefail

kind=$1
program=$(realpath "$2")
case_writer=$(realpath "$3")
assets=$(realpath "$4")
memory_limit_kib=2000000

keep_going=1
. "$(dirname "$(realpath "$0")")/display_server.sh"

work=$(mktemp -d)
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill -9 "$game_pid" 2>/dev/null
  stop_display_server
  rm -rf "$work"
}
trap cleanup EXIT

has_exited() { [ ! -e "/proc/$game_pid" ] || grep -q "^[0-9]* (.*) Z" "/proc/$game_pid/stat" 2>/dev/null; }
window_shown() { xwininfo -root -tree | grep -q "\"$1\": ("; }
# Sets shown to Grelmont when the game's window is up, to Message when the
# message is on stderr and its box is up.
something_shown() {
  if window_shown Grelmont; then shown=Grelmont; return 0; fi
  grep -q "ファイルが見つかりません" "$work/stderr" && window_shown Message && shown=Message
}

# run_runner DIR: plays two frames; sets code.
run_runner() {
  code=0
  (ulimit -v "$memory_limit_kib" && exec "$program" "$work/empty.txt" --frames 2 --assets "$1") \
    >/dev/null 2>"$work/stderr" || code=$?
}

# run_desktop DIR: starts the program in a window, waits for its window or its
# message box, then ends it with SIGTERM; sets code and shown (Grelmont or
# Message). The game's window shows before the pictures load, so what counts
# is the final state: a frame stepped (--dump-final written) or the message.
run_desktop() {
  rm -f "$work/final.json"
  set -m
  (cd "$1" && ulimit -v "$memory_limit_kib" && exec "$program" --window --dump-final "$work/final.json") \
    2>"$work/stderr" &
  game_pid=$!
  set +m
  shown=
  poll 60 something_shown || true
  kill -TERM "$game_pid" 2>/dev/null || true
  poll 30 has_exited || kill -9 "$game_pid"
  code=0
  wait "$game_pid" || code=$?
  game_pid=
}

# check CASE ROLE VERDICT: ROLE is the file the case becomes (GM2.bmp or cell111.bmp).
check() {
  local name=$1 role=$2 verdict=$3 dir=$work/run
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$assets/GM2.bmp" "$assets/cell111.bmp" "$dir/"
  [ -d "$assets/sounds" ] && ln -s "$assets/sounds" "$dir/sounds"
  cp "$work/cases/$name.bmp" "$dir/$role"
  local message="$dir/$role ファイルが見つかりません"
  if [ "$kind" = runner ]; then
    run_runner "$dir"
    if [ "$verdict" = loads ]; then
      [ "$code" = 0 ] || fail "$name as $role: exit code $code: $(cat "$work/stderr")"
    else
      [ "$code" = 1 ] && [ "$(cat "$work/stderr")" = "$message" ] ||
        fail "$name as $role: exit code $code, stderr '$(cat "$work/stderr")'"
    fi
    return
  fi
  run_desktop "$dir"
  # Once in some hundred starts the program has died inside SDL's start-up,
  # before its window and before any picture is read: that start is tried again.
  if [ -z "$shown" ]; then
    echo "note: $name as $role: nothing shown (exit code $code, stderr '$(cat "$work/stderr")'); again" >&2
    run_desktop "$dir"
  fi
  if [ "$verdict" = loads ]; then
    [ -n "$shown" ] && [ "$code" = 1 ] && [ -s "$work/final.json" ] && [ ! -s "$work/stderr" ] ||
      fail "$name as $role: shown '$shown', exit code $code, stderr '$(cat "$work/stderr")'"
  else
    # The game's message names the picture by the folder it was found in,
    # after the English reason.
    [ -n "$shown" ] && [ "$code" = 1 ] && [ ! -s "$work/final.json" ] &&
      [ "$(tail -n 1 "$work/stderr")" = "$message" ] &&
      grep -q "^grelmont: cannot load $dir/$role: ." "$work/stderr" ||
      fail "$name as $role: shown '$shown', exit code $code, stderr '$(cat "$work/stderr")'"
  fi
}

if [ "$kind" = desktop ]; then
  export SDL_AUDIODRIVER=dummy
  export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/desktop_lsan.supp:print_suppressions=0"
  require_tools Xvfb:xvfb xwininfo:x11-utils
  start_display_server "$work" 1280x1024
fi

: >"$work/empty.txt"
mkdir -p "$work/cases"
"$case_writer" "$work/cases"
cases=0
while read -r name as_backdrop as_sheet; do
  cases=$((cases + 1))
  check "$name" cell111.bmp "$as_backdrop"
  check "$name" GM2.bmp "$as_sheet"
done <"$work/cases/cases.txt"
[ "$cases" -gt 0 ] || fail "no cases"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s) in $cases cases" >&2
  exit 1
fi
echo "PASS: $cases cases as backdrop and as sheet"
