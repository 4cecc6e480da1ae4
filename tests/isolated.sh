#!/bin/sh
# isolated.sh BASE COMMAND...: runs a test with a home, XDG folders and a
# temporary folder of its own under BASE (in the build tree), removed at the
# end, so that no test writes into the real home or leaves files in /tmp.
set -u
base=$1
shift
mkdir -p "$base" && base=$(cd "$base" && pwd) || exit 1
own=$(mktemp -d "$base/test-XXXXXX") || exit 1
cleanup() { rm -rf "$own"; }
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
for folder in home config data cache state runtime tmp; do mkdir -m 700 "$own/$folder" || exit 1; done
export HOME="$own/home" XDG_CONFIG_HOME="$own/config" XDG_DATA_HOME="$own/data" XDG_CACHE_HOME="$own/cache" \
  XDG_STATE_HOME="$own/state" XDG_RUNTIME_DIR="$own/runtime" TMPDIR="$own/tmp" TEST_TMPDIR="$own/tmp"
"$@"
