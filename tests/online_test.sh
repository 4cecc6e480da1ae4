#!/bin/sh
# Online sessions through the meeting server on 127.0.0.1, and the server
# itself as a program. Usage: online_test.sh CASE GRELMONT REPLAY RANDOM_SCRIPT
# SERVER ASSETS. Cases:
#   room_match  a host gets a room code, a joiner joins with it (and says it
#               joins through the meeting server); both end with the
#               runner's last trace line, over the path "host"
#   quick_match two players asking for a quick match are paired and play
#   wrong_code  a joiner with the right room id but another secret is refused
#               with a message on both sides, and the host plays the friend
#               who comes next with the right code; mistyped and unknown
#               codes are refused too
#   forged_hello a stranger who sends hellos of its own making from every
#               port of the joiner to every port of the host and back (a raw
#               socket: root), from the joiner's start and through the
#               match, takes no part: the friend with the code plays the
#               whole match
#   hall        a missing data folder is named; with one the server serves
#               the hall of fame over HTTP on TCP at its own port while a
#               room is made over UDP there, and SIGTERM stops both
#   failures    each way a session through a server fails that loopback can
#               provoke ends with exit code 1 and a message on stderr that says
#               what to do next; a match whose other player is killed keeps
#               its recording, which the runner plays
#   watch       with its hall on, a room's match is watched live: a headless
#               watcher joining in the middle ends on the players' last trace
#               line, and the match then is a recent match whose recording
#               replays to it; an unknown code and a server without a hall
#               are refused with their messages
#   server      bad command lines named as such, one log line per room
#               event, a flood from one address slowed while another
#               address still gets a room, a refused secret file, SIGTERM
#               ending it with code 0
set -u
case_name=$1 grelmont=$2 replay=$3 random_script=$4 server=$5 assets=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/grelmont-online.XXXXXX")
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR"
cp "$assets/GM2.bmp" "$assets/cell111.bmp" "$work/"
cd "$work" || exit 1
export GRELMONT_ICE_ADDRESSES=127.0.0.1

