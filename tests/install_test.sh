#!/usr/bin/env bash
# The Debian package in a fresh Debian root:
#   install_test.sh SOURCE_DIR WORK_DIR VERSION
# Builds the programs for /usr, packs them with CPack, makes a minimal Debian
# root with debootstrap from this machine's own package source, installs the
# package there with apt (which brings its dependencies), and runs
# grelmont --version and a headless replay from the installed paths. Needs
# root; exit code 77 (skipped) otherwise.
set -euo pipefail

source_dir=$(cd "$1" && pwd)
work=$2
expected_version="grelmont $3"
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: debootstrap and chroot need root"
  exit 77
fi
for tool in debootstrap cpack dpkg-deb chroot; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing" >&2; exit 1; }
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# ---- The package ----
build=$work/build
cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DGRELMONT_TESTS=OFF >"$work/cmake.log" 2>&1 || fail "configure: $work/cmake.log"
cmake --build "$build" -j"$(nproc)" >"$work/build.log" 2>&1 || fail "build: $work/build.log"
(cd "$build" && cpack >"$work/cpack.log" 2>&1) || fail "cpack: $work/cpack.log"
deb=$(ls "$build"/grelmont_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb: $work/cpack.log"
contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/grelmont ./usr/bin/grelmont-replay ./usr/share/grelmont/GM2.bmp \
  ./usr/share/grelmont/cell111.bmp ./usr/share/grelmont/sounds/hero_shot.wav \
  ./usr/share/man/man6/grelmont.6 ./usr/share/man/man6/grelmont-replay.6 \
  ./usr/share/applications/grelmont.desktop ./usr/share/icons/hicolor/scalable/apps/grelmont.svg; do
  grep -q " $path\$" <<<"$contents" || fail "the package has no $path"
done

# ---- A fresh root from this machine's own Debian source ----
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $0 !~ /security/ { print $2; exit }' /etc/apt/sources.list)
fi
[ -n "$mirror" ] && [ -n "$codename" ] || fail "no Debian package source found in /etc/apt"
root=$work/root
for try in 1 2 3; do
  rm -rf "$root"
  debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 && break
  [ "$try" -lt 3 ] || fail "debootstrap: $work/debootstrap.log"
done

cp "$deb" "$root/tmp/grelmont.deb"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }
for try in 1 2 3; do
  in_root apt-get update >"$work/apt.log" 2>&1 &&
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y /tmp/grelmont.deb >>"$work/apt.log" 2>&1 && break
  [ "$try" -lt 3 ] || fail "apt-get install in the new root: $work/apt.log"
done

# ---- The installed programs ----
version=$(in_root grelmont --version) || fail "grelmont --version failed"
[ "$version" = "$expected_version" ] || fail "grelmont --version printed '$version', not '$expected_version'"

printf '10 down X\n40 up X\n60 down 2\n200 up 2\n' >"$root/tmp/script.txt"
in_root grelmont-replay /tmp/script.txt --frames 400 --assets /usr/share/grelmont \
  --trace /tmp/installed.jsonl >"$work/replay.log" 2>&1 || fail "installed replay: $work/replay.log"
"$build/runner/grelmont-replay" "$root/tmp/script.txt" --frames 400 \
  --assets "$build/assets" --trace "$work/built.jsonl" || fail "the built runner failed"
cmp -s "$root/tmp/installed.jsonl" "$work/built.jsonl" || fail "the installed runner's trace differs from the built one's"
echo "PASS: the package installs in a fresh $codename root and runs ($version)"
rm -rf "$root"
