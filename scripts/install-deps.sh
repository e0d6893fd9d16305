#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and ./run need; does nothing when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite qttranslations5-l10n
  qt5keychain-dev
  libcurl4-openssl-dev libapr1-dev libaprutil1-dev libmxml-dev
  libcpp-httplib-dev
  librsvg2-bin
  fonts-noto-cjk
  # xvfb-run (scripts/screenshot.sh) needs xauth, which xvfb only recommends.
  xvfb xauth imagemagick
  dbus dbus-x11 gnome-keyring
  # Desktop integration: validating the menu entry and metainfo, and building the Debian package.
  desktop-file-utils appstream dpkg-dev file
  curl python3
  # The fuzz targets: clang and its libFuzzer/sanitizer runtimes of the same version.
  clang libclang-rt-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
