#!/usr/bin/env python3
"""tamsic against the cost of reading its input (cat) and against sox stat.

Generates a 20-minute stereo 48 kHz 16-bit WAV once (cached in bench/out),
times each command several times and prints medians and ratios. Peak memory is
also measured on a 4-minute file, to show it does not grow with the input.
"""
import os
import sys

from bench_util import build, noise_wav, run_timed

tamsic = os.path.join(build, "src", "tamsic", "tamsic")
# A slow tremolo, so slice levels differ.
long_wav = noise_wav("tamsic-20min.wav", 20 * 60, 0.05, 80)
short_wav = noise_wav("tamsic-4min.wav", 4 * 60, 0.05, 80)
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7

# Warm the page cache so every command reads from memory.
run_timed(["cat", long_wav], runs=1)
t_tamsic, rss_long = run_timed([tamsic, "5", "30", long_wav], runs)
t_cat, _ = run_timed(f"cat '{long_wav}' > /dev/null", runs, shell=True)
t_sox, _ = run_timed(["sox", long_wav, "-n", "stat"], runs)
_, rss_short = run_timed([tamsic, "5", "30", short_wav], 1)

print(f"input: 20 min stereo 48 kHz 16-bit, {os.path.getsize(long_wav) / 1e6:.0f} MB; median of {runs} runs")
print(f"tamsic        {t_tamsic * 1000:8.1f} ms")
print(f"cat (floor)   {t_cat * 1000:8.1f} ms")
print(f"sox stat      {t_sox * 1000:8.1f} ms")
print(f"tamsic / cat  {t_tamsic / t_cat:8.2f}   (goal <= 1.5)")
print(f"sox / tamsic  {t_sox / t_tamsic:8.2f}   (goal >= 2)")
print(f"peak RSS      {rss_short} KiB on 4 min, {rss_long} KiB on 20 min")
