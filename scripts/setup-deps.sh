#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing lyclip need.
# Idempotent: when everything is already there it returns at once.
set -euo pipefail

BUILD_PKGS=(
  build-essential cmake ninja-build pkg-config ccache
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev libqt5x11extras5-dev qttranslations5-l10n
  libx11-dev libxtst-dev libxcb1-dev
  libsqlite3-dev libsqlitecpp-dev nlohmann-json3-dev libsodium-dev libcurl4-openssl-dev
  libzip-dev libfreexl-dev
  libbenchmark-dev
)
RUN_PKGS=(
  xvfb xauth fonts-noto-cjk fonts-dejavu-core
)
TEST_PKGS=(
  x11-utils xdotool xclip openbox imagemagick util-linux rclone openssl libxlsxwriter-dev
  xterm xfce4-terminal zipcmp zipmerge ziptool
  wine wine64 fonts-wine g++-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev llvm clang-format-14
  desktop-file-utils appstream dpkg-dev
)

want=("${BUILD_PKGS[@]}" "${RUN_PKGS[@]}")
if [ "${1:-}" = "--tests" ]; then
  want+=("${TEST_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
