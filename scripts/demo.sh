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
echo "== vell-plot: pictures of tamsic's slices and of where varnow placed the clips (-M verdicts)"
pictures="${DEMO_PICTURES:-$root/demo-pictures}"
mkdir -p "$pictures"
"$build/src/tamsic/tamsic" 2 40 "$work/moments.wav" | "$build/src/plot/vell-plot" levels -s 2 moments.wav \
    > "$pictures/levels.svg"
(cd "$work" && "$build/src/varnow/varnow" -b base.wav -n 3 -i clip-a.wav clip-b.wav clip-c.wav -m -M) |
    "$build/src/plot/vell-plot" timeline -b "$work/base.wav" > "$pictures/timeline.svg"
for picture in levels timeline; do
    if command -v rsvg-convert > /dev/null; then
        rsvg-convert "$pictures/$picture.svg" -o "$pictures/$picture.png"
    fi
done
ls "$pictures"/*

echo
echo "== varnow -t: how much noise the alignment survives on that base (quiet, 20-second excerpts)"
VARNOW_TEST_SEED=1 "$build/src/varnow/varnow" -b "$work/base.wav" -t -ts 20 -nt 3 -q

echo
echo "== brindel: the player against brindel-console; one pushed document plays for a few seconds"
cat > "$work/demo.mlt" <<'XML'
<?xml version="1.0"?>
<mlt title="demo">
  <producer id="colour" in="0" out="249">
    <property name="length">250</property>
    <property name="mlt_service">color</property>
    <property name="resource">#ff2080c0</property>
  </producer>
  <playlist id="main"><entry producer="colour" in="0" out="249"/></playlist>
</mlt>
XML
mkfifo "$work/console-in"
"$build/src/brindel/brindel-console" 0 < "$work/console-in" > "$work/console.out" &
console=$!
exec 3> "$work/console-in"
for _ in $(seq 100); do grep -q listening "$work/console.out" && break; sleep 0.05; done
port="$(head -1 "$work/console.out" | tr -dc 0-9)"
if [ -z "${DISPLAY:-}" ]; then
    # No display: the window is drawn by SDL's dummy drivers.
    export SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
fi
"$build/src/brindel/brindel" -uri "ws://127.0.0.1:$port" -e "play u0" \
    > "$work/brindel.out" 2> "$work/brindel.err" &
player=$!
sleep 2
echo "push $work/demo.mlt" >&3
sleep 4
echo "exec usta u0" >&3
sleep 0.5
echo "stop" >&3
status=0
wait "$player" || status=$?
exec 3>&-
wait "$console" || true
echo "-- brindel's standard output (exit status $status):"
cat "$work/brindel.out"
echo "-- packets the console received ($(grep -c '"m":3,' "$work/console.out") status notifications; one per second shown):"
grep -vE '"m":3,' "$work/console.out" | grep -v listening || true
grep -E '"m":3,' "$work/console.out" | grep -E '"position":(0|[0-9]*(00|25|50|75)),' || true
