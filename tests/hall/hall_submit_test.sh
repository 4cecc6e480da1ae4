#!/bin/sh
# grelmont --submit against a hall-of-fame server on 127.0.0.1: the key pair
# made on first use (mode 0600) and kept, the run ranked, sent again as the
# same run, the name kept for its first key, the settings that leave it off;
# the server's bad command lines.
#
# usage: hall_submit_test.sh GRELMONT GRELMONT_HALL
set -u
grelmont=$1 hall=$2
work=$(mktemp -d /tmp/hall-submit-XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The server's bad command lines: exit code 2 and what is wrong.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$hall" $args > /dev/null 2> "$work/usage.err"
  [ $? = 2 ] && grep -q "^grelmont-hall: $message" "$work/usage.err" || fail "'$args' did not say '$message'"
done <<'LINES'
--bogus|unknown option '--bogus'
--rate 5 --frobnicate|unknown option '--frobnicate'
--data-dir|--data-dir needs a value
--rate=0|bad value '0' for --rate
LINES
"$hall" --version | grep -q '^grelmont-hall [0-9]' || fail "no version"

"$hall" --listen=127.0.0.1:0 --data-dir "$work" > "$work/port" 2> "$work/server.err" &
server_pid=$!
i=0
while [ $i -lt 100 ] && ! grep -q . "$work/port"; do sleep 0.1; i=$((i + 1)); done
port=$(head -n 1 "$work/port")
[ -n "$port" ] || fail "the server did not start: $(cat "$work/server.err")"

# A player's home: settings with submitting on or off.
player() {  # NAME HOME SUBMIT
  mkdir -p "$2/config/grelmont" "$2/data"
  printf '[online]\nsubmit_runs = %s\nplayer_name = %s\nhall_server = http://127.0.0.1:%s\n' "$3" "$1" "$port" \
    > "$2/config/grelmont/grelmont.ini"
}
submit() {  # HOME FILE [--frames N]
  home=$1
  shift
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data "$grelmont" --submit "$@" > "$work/out" 2>&1
}

# A normal game lost standing still; the recording ends with the quit key,
# as the desktop program's do.
printf 'high_score 120\n0 down UP\n2 up UP\n3400 down ESCAPE\n' > "$work/run.txt"

player Ada "$work/a" false
submit "$work/a" "$work/run.txt" && fail "sent with submitting off"
grep -q "submit_runs = true" "$work/out" || fail "no word on the setting: $(cat "$work/out")"
[ -e "$work/a/data/grelmont/submit-key" ] && fail "a key made with submitting off"

player Ada "$work/a" true
submit "$work/a" "$work/run.txt" || fail "not sent: $(cat "$work/out")"
grep -q "RANK 1 IN NORMAL MODE" "$work/out" || fail "no rank: $(cat "$work/out")"
key=$work/a/data/grelmont/submit-key
[ "$(stat -c %a "$key")" = 600 ] || fail "the key file is mode $(stat -c %a "$key")"
[ "$(stat -c %s "$key")" = 64 ] || fail "the key file is $(stat -c %s "$key") bytes"
first_key=$(od -An -tx1 "$key")
submit "$work/a" "$work/run.txt" || fail "sent again: $(cat "$work/out")"
grep -q "ALREADY SENT" "$work/out" || fail "not the same run: $(cat "$work/out")"
[ "$(od -An -tx1 "$key")" = "$first_key" ] || fail "the key changed"

# A longer session of the same player is a run of its own.
printf 'high_score 0\n0 down UP\n2 up UP\n5 down 3\n400 up 3\n3800 down ESCAPE\n' > "$work/better.txt"
submit "$work/a" "$work/better.txt" || fail "second run not sent: $(cat "$work/out")"
grep -q "RANK 1 IN NORMAL MODE" "$work/out" || fail "the better run is not first: $(cat "$work/out")"

# Another player's key cannot use the name.
player Ada "$work/b" true
printf 'high_score 0\n0 down UP\n2 up UP\n9 down LEFT\n10 up LEFT\n3400 down ESCAPE\n' > "$work/other.txt"
submit "$work/b" "$work/other.txt" && fail "a taken name was accepted"
grep -q "REFUSED: the name 'Ada' belongs to another" "$work/out" || fail "no reason: $(cat "$work/out")"

# A key file others can read is refused, not used.
chmod 644 "$key"
submit "$work/a" "$work/other.txt" && fail "a readable key was used"
grep -q "mode 0600" "$work/out" || fail "no word on the key's mode: $(cat "$work/out")"
chmod 600 "$key"

# Files that are no recording are refused here, with the file named.
head -c 4194305 /dev/zero | tr '\0' '#' > "$work/huge.txt"
for bad in "$work/huge.txt:larger than" "$work:cannot read" "$work/none.txt:cannot read"; do
  submit "$work/a" "${bad%%:*}" && fail "sent ${bad%%:*}"
  grep -q "'${bad%%:*}' .*${bad#*:}\|${bad#*:} '${bad%%:*}'" "$work/out" || fail "no word on ${bad%%:*}: $(cat "$work/out")"
done

# The server away: refused with its reason, nothing queued by --submit.
kill "$server_pid"; wait "$server_pid" 2>/dev/null; server_pid=""
submit "$work/a" "$work/other.txt" && fail "sent to no server"
grep -q "QUEUED" "$work/out" || fail "no word on the failure: $(cat "$work/out")"
echo ok
