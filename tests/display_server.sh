# Sourced by the tests that drive a program on a private Xvfb display:
#   require_tools TOOL:PACKAGE...        ends the test naming every missing package
#   start_display_server DIR WxH [ARG...] starts Xvfb, waits for it, exports DISPLAY,
#                                        and gives the programs settings and a
#                                        high score of their own under DIR
#   stop_display_server
#   poll SECONDS COMMAND...              runs COMMAND until it succeeds; false after SECONDS
#   wait_for SECONDS WHAT COMMAND...     the same, failing with "timed out waiting for WHAT"
#   screenshot FILE [WINDOW]             the screen's (or a window's) picture as FILE
#   list_windows                         the display's named windows, one a line
#   fail MESSAGE                         reports a failure with diagnostics
#
# fail prints the message, the state of the display server (its log when it
# has ended, its windows otherwise) and what the test's own describe_failure
# function adds, if it has one. It then ends the test with exit code 1, or,
# when the test has set keep_going=1, counts the failure in $failures and
# returns.

display_server_pid=
display_server_dir=
keep_going=${keep_going:-0}
failures=${failures:-0}

require_tools() {
  local missing=() pair
  for pair in "$@"; do
    command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "FAIL: missing tools; install their packages: apt-get install -y ${missing[*]}" >&2
  exit 1
}

poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

wait_for() {
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "timed out waiting for $what"
}

display_server_running() { [ -n "$display_server_pid" ] && kill -0 "$display_server_pid" 2>/dev/null; }

display_server_ready() { test -s "$display_server_dir/display" || ! display_server_running; }

start_display_server() {
  display_server_dir=$1
  local geometry=$2
  shift 2
  Xvfb -displayfd 3 -screen 0 "${geometry}x24" -nolisten tcp "$@" \
    3>"$display_server_dir/display" >"$display_server_dir/xvfb.log" 2>&1 &
  display_server_pid=$!
  if ! poll 30 display_server_ready || ! display_server_running; then
    echo "FAIL: Xvfb did not start; its log:" >&2
    cat "$display_server_dir/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n 1 "$display_server_dir/display")"
  export XDG_CONFIG_HOME="$display_server_dir/config"
  export XDG_DATA_HOME="$display_server_dir/data"
}

stop_display_server() {
  [ -n "$display_server_pid" ] && kill "$display_server_pid" 2>/dev/null
  display_server_pid=
}

screenshot() {
  local source=(-root)
  [ $# -ge 2 ] && source=(-id "$2")
  xwd -silent "${source[@]}" >"$display_server_dir/screenshot.xwd" 2>/dev/null &&
    convert "xwd:$display_server_dir/screenshot.xwd" -alpha off "$1"
}

list_windows() { xwininfo -root -tree 2>&1 | grep '"' || echo "(none)"; }

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$display_server_pid" ]; then
    if display_server_running; then
      echo "windows:" >&2
      list_windows >&2
    else
      echo "the display server has ended; its log:" >&2
      cat "$display_server_dir/xvfb.log" >&2 || true
    fi
  fi
  if declare -F describe_failure >/dev/null; then describe_failure >&2 || true; fi
  if [ "$keep_going" = 1 ]; then
    failures=$((failures + 1))
    return 0
  fi
  exit 1
}
