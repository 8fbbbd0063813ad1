# Shared by tools/run and tools/test: installs what is missing, configures and builds.
# shellcheck shell=bash

VORLAK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
VORLAK_BUILD=${VORLAK_BUILD:-$VORLAK_ROOT/build}

# Debian packages the build, the program and the tests need.
VORLAK_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-translations-l10n zlib1g-dev libpng-dev libgl-dev libcdio-dev libpulse-dev libsndfile1-dev
  libudev-dev libgtest-dev libsodium-dev minisign libdiscid-dev whipper libflac-dev flac
  pulseaudio pulseaudio-utils fonts-comic-neue dbus-daemon dbus-bin dbus-session-bus-common
  dpkg-dev desktop-file-utils appstream lintian man-db groff-base
  xvfb openbox trayer xdotool x11-utils imagemagick
  at-spi2-core python3-pyatspi weston qt6-wayland playerctl
)

vorlak_install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

vorlak_build() {
  vorlak_install_packages "${VORLAK_PACKAGES[@]}" "$@"
  cmake -S "$VORLAK_ROOT" -B "$VORLAK_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$VORLAK_BUILD" -j"$(nproc)"
}
