#!/usr/bin/env python3
"""vell-sync on a shoot as its cards come, from the bench's real recordings.

The performance is real_material.py's ten-minute base (music with quiet
passages, speech). A recorder's take breaks for 90 s (its two broadcast WAVs
carry time references); camera A writes time-of-day timecode and creation
times, and its clip in the break shares its sound with camera B's only; on
its card too a clip of the day before, its timecode after the shoot's end;
camera B has no timecode and one clip that shares only its first 15 s with
the recorder's first file and 10 s with camera A's; camera C's clip lies in
the second file; on its card too a clip of another piece and an MP4 cut
short (a damaged card); in the last 15 s of the break nobody else
recorded, camera D (whose timecode runs only while it records) has a clip
that stays out, and camera E, which records the generator's LTC on its
second channel (PCM in MOV), one that the LTC places. The
cameras hear the room: band filters, reverb, 12 dB quieter, noise 15 dB
under (camera_material.py's maker).

Printed: a table of every clip, where it was placed and by what, its error
against the truth, or the reason it was left out; whether the report is the
same with the folders in another order; whether any input's bytes changed
(every output asked for: --report, --timeline, --kdenlive, --edl, --out
--correct-drift). Goals: every clip of the performance placed, within 2 ms
where sound ties it and a frame (40 ms) where a clock does; the other piece
and the damaged file left out, each with a reason; the same report in any
order; no input changed. Exits 1 when a goal is missed. Files go to
bench/out/cards.

usage: shoot_cards_bench.py [--force]
"""
import hashlib
import json
import os
import random
import shutil
import subprocess
import sys

import camera_material
import real_material
from bench_util import build, out

