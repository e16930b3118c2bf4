#!/usr/bin/env python3
"""vell-sync on a generated shoot: a two-hour performance as a recorder and
three cameras and a phone heard it.

The performance is long_base.py's 2 h base (the real recordings of the
bench, each ten minutes 0.2 % faster than the last, so nothing repeats). The
recorder's take is split into three files: the first two abut exactly (a
take split at a size limit), then a gap of three minutes before the third.
Three cameras (clocks of +40, -60 and 0 ppm) each start and stop a dozen
clips of one to four minutes, made by camera_material.py's Maker (a room, a
low and a high cut, 10-15 dB quieter, noise 10-20 dB under, AAC in an MP4
beside a small video stream); one clip of camera A lies in the recorder's
gap, where only camera B's clip covers it, and one of camera C's runs across
the split. A phone (mono, 44.1 kHz, narrow
band) takes two clips, and two clips of other pieces go on camera C's card.

Printed: every clip that went wrong, the placement errors against the true
starts (relative to the recorder's first file), the split take's abutment,
whether the same report comes with the folders in another order, and
vell-sync's time and peak memory against the floor: decoding every file
once and resampling it to 8 kHz (ffmpeg).

Goals: every clip that overlaps another device's clip by 5 s or more, or has
a clock that agrees with sound, placed
within 1 ms of its true start (2 ms for a camera whose clock drifts); every
clip that overlaps nothing (the other pieces) not placed; the split take
abutting exactly; the same report whatever order; time at most 3 x the
floor. The recorder's files carry broadcast-WAV time references: its third
file, after the gap, overlaps nobody and is placed by its clock. Exits 1 when a goal is missed. Files go to bench/out/shoot.

usage: vell_sync_bench.py [--force]
"""
import json
import os
import random
import resource
import shutil
import subprocess
import sys
import time

import camera_material
import long_base
import real_material
from bench_util import build, here, out

RATE = 48000
folder = os.path.join(out, "shoot")
truth_path = os.path.join(folder, "truth.json")
vell_sync = os.path.join(build, "src", "sync", "vell-sync")


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_shoot():
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    longs = os.path.join(out, "long")
    os.makedirs(longs, exist_ok=True)
    performance = long_base.long_base(longs, long_base.ten_minutes(), 2)
    real_material.folder = folder
    others = [real_material.piece(*p, f"other{k}.wav") for k, p in enumerate(real_material.OTHER_PIECES)]
    maker = camera_material.Maker(performance, others, random.Random(41))
    rng = maker.rng
    truth = {}  # file: [start seconds in the performance or None, seconds, device, ppm]

    recorder = os.path.join(folder, "recorder")
    os.makedirs(recorder)
    for name, start, end in (("take1.wav", 0, 45 * 60), ("take2.wav", 45 * 60, 90 * 60),
                             ("take3.wav", 93 * 60, 120 * 60)):
        path = os.path.join(recorder, name)
        cut = os.path.join(recorder, "cut.wav")
        run("sox", performance, cut, "trim", f"{start * RATE}s", f"{(end - start) * RATE}s")
        # A broadcast WAV's time reference, samples since midnight: the
        # performance began at 19:30.
        reference = (19 * 3600 + 30 * 60 + start) * RATE
        run("ffmpeg", "-nostdin", "-v", "error", "-i", cut, "-c", "copy", "-write_bext", "1",
            "-metadata", f"time_reference={reference}", "-y", path)
        os.remove(cut)
        truth[path] = [start, end - start, "recorder", 0]

    def clips_of(device, ppm, fixed=()):
        """A dozen clips, none over another, and the fixed ones."""
        spans = list(fixed)
        at = rng.uniform(30, 200)
        while len(spans) < 12 and at < 7000:
            seconds = rng.randrange(60, 241)
            if all(at + seconds + 5 < s or at > s + l + 5 for s, l in spans):
                spans.append((at, seconds))
            at += seconds + rng.uniform(60, 600)
        into = os.path.join(folder, device)
        os.makedirs(into, exist_ok=True)
        maker.into = into
        for start, seconds in sorted(spans):
            first = int(start * RATE)
            maker.camera("clip", performance, first, seconds, first, room=rng.choice(list(camera_material.ROOMS)),
                         low_cut=rng.choice((80, 120, 150)), high_cut=rng.choice((8000, 10000)),
                         quieter=rng.uniform(10, 15), noise=rng.choice(("pink", "brown")), snr=rng.uniform(10, 20),
                         ppm=ppm)
            row = maker.rows[-1]
            truth[row["file"]] = [start, seconds, device, ppm]

    # Camera A's clip in the recorder's gap, camera B's over all of it.
    clips_of("cam-a", 40, fixed=[(90 * 60 + 30, 120)])
    clips_of("cam-b", -60, fixed=[(88 * 60, 300)])
    # Camera C rolls across the recorder's split.
    clips_of("cam-c", 0, fixed=[(44 * 60, 150)])
    maker.into = os.path.join(folder, "phone")
    os.makedirs(maker.into)
    for start in (1500, 5000):
        first = start * RATE
        maker.camera("phone", performance, first, 90, first, room="small", phone=True, snr=15)
        truth[maker.rows[-1]["file"]] = [start, 90, "phone", 0]
    maker.into = os.path.join(folder, "cam-c")
    # The other pieces are 70 s long at most.
    for seconds in (60, 45):
        made = len(maker.rows)
        maker.foreign("other", seconds, room="hall", snr=20)
        if len(maker.rows) == made:
            raise SystemExit(f"no other piece is {seconds} s long")
        truth[maker.rows[-1]["file"]] = [None, seconds, "cam-c", 0]
    for leftover in ("crowd.wav",) + tuple(f"other{k}.wav" for k in range(len(others))):
        path = os.path.join(folder, leftover)
        if os.path.exists(path):
            os.remove(path)
    with open(truth_path, "w") as f:
        json.dump(truth, f, indent=1)


