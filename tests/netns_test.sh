#!/bin/sh
# Online sessions through real NATs on one machine. Each case builds network
# namespaces of its own (names with this run's id), removed at the end:
#
#   sw   the "internet": a bridge that every WAN link plugs into
#   pub  203.0.113.10: grelmont-server and a TURN relay (coturn)
#   rA   home router of player A: WAN 203.0.113.1, LAN 10.1.0.1, NAT by nftables
#   a    player A, 10.1.0.2
#   rB   home router of player B: WAN 203.0.113.2, LAN 10.2.0.1
#   b    player B, 10.2.0.2
#   (two_level: rB is a carrier's NAT with 100.64.0.1 inside, and rC a home
#    router at 100.64.0.2 with b behind it at 10.3.0.2; direct: b is public,
#    203.0.113.20, without a router)
#
# A router masquerades its WAN and drops on its WAN whatever is not
# established or related, as home routers do; "fully-random" gives a new
# outside port for each destination, as a carrier's NAT does.
#
# Cases and the path both headless peers must take (and end, after a long
# versus match, with the runner's last trace line for the script):
#   punched    both routers masquerade             srflx
#   relayed    both routers fully-random           relay
#   direct     b has a public address              not relayed (a: host)
#   two_level  b behind a home router behind a carrier's NAT   srflx
#   delayed    punched, with 60 ms each way on a's WAN (vde wirefilter)
#   no_path    relayed, with the relay down: both peers end with exit code 1
#              and say that no path worked and what to do next
#   attacks    punched, while a third namespace on the internet floods the
#              server, guesses room ids, joins the full room, and replays and
#              forges the players' captured datagrams with their addresses
#
# Usage: netns_test.sh CASE GRELMONT REPLAY RANDOM_SCRIPT SERVER ASSETS
# Exits 77 (skipped) without root, namespaces, nftables, coturn or vde2.
set -u
case_name=$1 grelmont=$2 replay=$3 random_script=$4 server=$5 assets=$6

