#!/usr/bin/env bash
# The dependency check of the play and test commands, on a machine made up by
# stand-ins for dpkg-query, npm, locale and id: an ordinary user is told every
# missing step at once (the apt line, npm, the npm package, the locale), and
# nothing is installed; with nothing missing nothing is said.
set -euo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$work/bin"
# Installed: cmake alone. No npm at all. Only the C locale.
cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/sh
for last; do :; done
[ "$last" = cmake ] && printf 'install ok installed'
exit 0
STAND_IN
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
printf '#!/bin/sh\nprintf "C\\nC.utf8\\nPOSIX\\n"\n' >"$work/bin/locale"
for tool in apt-get localedef; do printf '#!/bin/sh\necho "%s was run" >>"%s/ran"\n' "$tool" "$work" >"$work/bin/$tool"; done
chmod +x "$work/bin/"*
# The commands the check calls, and nothing else: no npm.
for tool in bash grep sh cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done

code=0
PATH=$work/bin bash -c '. "$1/scripts/deps.sh" && ensure_test_dependencies' _ "$root" 2>"$work/said" || code=$?
[ "$code" -ne 0 ] || fail "an ordinary user with missing packages was let through"
[ ! -e "$work/ran" ] || fail "an ordinary user's check installed: $(cat "$work/ran")"
said=$(cat "$work/said")
grep -q '^  apt-get install -y .*libsdl2-dev.* file.* nodejs npm$' <<<"$said" || fail "no apt line with nodejs and npm: $said"
! grep -q 'apt-get install -y.* cmake ' <<<"$said" || fail "an installed package is listed: $said"
grep -qx '  npm install -g puppeteer-core@[0-9.]*' <<<"$said" || fail "no npm line: $said"
grep -qx '  localedef -i ja_JP -f UTF-8 ja_JP.UTF-8' <<<"$said" || fail "no locale line: $said"
[ "$(grep -c '^  ' <<<"$said")" -eq 3 ] || fail "not the three steps: $said"

# Everything there: silent success.
printf '#!/bin/sh\nprintf "install ok installed"\n' >"$work/bin/dpkg-query"
printf '#!/bin/sh\nprintf "C\\nja_JP.utf8\\n"\n' >"$work/bin/locale"
mkdir -p "$work/npm/puppeteer-core"
version=$(bash -c '. "$1/scripts/deps.sh"; echo "${npm_test_packages[0]##*@}"' _ "$root")
printf '{ "version": "%s" }\n' "$version" >"$work/npm/puppeteer-core/package.json"
printf '#!/bin/sh\necho "%s/npm"\n' "$work" >"$work/bin/npm"
chmod +x "$work/bin/"*
PATH=$work/bin bash -c '. "$1/scripts/deps.sh" && ensure_test_dependencies' _ "$root" >"$work/out" 2>&1 ||
  fail "nothing missing, yet: $(cat "$work/out")"
[ ! -s "$work/out" ] || fail "nothing missing, yet it said: $(cat "$work/out")"
echo "deps: ok"