def timed(cmd):
    start = time.perf_counter()
    child = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if child.returncode != 0:
        raise SystemExit("failed (%d): %s\n%s" % (child.returncode, " ".join(cmd), child.stderr))
    return seconds, child.stdout


def overlaps_other_device(file, truth):
    start, seconds, device, _ = truth[file]
    if start is None:
        return False
    for other, (s, l, d, _) in truth.items():
        if other != file and d != device and s is not None and min(start + seconds, s + l) - max(start, s) >= 5:
            return True
    return False


def main():
    if "--force" in sys.argv or not os.path.exists(truth_path):
        make_shoot()
    with open(truth_path) as f:
        truth = json.load(f)
    devices = sorted({os.path.dirname(p) for p in truth})
    seconds, report_text = timed([vell_sync, *devices])
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    _, again = timed([vell_sync, *reversed(devices)])
    report = json.loads(report_text)

    floor_start = time.perf_counter()
    for path in sorted(truth):
        run("ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vn", "-ac", "1", "-ar", "8000", "-f", "f32le", "-y", "/dev/null")
    floor = time.perf_counter() - floor_start

    missed = 0
    errors = {}
    placed = {c["file"]: c for c in report["clips"]}
    for path, (start, length, device, ppm) in sorted(truth.items()):
        c = placed[path]
        name = os.path.relpath(path, folder)
        # The recorder's files carry their time references: a clock places
        # the one that overlaps nobody.
        if start is None or (not overlaps_other_device(path, truth) and device != "recorder"):
            if c["placed"]:
                print(f"{name}: overlaps nothing but placed at {c['start_seconds']}")
                missed += 1
            continue
        if not c["placed"]:
            print(f"{name}: not placed (true start {start:.3f} s)")
            missed += 1
            continue
        error = abs(c["start_seconds"] - start) * 1000
        allowed = 2.0 if ppm else 1.0
        errors.setdefault(device, []).append(error)
        if error > allowed:
            print(f"{name}: placed at {c['start_seconds']:.6f} s, truth {start:.6f} s ({error:.2f} ms off)")
            missed += 1
    takes = sorted(p for p in truth if truth[p][2] == "recorder")
    first, second = placed[takes[0]], placed[takes[1]]
    abutting = (first["placed"] and second["placed"] and
                second["start_seconds"] == round(first["start_seconds"] + first["length_seconds"], 6))
    if not abutting:
        print("the split take does not abut exactly")
        missed += 1
    same = report_text == again
    if not same:
        print("another order of the folders gave another report")
        missed += 1

    print()
    print("| device | clips placed | largest error | mean error |")
    print("|---|---|---|---|")
    for device, e in sorted(errors.items()):
        print(f"| {device} | {len(e)} | {max(e):.3f} ms | {sum(e) / len(e):.3f} ms |")
    unplaced = sum(1 for c in report["clips"] if not c["placed"])
    print()
    print(f"{len(truth)} clips, {unplaced} not placed, {len(report['dropped_matches'])} matches dropped; "
          f"split take abutting: {'yes' if abutting else 'no'}; same report in another order: "
          f"{'yes' if same else 'no'}")
    print(f"vell-sync {seconds:.1f} s, peak {peak / 1e9:.2f} GB; floor (decode and resample every file once) "
          f"{floor:.1f} s; ratio {seconds / floor:.2f} (goal 3)")
    if seconds > 3 * floor:
        missed += 1
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
