#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Idempotent: installs only what is missing and stays quiet when everything is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates curl
  clang clang-format libclang-rt-14-dev libglib2.0-dev
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev libx11-dev libxcb1-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libboost1.81-dev libboost-url1.81-dev libboost-filesystem1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libcli11-dev
  xvfb xauth openbox xdotool x11-utils imagemagick fonts-dejavu-core fonts-noto-color-emoji
  dbus-x11 ccache mold
  weston xwayland qt6-wayland
  lintian desktop-file-utils appstream man-db dpkg-dev
  zsh fish  # the shells whose kivo completion scripts the tests load
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
