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

echo
echo "== varnow: three clips aligned against a 60-second base (one starts 2 s before it)"
sox -q -n -r 48000 -c 2 -b 16 "$work/base.wav" synth 60 pinknoise tremolo 0.3 90
sox -q "$work/base.wav" "$work/clip-a.wav" trim 12.5 4
sox -q "$work/base.wav" -c 1 "$work/clip-b.wav" trim 41 6
# Two seconds of silence, then the first four seconds of the base.
sox -q "$work/base.wav" "$work/clip-c.wav" trim 0 4 pad 2 0
(cd "$work" && "$build/src/varnow/varnow" -b base.wav -n 3 -i clip-a.wav clip-b.wav clip-c.wav -d -m)
ls "$work"/*.varnow | xargs -n1 basename

echo
echo "== varnow -t: how much noise the alignment survives on that base (quiet, 20-second excerpts)"
VARNOW_TEST_SEED=1 "$build/src/varnow/varnow" -b "$work/base.wav" -t -ts 20 -nt 3 -q