fail() { echo "FAIL: $*"; for f in "$work"/*.err "$work"/*.out "$work"/server.log; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }

free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits (at most $2 seconds) until file $1 holds the text $3.
wait_for() {
  i=0
  while [ $i -lt $(($2 * 20)) ]; do
    grep -q -- "$3" "$1" 2>/dev/null && return 0
    sleep 0.05
    i=$((i + 1))
  done
  return 1
}

# Waits (at most $2 seconds) for process $1; its exit code in $code.
wait_pid() {
  i=0
  while kill -0 "$1" 2>/dev/null && [ $i -lt $(($2 * 20)) ]; do sleep 0.05; i=$((i + 1)); done
  if kill -0 "$1" 2>/dev/null; then kill -9 "$1"; wait "$1" 2>/dev/null; code=timeout; return 1; fi
  wait "$1"; code=$?
  return 0
}

start_server() {
  port=$(free_port)
  "$server" --listen "127.0.0.1:$port" "$@" > server.out 2> server.log &
  server_pid=$!
  pids="$pids $server_pid"
  wait_for server.log 10 "answering on" || fail "the server did not start"
}

# A headless host of $frames frames through the server: its process in
# $host, its room code in $code_text.
start_host() {
  # shellcheck disable=SC2046
  "$grelmont" --host --server "127.0.0.1:$port" $(peer_args host $frames) > host.out 2> host.err &
  host=$!; pids="$pids $host"
  wait_for host.out 10 "^room code: " || fail "no room code on the host's stdout"
  code_text=$(sed -n 's/^room code: //p' host.out)
}

peer_args() {  # name frames
  echo "--headless --script match.txt --frames $2 --frame-ms 10 --dump-final $1.final"
}

# A versus script of $frames frames and the runner's last line for it.
match() {
  "$random_script" "$1" "$frames" versus > match.txt
  "$replay" match.txt --frames "$frames" --trace reference.jsonl --assets . || fail "the runner failed"
  expected=$(tail -n 1 reference.jsonl)
}

# The code $1 with its character $2 (0 to 14) changed and its check character
# made right: a well-formed code that is not the host's (the characters
# before 8 are the server's tag and the room id, the rest the secret).
code_with_change() {
  python3 - "$1" "$2" <<'PY'
import sys
alphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ"
v = [alphabet.index(c) for c in sys.argv[1].replace("-", "")]
at = int(sys.argv[2])
v[at] = (v[at] + 1) % 31
v[15] = sum((i + 1) * v[i] for i in range(15)) % 31
t = "".join(alphabet[x] for x in v)
print("-".join(t[i:i + 4] for i in range(0, 16, 4)))
PY
}

room_match() {
  frames=3000
  match 31
  start_server
  start_host
  echo "$code_text" | grep -Eq '^[2-9A-HJKMNP-Z]{4}(-[2-9A-HJKMNP-Z]{4}){3}$' || fail "a room code that reads badly: $code_text"
  # shellcheck disable=SC2046
  "$grelmont" --join "$code_text" --server "127.0.0.1:$port" $(peer_args join $frames) > join.out 2> join.err &
  join=$!; pids="$pids $join"
  wait_pid $join 120; join_code=$code
  wait_pid $host 20; host_code=$code
  echo "host: $(tail -n 1 host.out)"
  echo "join: $(tail -n 1 join.out)"
  [ "$host_code" = 0 ] && [ "$join_code" = 0 ] || fail "exit codes host $host_code join $join_code"
  [ "$(tail -n 1 host.final)" = "$expected" ] || fail "the host's last frame differs from the runner's"
  [ "$(tail -n 1 join.final)" = "$expected" ] || fail "the joiner's last frame differs from the runner's"
  grep -q "path host," host.out && grep -q "path host," join.out || fail "the path is not host"
  # A joiner through a room has no host address to name while it joins.
  grep -q "joining through the meeting server" join.err && ! grep -q "joining :" join.err ||
    fail "the joiner did not say that it joins through the meeting server"
  for event in created joined matched "closed by a player"; do
    grep -q "room [0-9a-f]* $event" server.log || fail "no log line for the room $event"
  done
}

# Two players who ask for a quick match are paired: the first hosts.
quick_match() {
  frames=1500
  match 33
  start_server
  # shellcheck disable=SC2046
  "$grelmont" --quick-match --server "127.0.0.1:$port" $(peer_args first $frames) > first.out 2> first.err &
  first=$!; pids="$pids $first"
  wait_for server.log 10 "created by" || fail "the first player got no room"
  # shellcheck disable=SC2046
  "$grelmont" --quick-match --server "127.0.0.1:$port" $(peer_args second $frames) > second.out 2> second.err &
  second=$!; pids="$pids $second"
  wait_pid $second 120; second_code=$code
  wait_pid $first 20; first_code=$code
  [ "$first_code" = 0 ] && [ "$second_code" = 0 ] || fail "exit codes first $first_code second $second_code"
  grep -q "plays the hero" first.err && grep -q "plays the invaders" second.err || fail "the sides are not the first's hero and the second's invaders"
  [ "$(sed -n 's/^watch code: //p' first.out)" = "$(sed -n 's/^watch code: //p' second.out)" ] && grep -q '^watch code: ' first.out ||
    fail "the two players of a quick match are not told one watch code"
  [ "$(tail -n 1 first.final)" = "$expected" ] && [ "$(tail -n 1 second.final)" = "$expected" ] ||
    fail "a quick match's last frame differs from the runner's"
  ! grep -q "^room code" first.out || fail "a quick match printed a room code"
}

wrong_code() {
  frames=300
  "$random_script" 32 $frames versus > match.txt
  start_server
  start_host
  good=$code_text
  # The same server tag and room id, another secret: a code that is well
  # formed (its check character computed here) but not the host's.
  bad=$(code_with_change "$good" 8)
  # shellcheck disable=SC2046
  "$grelmont" --join "$bad" --server "127.0.0.1:$port" $(peer_args join $frames) > join.out 2> join.err &
  join=$!; pids="$pids $join"
  wait_pid $join 60; join_code=$code
  [ "$join_code" = 1 ] || fail "the joiner with a wrong code ended with $join_code"
  grep -q "room code is wrong" join.err || fail "the joiner was not told the code is wrong"
  grep -q "room code is wrong" host.err || fail "the host was not told of the wrong code"
  [ ! -s join.final ] || fail "a refused joiner played frames"
  # The host waits on for the friend with the right code, and they play.
  wait_for server.log 10 "reopened for another player" || fail "the room was not reopened"
  "$replay" match.txt --frames $frames --trace reference.jsonl --assets . || fail "the runner failed"
  # shellcheck disable=SC2046
  "$grelmont" --join "$good" --server "127.0.0.1:$port" $(peer_args friend $frames) > friend.out 2> friend.err &
  friend=$!; pids="$pids $friend"
  wait_pid $friend 60; friend_code=$code
  wait_pid $host 30; host_code=$code
  [ "$host_code" = 0 ] && [ "$friend_code" = 0 ] || fail "after the refusal: host $host_code, friend $friend_code"
  [ "$(tail -n 1 host.final)" = "$(tail -n 1 reference.jsonl)" ] || fail "the host's last frame after the refusal differs"
  [ "$(tail -n 1 friend.final)" = "$(tail -n 1 reference.jsonl)" ] || fail "the friend's last frame differs"

  # A mistyped code never leaves the machine; an unknown room is named so.
  typo=$(echo "$good" | sed 's/^\(.\)./\1X/;s/^\(.\)X/\1X/')
  [ "$typo" = "$good" ] && typo=$(echo "$good" | sed 's/^\(.\)./\1Y/')
  "$grelmont" --join "$typo" --server "127.0.0.1:$port" --headless --script match.txt --frames 10 > typo.out 2> typo.err
  [ $? = 2 ] && grep -q "mistyped" typo.err || fail "a mistyped code was not refused as mistyped"
  "$grelmont" --join "$good" --server "127.0.0.1:$port" --headless --script match.txt --frames 10 > gone.out 2> gone.err
  [ $? = 1 ] && grep -q "knows no room" gone.err || fail "a code of an ended room was not refused"
}

# expect_failure NAME EXIT TEXT...: the program whose stderr is NAME.err
# ended with EXIT and said each TEXT.
expect_failure() {
  name=$1 want=$2
  shift 2
  [ "$code" = "$want" ] || fail "$name ended with $code, not $want"
  for text in "$@"; do
    grep -q -- "$text" "$name.err" || fail "$name did not say '$text'"
  done
}

failures_case() {
  frames=100000
  "$random_script" 35 3000 versus > match.txt
  start_server
  "$grelmont" --host --server "127.0.0.1:$port" --headless --script match.txt --frames $frames \
    --record host.rec > host.out 2> host.err &
  host=$!; pids="$pids $host"
  wait_for host.out 10 "^room code: " || fail "no room code on the host's stdout"
  good=$(sed -n 's/^room code: //p' host.out)

  # No meeting server there.
  "$grelmont" --join "$good" --server "127.0.0.1:$(free_port)" --headless --script match.txt --frames 10 \
    > silent.out 2> silent.err
  code=$?
  expect_failure silent 1 "no answer from the meeting server at 127.0.0.1:" "check --server"

  # A made-up code of this server.
  "$grelmont" --join "$(code_with_change "$good" 3)" --server "127.0.0.1:$port" --headless --script match.txt \
    --frames 10 > unknown.out 2> unknown.err
  code=$?
  expect_failure unknown 1 "the server knows no room with this code" "ask your friend for a new code"

  # A room with two players.
  "$grelmont" --join "$good" --server "127.0.0.1:$port" --headless --script match.txt --frames $frames \
    > join.out 2> join.err &
  join=$!; pids="$pids $join"
  wait_for host.err 20 "the session has started" || fail "the host and the joiner did not start"
  "$grelmont" --join "$good" --server "127.0.0.1:$port" --headless --script match.txt --frames 10 \
    > third.out 2> third.err
  code=$?
  expect_failure third 1 "this room already has two players" "ask your friend for a new code"

  # The other player gone mid-match: the host ends with the reason, and the
  # match's recording is kept and plays in the runner.
  sleep 1
  kill -9 "$join"
  wait_pid "$host" 20
  expect_failure host 1 "the other player has not answered for 5 seconds" "its recording kept" \
    "start a new session"
  last=$(awk '$2 == "down" || $2 == "up" { f = $1 } END { print f }' host.rec)
  [ -n "$last" ] && [ "$last" -gt 3 ] || fail "the recording holds no key of the match"
  "$replay" host.rec --frames $((last + 1)) --trace again.jsonl --assets . || fail "the recording does not play"
  tail -n 1 again.jsonl | grep -q '"mode":2' || fail "the recording does not play a versus match"

  # A meeting server whose rooms are all of another version (played here).
  fake=$(free_port)
  python3 - "$fake" > fake.log 2>&1 <<'PY' &
import socket, struct, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.settimeout(0.5)
print("answering", flush=True)
end = time.time() + 30
while time.time() < end:
    try:
        data, peer = s.recvfrom(1500)
    except socket.timeout:
        continue
    if len(data) == 1200 and data[:4] == b"GMRV":
        s.sendto(b"GMRV\x83" + data[5:21] + struct.pack("<BHB", 3, 99, 0), peer)
PY
  pids="$pids $!"
  wait_for fake.log 10 "answering" || fail "the version-99 server did not start"
  "$grelmont" --join "$good" --server "127.0.0.1:$fake" --headless --script match.txt --frames 10 \
    > version.out 2> version.err
  code=$?
  expect_failure version 1 "the host runs another version of grelmont" "both players need the same version"
}

forged_hello() {
  [ "$(id -u)" = 0 ] || { echo "SKIP: forging the joiner's source ports takes a raw socket, and so root"; exit 77; }
  frames=1500
  match 34
  start_server
  start_host
  python3 - "$host" "$work/join.pid" "$work/stop" > forger.log 2>&1 <<'PY' &
import os, socket, struct, sys, time
host_pid, join_pid_file, stop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
# A hello as the program makes it: kind, magic, role, step, an X25519 key,
# a share of the exchange on the code, a proof.
KIND, MAGIC, HOST, JOINER = 0xA5, b"GMH2", 1, 2
def hello(role, step):
    return bytes([KIND]) + MAGIC + bytes([role, step]) + os.urandom(32 + 32 + 16)
def ports_of(pid):  # the UDP ports a process's sockets are bound to
    inodes = set()
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue
        if link.startswith("socket:["):
            inodes.add(link[8:-1])
    ports = set()
    for line in open("/proc/net/udp").readlines()[1:]:
        f = line.split()
        if f[9] in inodes:
            ports.add(int(f[1].split(":")[1], 16))
    return ports
# Datagrams with a source of our choosing: the joiner's own ports, which is
# all that the host's connection checks let through.
raw = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
def forge(src_port, dst_port, payload):
    udp = struct.pack("!HHHH", src_port, dst_port, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, socket.IPPROTO_UDP, 0,
                     socket.inet_aton("127.0.0.1"), socket.inet_aton("127.0.0.1"))
    raw.sendto(ip + udp, ("127.0.0.1", 0))
print("forger ready", flush=True)
sent, end = 0, time.time() + 90
while time.time() < end and sent < 200000 and not os.path.exists(stop):
    try:
        host_ports = ports_of(host_pid)
        joiner = ports_of(int(open(join_pid_file).read())) if os.path.exists(join_pid_file) else set()
    except (OSError, ValueError):
        break  # a player has ended
    # Offers and proofs to the host, answers to the joiner.
    for src in joiner:
        for dst in host_ports:
            for step in (1, 3):
                forge(src, dst, hello(JOINER, step))
                forge(dst, src, hello(HOST, 2))
                sent += 2
    time.sleep(0.005)
print(f"forged hellos sent: {sent}")
PY
  forger=$!; pids="$pids $forger"
  wait_for forger.log 10 "forger ready" || fail "the forger did not start"
  # shellcheck disable=SC2046
  "$grelmont" --join "$code_text" --server "127.0.0.1:$port" $(peer_args join $frames) > join.out 2> join.err &
  join=$!; pids="$pids $join"
  echo "$join" > join.pid
  wait_pid $join 120; join_code=$code
  wait_pid $host 20; host_code=$code
  touch "$work/stop"
  wait_pid $forger 10
  cat forger.log
  echo "host: $(tail -n 1 host.out)"
  [ "$host_code" = 0 ] && [ "$join_code" = 0 ] || fail "exit codes host $host_code join $join_code"
  [ "$(tail -n 1 host.final)" = "$expected" ] && [ "$(tail -n 1 join.final)" = "$expected" ] ||
    fail "a last frame differs from the runner's"
  ! grep -q "refused" host.err || fail "the host refused a player"
  for side in host join; do
    refused=$(sed -n 's/.*, \([0-9]*\) datagrams refused unopened.*/\1/p' $side.out)
    [ "${refused:-0}" -gt 0 ] || fail "no forged hello reached the $side's bridge"
  done
}