RATE = 48000
folder = os.path.join(out, "cards")
truth_path = os.path.join(folder, "truth.json")
vell_sync = os.path.join(build, "src", "sync", "vell-sync")
DEVICES = ("rec", "cam-a", "cam-b", "cam-c", "cam-d", "cam-e")


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def make_cards():
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    base = os.path.join(out, "real", "base.wav")
    if not os.path.exists(base):
        subprocess.run([sys.executable, os.path.join(os.path.dirname(__file__), "real_material.py")], check=True)
    real_material.folder = folder
    others = [real_material.piece(*p, f"other{k}.wav") for k, p in enumerate(real_material.OTHER_PIECES)]
    maker = camera_material.Maker(base, others, random.Random(7))
    truth = {}  # file: [start seconds or None, how it should be placed]
    rec = os.path.join(folder, "rec")
    os.makedirs(rec)
    for name, start, end in (("take1.wav", 0, 240), ("take2.wav", 330, 580)):
        cut = os.path.join(rec, "cut.wav")
        run("sox", base, cut, "trim", f"{start * RATE}s", f"{(end - start) * RATE}s")
        reference = (19 * 3600 + 30 * 60 + start) * RATE
        run("ffmpeg", "-nostdin", "-v", "error", "-i", cut, "-c", "copy", "-write_bext", "1",
            "-metadata", f"time_reference={reference}", "-y", os.path.join(rec, name))
        os.remove(cut)
        truth[os.path.join(rec, name)] = [start, "sound" if start == 0 else "clock"]

    def camera(device, start, seconds, timecode=None, by="sound", **more):
        maker.into = os.path.join(folder, device)
        os.makedirs(maker.into, exist_ok=True)
        maker.camera("clip", base, start * RATE, seconds, start * RATE, room="hall", low_cut=120, high_cut=9000,
                     quieter=12, noise="pink", snr=15, timecode=timecode, **more)
        truth[maker.rows[-1]["file"]] = [start, by]

    def time_of_day(start):
        seconds = 19 * 3600 + 30 * 60 + start
        return "%02d:%02d:%02d:00" % (seconds // 3600, seconds // 60 % 60, seconds % 60)

    def made(start, day="2026-05-01"):
        """When a camera's file says it was made: at its start, on `day`."""
        seconds = 19 * 3600 + 30 * 60 + start
        return "%sT%02d:%02d:%02dZ" % (day, seconds // 3600, seconds // 60 % 60, seconds % 60)

    camera("cam-a", 20, 60, time_of_day(20), creation=made(20))
    camera("cam-a", 150, 80, time_of_day(150), creation=made(150))
    camera("cam-a", 255, 40, time_of_day(255), by="clock", creation=made(255))   # in the break
    # A clip of the day before on A's card: its timecode's time of day lies
    # after the shoot's end; its file says when it was made.
    maker.into = os.path.join(folder, "cam-a")
    maker.foreign("yesterday", 30, room="hall", snr=20, timecode=time_of_day(660), creation=made(660, day="2026-04-30"))
    truth[maker.rows[-1]["file"]] = [None, "left out"]
    # Camera D's timecode runs only while it records (record-run): its third
    # clip, which nobody else heard, stays out.
    camera("cam-d", 40, 60, "01:00:00:00")
    camera("cam-d", 160, 40, "01:01:00:00")
    camera("cam-d", 324, 5, "01:01:40:00")
    truth[maker.rows[-1]["file"]] = [None, "left out"]
    # Camera E records the generator's LTC on its second channel: its clip
    # in the stretch of the break that nobody else recorded is placed by it.
    camera("cam-e", 420, 50, container="mov", ltc=19 * 3600 + 30 * 60 + 420)
    camera("cam-e", 317, 6, by="clock", container="mov", ltc=19 * 3600 + 30 * 60 + 317)
    camera("cam-b", 100, 60)
    camera("cam-b", 225, 90)                                   # 15 s of the first file, 10 s of A's clip
    camera("cam-c", 400, 70)
    maker.into = os.path.join(folder, "cam-c")
    maker.foreign("other", 45, room="hall", snr=20)
    truth[maker.rows[-1]["file"]] = [None, "left out"]
    camera("cam-c", 480, 60)
    damaged = maker.rows[-1]["file"]
    with open(damaged, "r+b") as f:
        f.truncate(os.path.getsize(damaged) // 2)
    truth[damaged] = [None, "left out"]
    for leftover in ["crowd.wav"] + [f"other{k}.wav" for k in range(len(others))]:
        path = os.path.join(folder, leftover)
        if os.path.exists(path):
            os.remove(path)
    with open(truth_path, "w") as f:
        json.dump(truth, f, indent=1)


def digests():
    found = {}
    for device in DEVICES:
        for name in sorted(os.listdir(os.path.join(folder, device))):
            with open(os.path.join(folder, device, name), "rb") as f:
                found[os.path.join(device, name)] = hashlib.sha256(f.read()).hexdigest()
    return found


def main():
    if "--force" in sys.argv or not os.path.exists(truth_path):
        make_cards()
    with open(truth_path) as f:
        truth = json.load(f)
    before = digests()
    outputs = os.path.join(out, "cards-outputs")
    shutil.rmtree(outputs, ignore_errors=True)
    os.makedirs(outputs)
    devices = [os.path.join(folder, d) for d in DEVICES]
    child = subprocess.run([vell_sync, *devices, "--report", os.path.join(outputs, "report.json"),
                            "--timeline", os.path.join(outputs, "shoot.mlt"), "--kdenlive",
                            os.path.join(outputs, "shoot.kdenlive"), "--edl", os.path.join(outputs, "shoot.edl"),
                            "--out", os.path.join(outputs, "sounds"), "--correct-drift"],
                           capture_output=True, text=True)
    if child.returncode != 0:
        raise SystemExit("vell-sync failed (%d): %s" % (child.returncode, child.stderr))
    with open(os.path.join(outputs, "report.json")) as f:
        report_text = f.read()
    # The same shoot in another order, without the outputs (the report then names none).
    plain = subprocess.run([vell_sync, *devices], capture_output=True, text=True).stdout
    again = subprocess.run([vell_sync, *reversed(devices)], capture_output=True, text=True).stdout
    report = json.loads(report_text)
    missed = 0
    print("| clip | truth | placed by | start | error | reason |")
    print("|---|---|---|---|---|---|")
    for c in report["clips"]:
        name = os.path.relpath(c["file"], folder)
        start, expected = truth[c["file"]]
        if start is None:
            ok = not c["placed"] and bool(c.get("reason"))
            print(f"| {name} | not in the shoot | | | | {c.get('reason', '')} |")
        else:
            error = abs(c["start_seconds"] - start) * 1000 if c["placed"] else None
            allowed = 40.0 if expected == "clock" else 2.0
            ok = c["placed"] and error <= allowed
            by = (c["placed_by"] or "") + (" (%s)" % c["clock"] if c.get("clock") else "")
            print(f"| {name} | {start} s | {by} | {c['start_seconds']} | "
                  f"{'%.3f ms' % error if error is not None else ''} | {c.get('reason', '')} |")
        if not ok:
            print(f"missed: {name}")
            missed += 1
    for c in report["clocks"]:
        print(f"clock of {c['device']}: {c['clock']}, used: {c['used']}, largest difference "
              f"{c['difference_seconds']} s {c.get('reason', '')}")
    same = again == plain
    unchanged = digests() == before
    print()
    print(f"{len(report['clips'])} clips; same report in another order: {'yes' if same else 'no'}; "
          f"inputs unchanged: {'yes' if unchanged else 'no'}")
    print(child.stderr.strip().splitlines()[-1])
    missed += (not same) + (not unchanged)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
