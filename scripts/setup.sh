#!/bin/bash
# Installs every Debian package the project needs (skipping what is present),
# then configures and builds. Idempotent; run as root on Debian 12.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build}"
shift || true

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev googletest
  libboost1.81-dev libboost-json1.81-dev libboost-random1.81-dev libboost-system1.81-dev
  libwebsocketpp-dev
  libmlt-dev libmlt++-dev libmlt7 libmlt-data
  libsdl2-dev
  libsndfile1-dev libsamplerate0-dev libfftw3-dev libltc-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libx11-dev libxml2-dev clang libclang-rt-14-dev
  xvfb xdotool x11-utils sox ffmpeg python3
  chromium chromium-driver python3-selenium
  groff-base librsvg2-bin libpng-dev lintian
  slurm-wlm munge
  shotcut melt kdenlive openshot-qt dbus
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages (${missing[*]}); run as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" -j"$(nproc)"
