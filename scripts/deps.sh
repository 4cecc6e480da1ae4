# Sourced by the play and test commands: installs what is missing from Debian's
# packages when run as root, and otherwise prints the apt-get line to run.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

build_packages=(cmake g++ make pkg-config scdoc libsdl2-dev libsdl2-ttf-dev libsdl2-image-dev libsdl2-mixer-dev
  libfontconfig-dev fonts-unifont libenet-dev libinih-dev libsodium-dev libssl-dev libnice-dev libglib2.0-dev)
test_packages=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-utils imagemagick
  mingw-w64 wine wine64 fonts-ipafont-gothic locales xauth debootstrap dpkg-dev clang
  libclang-rt-14-dev emscripten chromium coturn nftables vde2 iproute2 python3)

# The browser tests' driver, from the npm registry; node and npm come with
# Debian's nodejs and npm packages where the machine has neither.
npm_test_packages=(puppeteer-core@24.43.1)

ensure_npm_packages() {
  command -v npm >/dev/null || ensure_packages nodejs npm || return 1
  local root package
  root=$(npm root -g)
  for package in "$@"; do
    [ -f "$root/${package%@*}/package.json" ] &&
      grep -q "\"version\": \"${package##*@}\"" "$root/${package%@*}/package.json" && continue
    if [ "$(id -u)" -eq 0 ]; then
      echo "Installing from npm: $package"
      npm install -g --no-fund --no-audit "$package" >/dev/null || return 1
    else
      echo "Missing npm package. Run as root:" >&2
      echo "  npm install -g $package" >&2
      return 1
    fi
  done
}
