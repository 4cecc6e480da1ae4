# Sourced by the play and test commands: finds everything that is missing
# (Debian packages, the npm package of the browser tests, the locale of the
# Windows program's tests) before anything is built. As root it installs it
# all; otherwise it prints every step to run as root at once, and fails.

build_packages=(cmake g++ make pkg-config scdoc libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev
  libfontconfig-dev fonts-unifont libenet-dev libinih-dev libebur128-dev libavcodec-dev libavformat-dev
  libswscale-dev libswresample-dev libavutil-dev
  libcpp-httplib-dev nlohmann-json3-dev libsodium-dev libsqlite3-dev libpq-dev libcurl4-openssl-dev
  libssl-dev libnice-dev libglib2.0-dev)
# file: CPack's dependency scan of the Debian package calls it.
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick
  mingw-w64 wine wine64 fonts-ipafont-gothic locales xauth debootstrap dpkg-dev clang
  libclang-rt-14-dev emscripten chromium file ffmpeg postgresql sqlite3
  coturn nftables vde2 iproute2 python3 curl)

# The browser tests' driver, from the npm registry; node and npm come with
# Debian's nodejs and npm packages where the machine has neither.
npm_test_packages=(puppeteer-core@24.43.1)

# The Windows program's tests run in this locale too.
test_locales=(ja_JP.UTF-8)

missing_packages=()
missing_npm_packages=()
missing_locales=()

find_missing_packages() {
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing_packages+=("$package")
  done
}

# Without npm every package is missing, and npm comes with the Debian packages.
find_missing_npm_packages() {
  local root="" package
  if command -v npm >/dev/null; then
    root=$(npm_config_logs_max=0 npm root -g)  # no debug log left in the home
  else
    find_missing_packages nodejs npm
  fi
  for package in "$@"; do
    [ -n "$root" ] && [ -f "$root/${package%@*}/package.json" ] &&
      grep -q "\"version\": \"${package##*@}\"" "$root/${package%@*}/package.json" && continue
    missing_npm_packages+=("$package")
  done
}

# A locale such as ja_JP.UTF-8, which `locale -a` lists as ja_JP.utf8.
find_missing_locales() {
  local name
  for name in "$@"; do
    locale -a 2>/dev/null | grep -ix "${name%%.*}\.utf-\?8" >/dev/null || missing_locales+=("$name")
  done
}

# Installs what the find_missing_* functions collected when run as root;
# otherwise prints all of it and fails.
ensure_missing() {
  [ ${#missing_packages[@]} -eq 0 ] && [ ${#missing_npm_packages[@]} -eq 0 ] &&
    [ ${#missing_locales[@]} -eq 0 ] && return 0
  local name
  if [ "$(id -u)" -ne 0 ]; then
    {
      echo "Missing to build and test. Run as root, then this command again:"
      [ ${#missing_packages[@]} -eq 0 ] || echo "  apt-get install -y ${missing_packages[*]}"
      for name in "${missing_npm_packages[@]}"; do echo "  npm install -g $name"; done
      for name in "${missing_locales[@]}"; do echo "  localedef -i ${name%%.*} -f ${name#*.} $name"; done
    } >&2
    return 1
  fi
  if [ ${#missing_packages[@]} -gt 0 ]; then
    echo "Installing: ${missing_packages[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing_packages[@]}" >/dev/null ||
      return 1
  fi
  for name in "${missing_npm_packages[@]}"; do
    echo "Installing from npm: $name"
    npm install -g --no-fund --no-audit "$name" >/dev/null || return 1
  done
  for name in "${missing_locales[@]}"; do
    echo "Making the locale $name"
    localedef -i "${name%%.*}" -f "${name#*.}" "$name" || return 1
  done
  missing_packages=() missing_npm_packages=() missing_locales=()
}

# The Debian packages alone (the play, soak, fuzz and bench commands).
ensure_packages() {
  find_missing_packages "$@"
  ensure_missing
}

# npm packages alone (the web rows of the bench command).
ensure_npm_packages() {
  find_missing_npm_packages "$@"
  ensure_missing
}

# Everything the test command needs: every missing step is known before the
# first one is taken. The npm packages and the locale are looked for once the
# Debian packages are there (npm and localedef come with them).
ensure_test_dependencies() {
  find_missing_packages "${build_packages[@]}" "${test_packages[@]}"
  find_missing_npm_packages "${npm_test_packages[@]}"
  find_missing_locales "${test_locales[@]}"
  ensure_missing || return 1
  find_missing_npm_packages "${npm_test_packages[@]}"
  find_missing_locales "${test_locales[@]}"
  ensure_missing
}
