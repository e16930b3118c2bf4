#!/usr/bin/env python3
"""varnow against the floor of its work (reading, mixing down, resampling).

Generates a 30-minute 48 kHz stereo base and ten 3-minute clips cut from it
at known offsets (cached in bench/out), then times the full alignment run and
the floor helper, prints medians, the ratio, peak memory against the base's
size, and checks that every clip was found at its true offset.
"""
import os
import re
import subprocess
import sys

from bench_util import build, noise_wav, out, run_timed

varnow = os.path.join(build, "src", "varnow", "varnow")
floor = os.path.join(build, "bench", "varnow_floor")
rate = 48000
base = noise_wav("varnow-base.wav", 1800, 0.37, 90)
offsets = [rate * 60 * k + 1237 * k for k in range(1, 11)]
clips = []
for k, offset in enumerate(offsets):
    clip = os.path.join(out, f"varnow-clip{k}.wav")
    if not os.path.exists(clip):
        subprocess.run(["sox", "-q", base, clip, "trim", f"{offset}s", f"{rate * 180}s"], check=True)
    clips.append(clip)

runs = int(sys.argv[1]) if len(sys.argv) > 1 else 3
cmd = [varnow, "-b", base, "-n", str(len(clips)), "-i", *clips, "-m", "-M"]
result = subprocess.run(cmd, capture_output=True, text=True, check=True)
found = [int(m) for m in re.findall(r"determined_in:(-?\d+);", result.stdout)]
ok = found == offsets

run_timed(["cat", base, *clips], runs=1)
t_varnow, rss = run_timed(cmd, runs)
t_floor, _ = run_timed([floor, "1000", base, *clips], runs)
base_frames = (os.path.getsize(base) - 44) // 4
print(f"base 30 min 48 kHz stereo, ten 3-min clips; median of {runs} runs")
print(f"varnow           {t_varnow:8.2f} s")
print(f"floor            {t_floor:8.2f} s")
print(f"varnow / floor   {t_varnow / t_floor:8.2f}   (goal <= 1.35, with -M)")
print(f"peak RSS         {rss / 1024:8.0f} MiB = {rss * 1024 / (4 * base_frames):.2f} x (4 B x base frames)   (goal <= 2.5)")
print(f"offsets          {'all found exactly' if ok else f'MISMATCH: {found} vs {offsets}'}")
sys.exit(0 if ok else 1)
