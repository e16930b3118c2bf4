#!/usr/bin/env python3
"""tamsic against the cost of reading its input (cat) and against sox stat and
ffmpeg's astats reset every slice.

Generates 20-minute 48 kHz 16-bit WAVs (stereo, mono, 6 channels) once
(cached in bench/out), times each command several times and prints medians and
ratios. Peak memory is also measured on a 4-minute file, to show it does not
grow with the input.
"""
import os
import shutil
import subprocess
import sys

from bench_util import build, out, run_timed

tamsic = os.path.join(build, "src", "tamsic", "tamsic")
runs = int(sys.argv[1]) if len(sys.argv) > 1 else 7


def noise(name, seconds, channels):
    """Pink noise under a slow tremolo, so slice levels differ."""
    path = os.path.join(out, name)
    if not os.path.exists(path):
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", str(channels), "-b", "16", path,
                        "synth", str(seconds), "pinknoise", "tremolo", "0.05", "80"], check=True)
    return path


stereo = noise("tamsic-20min.wav", 20 * 60, 2)
mono = noise("tamsic-20min-mono.wav", 20 * 60, 1)
six = noise("tamsic-20min-6ch.wav", 20 * 60, 6)
short_wav = noise("tamsic-4min.wav", 4 * 60, 2)
ffmpeg = shutil.which("ffmpeg")

print(f"20-minute 48 kHz 16-bit files; median of {runs} runs")
for label, path, goal in (("stereo", stereo, 1.2), ("mono", mono, 1.5), ("6 channels", six, 1.5)):
    run_timed(["cat", path], runs=1)  # into the page cache
    t_tamsic, rss_long = run_timed([tamsic, "5", "30", path], runs)
    t_cat, _ = run_timed(f"cat '{path}' > /dev/null", runs, shell=True)
    print(f"{label:11s} tamsic {t_tamsic * 1000:7.1f} ms   cat {t_cat * 1000:6.1f} ms   "
          f"tamsic / cat {t_tamsic / t_cat:5.2f} (goal <= {goal})   peak RSS {rss_long} KiB")
    if label == "stereo":
        t_sox, _ = run_timed(["sox", path, "-n", "stat"], runs)
        print(f"{'':11s} sox stat {t_sox * 1000:7.1f} ms   sox / tamsic {t_sox / t_tamsic:5.2f} (goal >= 4)")
        if ffmpeg:
            astats = [ffmpeg, "-nostdin", "-v", "error", "-i", path, "-af",
                      "asetnsamples=n=240000,astats=metadata=1:reset=1", "-f", "null", "-"]
            t_ffmpeg, _ = run_timed(astats, max(1, runs // 3))
            print(f"{'':11s} ffmpeg astats (reset every 5 s) {t_ffmpeg * 1000:7.1f} ms   "
                  f"ffmpeg / tamsic {t_ffmpeg / t_tamsic:6.1f}")
        _, rss_short = run_timed([tamsic, "5", "30", short_wav], 1)
        print(f"{'':11s} peak RSS {rss_short} KiB on 4 min, {rss_long} KiB on 20 min")
