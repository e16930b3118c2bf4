#!/usr/bin/env python3
"""varnow on recorder files of many hours: peak memory and time per hour.

Bases of 1, 4 and 24 hours (48 kHz stereo 16-bit, W64 past 4 GiB) are put
together from the real recordings of real_material.py: its ten-minute base
again and again, each time 0.2 % faster than the last and under noise of its
own 40 dB down, so that no stretch repeats. A 60 s clip cut from the last hour is placed in
each; the position must be exact. Beside every run, the read-and-resample
floor (varnow_floor: read every file once and resample it to the working
rate) is timed on the same files.

Then one recorder with nine cameras through vell-batch, -j 1 against -j 2.

A base whose run would need more memory than the machine has (varnow holds
the base's working-rate copy and what its correlations need: about 0.25 GB
an hour at most up to 4 hours, then 0.5 GB and 0.02 GB an hour, as a
longer base is correlated in blocks; it reads the base's own sound back
from the file) is
skipped and says so. The 24 h base needs about 34 GB of disk while it is
made. Files go to bench/out/long (not committed).

usage: long_base.py [--hours 1,4,24] [--varnow BIN]
"""
import argparse
import json
import os
import subprocess
import sys
import time

from bench_util import build, here, out

RATE = 48000
CLIP_SECONDS = 60
GB = 1e9


def available_memory():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def run(cmd, **kw):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def timed(cmd):
    """(seconds, peak RSS in bytes, standard output) of one run of cmd."""
    start = time.perf_counter()
    child = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    output = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("failed: %s" % " ".join(cmd))
    return seconds, usage.ru_maxrss * 1024, output


def ten_minutes():
    manifest = subprocess.run([sys.executable, os.path.join(here, "real_material.py")], check=True,
                              capture_output=True, text=True).stdout.strip().splitlines()[-1]
    return os.path.join(os.path.dirname(manifest), "base.wav")


def piece_length(path):
    return int(subprocess.run(["soxi", "-s", path], check=True, capture_output=True, text=True).stdout)


def long_base(folder, source, hours):
    """A base of `hours` made of the source, each time at another speed and
    under fresh noise."""
    ext = "w64" if hours * 3600 * RATE * 4 >= 4 * 2 ** 30 else "wav"
    path = os.path.join(folder, "base-%gh.%s" % (hours, ext))
    if os.path.exists(path):
        return path
    pieces = []
    piece = piece_length(source)
    count = -(-int(hours * 3600 * RATE) // piece)
    for k in range(count):
        noisy = os.path.join(folder, "piece-%d.wav" % k)
        if not os.path.exists(noisy):
            # Each time a little faster (and higher), so that no stretch of
            # the music comes twice; sox seeds its noise afresh on every run.
            run(["sox", "-m", "|sox %s -p speed %.4f" % (source, 1 + 0.002 * k),
                 "|sox -n -r %d -c 2 -b 16 -p synth %ds whitenoise vol 0.01" % (RATE, piece), "-b", "16", noisy])
        pieces.append(noisy)
    run(["sox", *pieces, path, "trim", "0", "%ds" % int(hours * 3600 * RATE)])
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--hours", default="1,4,24")
    parser.add_argument("--varnow", default=os.path.join(build, "src", "varnow", "varnow"))
    args = parser.parse_args()
    floor = os.path.join(build, "bench", "varnow_floor")
    batch = os.path.join(build, "src", "batch", "vell-batch")
    folder = os.path.join(out, "long")
    os.makedirs(folder, exist_ok=True)
    source = ten_minutes()

    print("| base | varnow | per hour | peak memory | floor | varnow / floor | placed |")
    print("|---|---|---|---|---|---|---|")
    bases = {}
    for hours in (float(h) for h in args.hours.split(",")):
        need = GB * min(0.25 * hours, 0.5 + 0.02 * hours)
        if need > available_memory():
            print("| %g h | skipped: needs about %.0f GB, %.0f GB available | | | | | |"
                  % (hours, need / GB, available_memory() / GB))
            continue
        base = long_base(folder, source, hours)
        bases[hours] = base
        frames = int(hours * 3600 * RATE)
        truth = frames - RATE * (CLIP_SECONDS + 30)
        clip = os.path.join(folder, "clip-%gh.wav" % hours)
        run(["sox", base, clip, "trim", "%ds" % truth, "%ds" % (CLIP_SECONDS * RATE)])
        seconds, peak, report = timed([args.varnow, "-b", base, "-i", clip, "--report", "-"])
        floor_seconds, _, _ = timed([floor, "1000", base, clip])
        placed = json.loads(report)["tracks"][0]["first_sample"]
        print("| %g h | %.1f s | %.1f s | %.2f GB | %.1f s | %.2f | %s |"
              % (hours, seconds, seconds / hours, peak / GB, floor_seconds, seconds / floor_seconds,
                 "exact" if placed == truth else "%+d samples off" % (placed - truth)))

    # One recorder, nine cameras: how vell-batch shares them.
    hours = min(bases) if bases else None
    if hours is None:
        return
    manifest = os.path.join(folder, "cameras.csv")
    with open(manifest, "w") as f:
        f.write("base,track\n")
        for k in range(9):
            clip = os.path.join(folder, "camera-%d.wav" % k)
            at = int((k + 0.5) * hours * 3600 * RATE / 9)
            run(["sox", bases[hours], clip, "trim", "%ds" % at, "%ds" % (CLIP_SECONDS * RATE)])
            f.write("%s,%s\n" % (bases[hours], clip))
    print()
    print("| vell-batch align, one %g h recorder, 9 cameras | seconds |" % hours)
    print("|---|---|")
    for jobs in (1, 2):
        work = os.path.join(folder, "batch-j%d" % jobs)
        subprocess.run(["rm", "-rf", work], check=True)
        seconds, _, _ = timed([batch, "align", manifest, "--out", work, "-j", str(jobs)])
        print("| -j %d | %.1f |" % (jobs, seconds))


if __name__ == "__main__":
    main()