server_case() {
  # Bad command lines: exit code 2 and a message naming what is wrong.
  while IFS='|' read -r args message; do
    # shellcheck disable=SC2086
    "$server" $args 2> usage.log
    [ $? = 2 ] && grep -q "^grelmont-server: $message" usage.log || fail "'$args' did not say '$message'"
  done <<'LINES'
--bogus|unknown option '--bogus'
--listen 127.0.0.1:1 --frobnicate|unknown option '--frobnicate'
--data-dir|--data-dir: missing value
--rate 0|--rate: bad value '0'
LINES
  # A port already taken is named with what to do.
  start_server
  "$server" --listen "127.0.0.1:$port" 2> taken.log
  [ $? = 1 ] && grep -q "cannot listen on UDP 127.0.0.1:$port: .*; stop the program that uses it" taken.log ||
    fail "a port taken was not named: $(cat taken.log)"
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null
  printf 'north-wind-7\n' > secret
  chmod 644 secret
  "$server" --listen "127.0.0.1:$(free_port)" --turn 127.0.0.1:3478 --turn-secret-file secret 2> refused.log
  [ $? = 1 ] && grep -q "chmod 600" refused.log || fail "a secret file others can read was taken"
  chmod 600 secret
  start_server --turn 127.0.0.1:3478 --turn-secret-file secret --rate 50
  python3 - "$port" "$server_pid" <<'PY' || fail "the flood case"
import os, socket, struct, sys, time
port, pid = int(sys.argv[1]), int(sys.argv[2])
def rss():
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
def create(src):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((src, 0))
    s.settimeout(1.0)
    nonce = os.urandom(16)
    req = b"GMRV\x01" + nonce + struct.pack("<HB", 1, 0)
    try:
        s.sendto(req + bytes(1200 - len(req)), ("127.0.0.1", port))
        reply = s.recv(1500)
        assert reply[5:21] == nonce, "an answer repeats its request's nonce"
        if reply[:5] != b"GMRV\x84":
            return reply
        # The address's cookie, sent back with the create.
        req += reply[21:37]
        s.sendto(req + bytes(1200 - len(req)), ("127.0.0.1", port))
        reply = s.recv(1500)
        assert reply[5:21] == nonce, "an answer repeats its request's nonce"
        return reply
    except socket.timeout:
        return b""
before = rss()
flood = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
flood.bind(("127.0.0.9", 0))
flood.setblocking(False)
junk = [b"GMRV\x01" + bytes(16) + struct.pack("<HB", 1, 0) + bytes(1176), os.urandom(1200), os.urandom(40), b"GMRV\x03" + bytes(1195)]
sent = 0
end = time.time() + 3
while time.time() < end and sent < 300000:
    try:
        flood.sendto(junk[sent % 4], ("127.0.0.1", port))
    except BlockingIOError:
        time.sleep(0.001)
    sent += 1
answers = 0
try:
    while True:
        flood.recv(1500)
        answers += 1
except BlockingIOError:
    pass
# The server first works through what the flood left in its socket's
# buffer; a real program asks again, as this does, a few times.
reply = b""
for attempt in range(5):
    reply = create("127.0.0.2")
    if reply:
        break
after = rss()
print(f"flood: {sent} datagrams from one address in 3 s, {answers} answered; server memory {before} kB before, {after} kB after")
assert reply[:5] == b"GMRV\x81", "a real host got no room during the flood"
assert answers <= 250, "the flooding address was answered too often"
assert after - before < 1024, "the server grew under the flood"
PY
  grep -q "north-wind" server.log && fail "the relay's secret reached the log"
  created=$(grep -c "created by 127.0.0.9" server.log)
  [ "$created" -le 4 ] || fail "one address held $created rooms"
  kill -TERM "$server_pid"
  wait_pid "$server_pid" 5
  [ "$code" = 0 ] || fail "SIGTERM ended the server with $code"
  grep -q "stopping on signal 15" server.log || fail "no stopping line"
}