skip() { echo "SKIP: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "needs root for network namespaces"
for tool in ip nft turnserver python3; do command -v $tool > /dev/null || skip "needs $tool"; done
if [ "$case_name" = delayed ]; then
  for tool in vde_switch wirefilter; do command -v $tool > /dev/null || skip "needs $tool (vde2)"; done
  [ -c /dev/net/tun ] || skip "needs /dev/net/tun"
fi

id=$$
ns() { echo "gm${id}$1"; }
work=$(mktemp -d "${TMPDIR:-/tmp}/grelmont-netns.XXXXXX")
made=""
cleanup_namespaces() {
  for n in $made; do
    ip netns pids "$n" 2>/dev/null | xargs -r kill -9 2>/dev/null
  done
  for n in $made; do ip netns del "$n" 2>/dev/null; done
  made=""
}
cleanup() {
  cleanup_namespaces
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR"
cp "$assets/GM2.bmp" "$assets/cell111.bmp" "$work/"
cd "$work" || exit 1
unset GRELMONT_ICE_ADDRESSES

fail() {
  echo "FAIL: $*"
  [ -n "${KEEP_DIR:-}" ] && cp -r "$work" "$KEEP_DIR"
  for f in "$work"/*.err "$work"/*.out "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -15 "$f"; }; done
  exit 1
}
in_ns() { n=$(ns "$1"); shift; ip netns exec "$n" "$@"; }

add_ns() {
  n=$(ns "$1")
  ip netns add "$n" || skip "cannot make network namespaces"
  made="$made $n"
  ip -n "$n" link set lo up
}

# A link between namespace $1 (device $2, address $3) and namespace $4
# (device $5, address $6, or "-" for none).
link() {
  ip link add "t$id$2" type veth peer name "u$id$5" || fail "veth"
  ip link set "t$id$2" netns "$(ns "$1")" name "$2"
  ip link set "u$id$5" netns "$(ns "$4")" name "$5"
  [ "$3" != - ] && ip -n "$(ns "$1")" addr add "$3" dev "$2"
  [ "$6" != - ] && ip -n "$(ns "$4")" addr add "$6" dev "$5"
  ip -n "$(ns "$1")" link set "$2" up
  ip -n "$(ns "$4")" link set "$5" up
}

# Plugs namespace $1's device $2 (address $3) into the internet's bridge.
plug() {
  link "$1" "$2" "$3" sw "p$1" -
  ip -n "$(ns sw)" link set "p$1" master br0
}

# Makes namespace $1 a NAT router from LAN device lan to WAN device wan;
# $2 is "" or "fully-random".
router() {
  in_ns "$1" sysctl -q -w net.ipv4.ip_forward=1
  in_ns "$1" nft -f - <<NFT || fail "nftables in $1"
table ip nat {
  chain postrouting { type nat hook postrouting priority 100; oifname "wan" masquerade $2; }
}
table inet filter {
  chain input {
    type filter hook input priority 0; policy accept;
    iifname "wan" ct state established,related accept
    iifname "wan" drop
  }
  chain forward {
    type filter hook forward priority 0; policy drop;
    iifname "lan" accept
    iifname "wan" ct state established,related accept
  }
}
NFT
}

build() {  # $1: masquerade mode of both routers; $2: layout (homes, direct, two_level)
  add_ns sw
  ip -n "$(ns sw)" link add br0 type bridge
  ip -n "$(ns sw)" link set br0 up
  # The internet's far side: every address beyond the bridge goes there and
  # is dropped without a word (a relay that is told "unreachable" ends the
  # allocation, as on a real network it never is).
  ip -n "$(ns sw)" addr add 203.0.113.254/24 dev br0
  add_ns pub
  plug pub wan 203.0.113.10/24
  ip -n "$(ns pub)" route add default via 203.0.113.254
  add_ns rA; add_ns a
  plug rA wan 203.0.113.1/24
  ip -n "$(ns rA)" route add default via 203.0.113.254
  link rA lan 10.1.0.1/24 a eth0 10.1.0.2/24
  ip -n "$(ns a)" route add default via 10.1.0.1
  router rA "$1"
  add_ns b
  case "$2" in
    direct)
      plug b wan 203.0.113.20/24
      ip -n "$(ns b)" route add default via 203.0.113.254 ;;
    homes)
      add_ns rB
      plug rB wan 203.0.113.2/24
      ip -n "$(ns rB)" route add default via 203.0.113.254
      link rB lan 10.2.0.1/24 b eth0 10.2.0.2/24
      ip -n "$(ns b)" route add default via 10.2.0.1
      router rB "$1" ;;
    two_level)
      add_ns rB; add_ns rC
      plug rB wan 203.0.113.2/24
      ip -n "$(ns rB)" route add default via 203.0.113.254
      link rB lan 100.64.0.1/24 rC wan 100.64.0.2/24
      ip -n "$(ns rC)" route add default via 100.64.0.1
      link rC lan 10.3.0.1/24 b eth0 10.3.0.2/24
      ip -n "$(ns b)" route add default via 10.3.0.1
      router rB "$1"
      router rC "$1" ;;
  esac
}

start_services() {
  umask 077
  head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n' > turn-secret
  printf 'use-auth-secret\nstatic-auth-secret=%s\nrealm=grelmont\n' "$(cat turn-secret)" > turnserver.conf
  umask 022
  in_ns pub turnserver -c "$work/turnserver.conf" --db="$work/turndb" --listening-ip=203.0.113.10 \
    --relay-ip=203.0.113.10 --listening-port=3478 --min-port=49152 --max-port=49500 \
    ${TURN_EXTRA:-} --no-tls --no-dtls --no-cli --no-tcp-relay --log-file=stdout --simple-log --pidfile="$work/turn.pid" \
    > turn.log 2>&1 &
  in_ns pub "$server" --listen 203.0.113.10:7734 --turn 203.0.113.10:3478 --turn-secret-file "$work/turn-secret" \
    > server.out 2> server.log &
  i=0
  until grep -q "answering on" server.log 2>/dev/null && grep -q "listener opened on\|Total General servers" turn.log 2>/dev/null; do
    i=$((i + 1)); [ $i -gt 200 ] && fail "the server or the relay did not start"; sleep 0.05
  done
}

# Adds 60 ms each way on rA's WAN: its link leaves the bridge for a bridge of
# its own with tap A; vde's switch on A and wirefilter join A to tap B on br0.
delay_link() {
  s=$(ns sw)
  ip -n "$s" link add dl0 type bridge
  ip -n "$s" link set dl0 up
  ip -n "$s" link set prA nomaster
  ip -n "$s" link set prA master dl0
  ip -n "$s" tuntap add dev tapa mode tap
  ip -n "$s" tuntap add dev tapb mode tap
  ip -n "$s" link set tapa master dl0
  ip -n "$s" link set tapb master br0
  ip -n "$s" link set tapa up
  ip -n "$s" link set tapb up
  mkdir "$work/vde"
  ip netns exec "$s" vde_switch --daemon --hub --tap tapa --sock "$work/vde" < /dev/null > vde.log 2>&1 || fail "vde_switch"
  ip netns exec "$s" setsid -f sh -c "sleep infinity | wirefilter -v $work/vde:tap://tapb -d 60" < /dev/null > wirefilter.log 2>&1
  # A UDP echo on the public side measures the round trip (bounded tries).
  in_ns pub python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("203.0.113.10", 9999))
s.settimeout(0.5)
end = time.time() + 20
while time.time() < end:
    try:
        data, at = s.recvfrom(64)
        s.sendto(data, at)
    except socket.timeout:
        pass
' &
  ms=$(in_ns a python3 -c '
import socket, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.5)
best = None
for i in range(40):
    t = time.time()
    s.sendto(b"probe", ("203.0.113.10", 9999))
    try:
        s.recv(64)
        rtt = (time.time() - t) * 1000
        best = rtt if best is None else min(best, rtt)
        if i > 5 and best is not None:
            break
    except socket.timeout:
        pass
print(f"{best:.1f}" if best is not None else "none")
')
  [ "$ms" = none ] && fail "no path through the delay"
  echo "round trip through the delay: $ms ms"
  awk -v ms="$ms" 'BEGIN { exit !(ms >= 110) }' || fail "the delay is not there ($ms ms)"
}

wait_for() {  # file seconds text
  i=0
  while [ $i -lt $(($2 * 20)) ]; do
    grep -q -- "$3" "$1" 2>/dev/null && return 0
    sleep 0.05; i=$((i + 1))
  done
  return 1
}

wait_pid() {  # pid seconds; exit code in $code
  i=0
  while kill -0 "$1" 2>/dev/null && [ $i -lt $(($2 * 20)) ]; do sleep 0.05; i=$((i + 1)); done
  if kill -0 "$1" 2>/dev/null; then kill -9 "$1"; wait "$1" 2>/dev/null; code=timeout; return 1; fi
  wait "$1"; code=$?
}

# A long versus match between a (hosting) and b (joining) through the room.
play() {  # expected-path-of-a expected-path-of-b frames
  frames=$3
  "$random_script" 41 "$frames" versus > match.txt
  "$replay" match.txt --frames "$frames" --trace reference.jsonl --assets . || fail "the runner failed"
  expected=$(tail -n 1 reference.jsonl)
  args="--headless --script match.txt --frames $frames --frame-ms 10"
  # shellcheck disable=SC2086
  in_ns a env ${ICE_DEBUG:-} "$grelmont" --host --server 203.0.113.10 $args --dump-final a.final > a.out 2> a.err &
  host=$!
  wait_for a.out 15 "^room code: " || fail "no room code"
  code_text=$(sed -n 's/^room code: //p' a.out)
  [ -n "${attack_hook:-}" ] && $attack_hook
  # shellcheck disable=SC2086
  in_ns b env ${ICE_DEBUG:-} "$grelmont" --join "$code_text" --server 203.0.113.10 $args --dump-final b.final > b.out 2> b.err &
  join=$!
  wait_pid $join 240; join_code=$code
  wait_pid $host 30; host_code=$code
  echo "a: $(tail -n 1 a.out)"
  echo "b: $(tail -n 1 b.out)"
  [ "$host_code" = 0 ] && [ "$join_code" = 0 ] || fail "exit codes a $host_code b $join_code"
  [ "$(tail -n 1 a.final)" = "$expected" ] || fail "a's last frame differs from the runner's"
  [ "$(tail -n 1 b.final)" = "$expected" ] || fail "b's last frame differs from the runner's"
  path_a=$(sed -n 's/.*; path \([a-z]*\),.*/\1/p' a.out)
  path_b=$(sed -n 's/.*; path \([a-z]*\),.*/\1/p' b.out)
  echo "$path_a" | grep -Eqx "$1" || fail "a took the path $path_a, not $1"
  echo "$path_b" | grep -Eqx "$2" || fail "b took the path $path_b, not $2"
}

# Both routers give a new port for each destination and the relay is down:
# neither a punched nor a relayed path can work, and both players are told.
no_path() {
  "$random_script" 42 300 versus > match.txt
  i=0
  until [ -s "$work/turn.pid" ]; do i=$((i + 1)); [ $i -gt 100 ] && fail "the relay wrote no pid file"; sleep 0.05; done
  kill "$(cat "$work/turn.pid")"
  args="--headless --script match.txt --frames 300 --frame-ms 10"
  # shellcheck disable=SC2086
  in_ns a "$grelmont" --host --server 203.0.113.10 $args > a.out 2> a.err &
  host=$!
  wait_for a.out 15 "^room code: " || fail "no room code"
  # shellcheck disable=SC2086
  in_ns b "$grelmont" --join "$(sed -n 's/^room code: //p' a.out)" --server 203.0.113.10 $args > b.out 2> b.err &
  join=$!
  wait_pid $join 90; join_code=$code
  wait_pid $host 30; host_code=$code
  [ "$host_code" = 1 ] && [ "$join_code" = 1 ] || fail "exit codes a $host_code b $join_code"
  for side in a b; do
    grep -q "no path to the other player: neither a direct path nor the relay worked; try again later" $side.err ||
      fail "$side was not told that no path worked: $(cat $side.err)"
  done
}

# The attacker: on the internet's bridge it sees every datagram between the
# routers; it replays and forges them with the players' own addresses, while
# a namespace of its own floods the server and guesses rooms.
attack_hook=""
start_attacks() {
  add_ns x
  plug x wan 203.0.113.66/24
  # Sniffing, replaying and forging from the bridge itself.
  ip netns exec "$(ns sw)" python3 - "$work/attack-path.log" "$work/stop" <<'PY' &
import os, socket, sys, time, random
log = open(sys.argv[1], "w")
# Frames that the routers send into the internet, taken where they enter the
# bridge; each is sent on towards the other router again, byte for byte
# (a replay) and with one bit changed (a forgery with their addresses).
ports = {}
for name in ("prA", "prB"):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
    s.bind((name, 0))
    s.setblocking(False)
    ports[name] = s
toward = {socket.inet_aton("203.0.113.1"): "prA", socket.inet_aton("203.0.113.2"): "prB"}
rng = random.Random(5)
sent, seen, end = 0, 0, time.time() + 150
while time.time() < end and sent < 20000 and not os.path.exists(sys.argv[2]):
    idle = True
    for name, s in ports.items():
        try:
            frame, info = s.recvfrom(2048)
        except BlockingIOError:
            continue
        idle = False
        if info[2] == socket.PACKET_OUTGOING or len(frame) < 43:
            continue
        if frame[12:14] != b"\x08\x00" or frame[23] != 17 or frame[30:34] not in toward:
            continue
        if frame[26:30] not in toward:
            continue
        seen += 1
        if seen % 5:
            continue
        out = ports[toward[frame[30:34]]]
        out.send(frame)
        bad = bytearray(frame)
        at = rng.randrange(42, len(bad))
        bad[at] ^= 1 << rng.randrange(8)
        bad[40:42] = b"\x00\x00"  # no UDP checksum to mend
        out.send(bytes(bad))
        sent += 2
    if idle:
        time.sleep(0.001)
print(f"path attacks: {seen} datagrams seen between the players, {sent} replayed or forged", file=log)
PY
  path_attacker=$!
  in_ns x python3 - "$work/attack-server.log" <<'PY' &
import os, socket, struct, sys, time
log = open(sys.argv[1], "w")
srv = ("203.0.113.10", 7734)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setblocking(False)
create = b"GMRV\x01" + bytes(16) + struct.pack("<HB", 1, 0)
create += bytes(1200 - len(create))
# The guesses bring back the cookie this address got, as a program does.
cookie = bytes(16)
sent, answers, rooms_found, end = 0, 0, 0, time.time() + 4
while time.time() < end and sent < 400000:
    kind = sent % 3
    if kind == 0:
        data = create
    elif kind == 1:
        room = int.from_bytes(os.urandom(5), "little") % (31 ** 7)
        data = b"GMRV\x02" + bytes(16) + struct.pack("<HBQ", 2, 0, room) + cookie
        data += bytes(1200 - len(data))
    else:
        data = os.urandom(1200)
    try:
        s.sendto(data, srv)
    except BlockingIOError:
        time.sleep(0.0005)
    sent += 1
    try:
        while True:
            reply = s.recv(1500)
            answers += 1
            if len(reply) == 37 and reply[4] == 0x84:
                cookie = reply[21:37]
            # A room answered as a joiner's is a guess that found one.
            if len(reply) > 30 and reply[4] == 0x81 and reply[30] == 0:
                rooms_found += 1
    except BlockingIOError:
        pass
print(f"server attacks: {sent} datagrams in 4 s, {answers} answered, {rooms_found} rooms guessed", file=log)
PY
  server_attacker=$!
}

# Benchmark rows (tab-separated, as scripts/bench.sh gathers them): the time
# from --join CODE to the session's start on the punched and the relayed
# path over BENCH_RUNS tries (default 5), and the relay's processor time per
# minute of a relayed match.
now_ms() { python3 -c 'import time; print(int(time.monotonic() * 1000))'; }
join_times() {  # the joiner's milliseconds to the start, one a line
  "$random_script" 43 300 versus > match.txt
  args="--headless --script match.txt --frames 300 --frame-ms 10"
  r=0
  while [ $r -lt "${BENCH_RUNS:-5}" ]; do
    rm -f a.out b.err
    # shellcheck disable=SC2086
    in_ns a "$grelmont" --host --server 203.0.113.10 $args > a.out 2> a.err &
    host=$!
    wait_for a.out 15 "^room code: " || fail "no room code"
    code_text=$(sed -n 's/^room code: //p' a.out)
    start=$(now_ms)
    # shellcheck disable=SC2086
    in_ns b "$grelmont" --join "$code_text" --server 203.0.113.10 $args > b.out 2> b.err &
    join=$!
    wait_for b.err 60 "the session has started" || fail "no start"
    echo $(( $(now_ms) - start ))
    wait_pid $join 60; wait_pid $host 30
    r=$((r + 1))
  done
}
stats() {  # median and p95 of the numbers on stdin
  sort -n | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; p = v[int(NR * 0.95 + 0.999)]; printf "median %d ms, p95 %d ms (%d tries)", m, p, NR }'
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
nat_bench() {
  build "" homes; start_services
  punched=$(join_times | stats)
  cleanup_namespaces
  id="${id}r"
  build fully-random homes; start_services
  relayed=$(join_times | stats)
  turn_pid=$(cat turn.pid)
  "$random_script" 44 3000 versus > match.txt
  args="--headless --script match.txt --frames 3000 --frame-ms 20"
  before=$(cpu_ticks "$turn_pid")
  # shellcheck disable=SC2086
  in_ns a "$grelmont" --host --server 203.0.113.10 $args > a.out 2> a.err &
  host=$!
  wait_for a.out 15 "^room code: " || fail "no room code"
  # shellcheck disable=SC2086
  in_ns b "$grelmont" --join "$(sed -n 's/^room code: //p' a.out)" --server 203.0.113.10 $args > b.out 2> b.err &
  join=$!
  wait_pid $join 120; wait_pid $host 30
  grep -q "path relay," b.out || fail "the relayed match took another path"
  after=$(cpu_ticks "$turn_pid")
  seconds=$(sed -n 's/.* frames in \([0-9.]*\) s.*/\1/p' b.out)
  hz=$(getconf CLK_TCK)
  relay=$(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.0f ms of processor a match-minute (%.1f s match)", t * 1000 / hz * 60 / s, s }')
  printf 'online: --join CODE to the first shared frame, punched path\t-\t-\t%s\t-\n' "$punched"
  printf 'online: --join CODE to the first shared frame, relayed path\t-\t-\t%s\t-\n' "$relayed"
  printf 'online: the TURN relay (coturn) carrying one match\t-\t-\t%s\t-\n' "$relay"
  exit 0
}

case "$case_name" in
  punched) build "" homes; start_services; play srflx srflx 4000 ;;
  relayed) build fully-random homes; start_services; play relay relay 4000 ;;
  no_path) build fully-random homes; start_services; no_path ;;
  direct) build fully-random direct; start_services; play "host|srflx" "host|srflx" 4000 ;;
  two_level) build "" two_level; start_services; play srflx srflx 4000 ;;
  delayed) build "" homes; start_services; delay_link; play srflx srflx 3000
    stalls=$(sed -n 's/.*stalls (\([0-9.]*\)\/s.*/\1/p' b.out)
    awk -v s="$stalls" 'BEGIN { exit !(s < 1.0) }' || fail "b stalled $stalls times a second" ;;
  attacks) build "" homes; start_services; attack_hook=start_attacks; play srflx srflx 4000
    touch stop
    wait_pid "$path_attacker" 10
    wait_pid "$server_attacker" 10
    cat attack-path.log attack-server.log
    grep -q " 0 rooms guessed" attack-server.log || fail "a guess found a room"
    refused=$(sed -n 's/.*, \([0-9]*\) datagrams refused unopened.*/\1/p' a.out b.out | awk '{ t += $1 } END { print t + 0 }')
    [ "$refused" -gt 0 ] || fail "the forged datagrams did not reach the players"
    # The full room: a third player with the same code is turned away.
    in_ns x "$grelmont" --join "$code_text" --server 203.0.113.10 --headless --script match.txt --frames 10 > full.out 2> full.err
    grep -q "two players\|knows no room" full.err || fail "a third player was not turned away" ;;
  bench) nat_bench ;;
  probe) build "${PROBE_MODE:-fully-random}" homes; start_services; eval "$PROBE" ;;
  *) echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
