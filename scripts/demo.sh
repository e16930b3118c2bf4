#!/bin/bash
# Demonstration: makes its own input files and runs every program on them.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== tamsic: 2-second slices, loudest 40 %, on a 12-second stereo recording"
# A tone whose loudness rises, falls and rises again.
sox -q -n -r 8000 -c 2 -b 16 "$work/moments.wav" synth 12 sine 440 \
    remix - - vol 0.8 fade q 4 12 3
"$build/src/tamsic/tamsic" 2 40 "$work/moments.wav"