hall_case() {
  # A data folder that is not there ends it at once with what to check.
  "$server" --listen "127.0.0.1:$(free_port)" --data-dir "$work/missing" 2> missing.log
  [ $? = 1 ] && grep -q "hall.sqlite.*check that its folder exists" missing.log ||
    fail "a missing data folder was not named: $(cat missing.log)"
  port=$(free_port)
  "$server" --listen "127.0.0.1:$port" --data-dir "$work" >server.out 2>server.log &
  server_pid=$!
  pids="$pids $server_pid"
  wait_for server.log 10 "answering on" || fail "the server did not start"
  grep -q "the hall of fame answers on TCP 127.0.0.1:$port" server.log || fail "no hall of fame named"
  board=$(curl -s --max-time 5 "http://127.0.0.1:$port/api/leaderboard?mode=normal")
  echo "$board" | grep -q '"entries":\[\]' || fail "no empty leaderboard over TCP: $board"
  [ -f "$work/hall.sqlite" ] || fail "no hall.sqlite in the data folder"
  # A room over UDP on the same port, with a host that prints its code.
  "$random_script" 5 10 versus > match.txt
  "$grelmont" --host --server "127.0.0.1:$port" --headless --script match.txt --frames 10 \
    >host.out 2>host.err &
  host_pid=$!
  pids="$pids $host_pid"
  wait_for host.out 15 "room code: " || fail "no room code from the server that serves the hall"
  kill "$host_pid" 2>/dev/null
  kill -TERM "$server_pid"
  code=0
  wait "$server_pid" || code=$?
  [ "$code" = 0 ] || fail "the server ended with code $code on SIGTERM"
  curl -s --max-time 2 "http://127.0.0.1:$port/" >/dev/null && fail "the hall of fame still answers"
  grep -q "stopping on signal 15" server.log || fail "no stopping line"
}

# GETs http://127.0.0.1:$port$1 into stdout (nothing when it fails).
http_get() {
  python3 -c 'import sys, urllib.request
try: sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())
except Exception: pass' "http://127.0.0.1:$port$1"
}

watch_case() {
  # Played at the real pace: the server takes no faster stream.
  frames=1200
  match 37
  start_server --data-dir "$work"
  args="--headless --script match.txt --frames $frames --frame-ms 30"
  # shellcheck disable=SC2086
  "$grelmont" --host --server "127.0.0.1:$port" $args --dump-final host.final > host.out 2> host.err &
  host=$!; pids="$pids $host"
  wait_for host.out 10 "^watch code: " || fail "no watch code on the host's stdout"
  code_text=$(sed -n 's/^room code: //p' host.out)
  watch_code=$(sed -n 's/^watch code: //p' host.out)
  [ "$watch_code" = "$(echo "$code_text" | cut -c1-9)" ] || fail "the watch code $watch_code is not the room code's first two groups"
  # shellcheck disable=SC2086
  "$grelmont" --join "$code_text" --server "127.0.0.1:$port" $args --dump-final join.final > join.out 2> join.err &
  join=$!; pids="$pids $join"
  # The watcher comes in the middle, once the list shows a third played.
  i=0
  until http_get /api/live | python3 -c 'import json, sys; sys.exit(0 if any(m["frames"] > 400 for m in json.load(sys.stdin)["matches"]) else 1)' 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 300 ] || fail "the live list never showed the match past frame 400"
    sleep 0.1
  done
  "$grelmont" --watch "$watch_code" --server "127.0.0.1:$port" --headless --dump-final watch.final > watch.out 2> watch.err &
  watcher=$!; pids="$pids $watcher"
  wait_pid $join 120; join_code=$code
  wait_pid $host 20; host_code=$code
  wait_pid $watcher 60; watch_code_exit=$code
  echo "watch: $(tail -n 1 watch.out)"
  [ "$host_code" = 0 ] && [ "$join_code" = 0 ] || fail "exit codes host $host_code join $join_code"
  [ "$watch_code_exit" = 0 ] || fail "the watcher ended with $watch_code_exit"
  [ "$(tail -n 1 host.final)" = "$expected" ] || fail "the host's last frame differs from the runner's"
  [ "$(tail -n 1 watch.final)" = "$expected" ] || fail "the watcher's last frame differs from the players'"
  joined=$(sed -n 's/.*joined with \([0-9]*\) frames.*/\1/p' watch.out)
  [ "${joined:-0}" -gt 400 ] || fail "the watcher did not join in the middle (at ${joined:-?})"
  grep -q "its recording is http://127.0.0.1:$port/api/matches/[0-9]*/recording" watch.err || fail "the watcher did not name the recording"
  # The recent match and its recording.
  id=$(http_get '/api/matches?limit=5' | python3 -c 'import json, sys; m = json.load(sys.stdin)["matches"][0]; print(m["id"] if m["frames"] == '$frames' and m["ending"] == "finished" else "")')
  [ -n "$id" ] || fail "the match is not listed among the recent matches"
  http_get "/api/matches/$id/recording" > recording.txt
  "$replay" recording.txt --frames "$frames" --trace recorded.jsonl --assets . || fail "the runner cannot play the recording"
  [ "$(tail -n 1 recorded.jsonl)" = "$expected" ] || fail "the recording does not replay to the players' end"
  # Not a code, an unknown code, and a server whose hall is off.
  "$grelmont" --watch 2222-222 --server "127.0.0.1:$port" --headless > bad.out 2> bad.err
  [ $? = 2 ] && grep -q "is not a watch code" bad.err || fail "a watch code of the wrong length is not refused"
  "$grelmont" --watch 2222-2222 --server "127.0.0.1:$port" --headless > unknown.out 2> unknown.err
  [ $? = 1 ] && grep -q "no live match has the watch code 2222-2222" unknown.err || fail "an unknown code is not refused"
  kill "$server_pid"; wait "$server_pid" 2>/dev/null
  start_server
  "$grelmont" --watch "$watch_code" --server "127.0.0.1:$port" --headless > off.out 2> off.err
  [ $? = 1 ] && grep -q "no answer from the hall of fame at http://127.0.0.1:$port" off.err || fail "a server without its hall is not said"
}

case "$case_name" in
  room_match) room_match ;;
  hall) hall_case ;;
  quick_match) quick_match ;;
  wrong_code) wrong_code ;;
  forged_hello) forged_hello ;;
  server) server_case ;;
  failures) failures_case ;;
  watch) watch_case ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
