#!/usr/bin/env python3
"""How far varnow's placement and verdict hold on real recordings.

Runs the real varnow binary (-m -M, default settings) on the material that
real_material.py makes (soundtracks and speech from Debian packages), then
prints every clip that went wrong, a confusion table (kind of clip x
verdict) and the placement error per kind. A clip placed elsewhere than it
was cut from counts as placed when the base holds the same samples there (an
exact repeat).

Goals: every exact and codec copy of 3 s or more within 1 ms; no clip that
is not in the base called yes; no true copy called no while its score is
0.5 or more; every clip inside an exact repeat ambiguous. Exits 1 when a goal is missed.

usage: varnow_real_accuracy.py [varnow binary] [--seed N]
"""
import array
import collections
import csv
import math
import os
import re
import subprocess
import sys
import time

from bench_util import build, here

RATE = 48000
args = sys.argv[1:]
seed = []
if "--seed" in args:
    at = args.index("--seed")
    seed = args[at:at + 2]
    del args[at:at + 2]
varnow = args[0] if args else os.path.join(build, "src", "varnow", "varnow")
manifest = subprocess.run([sys.executable, os.path.join(here, "real_material.py"), *seed], check=True,
                          capture_output=True, text=True).stdout.strip().splitlines()[-1]
folder = os.path.dirname(manifest)
base = os.path.join(folder, "base.wav")
with open(manifest) as f:
    rows = list(csv.DictReader(f))

started = time.perf_counter()
cmd = [varnow, "-b", base, "-n", str(len(rows)), "-i", *[r["file"] for r in rows], "-m", "-M"]
result = subprocess.run(cmd, capture_output=True, text=True)
seconds = time.perf_counter() - started
if result.returncode != 0:
    sys.exit(f"varnow failed ({result.returncode}): {result.stderr}")

placed = {}
matched = {}
for line in result.stdout.splitlines():
    m = re.match(r"MESSAGE:track-position-determined;determined_in:(-?\d+);.*;file:(.*);$", line)
    if m:
        placed[m.group(2)] = int(m.group(1))
    m = re.match(r"MESSAGE:track-match;drift_ppm:[^;]*;file:(.*);match:(\w+);ncc:([^;]+);polarity:[^;]+;"
                 r"psr:([^;]+);z:([^;]+);$", line)
    if m:
        matched[m.group(1)] = (m.group(2), float(m.group(3)), float(m.group(4)), float(m.group(5)))

base_mono = None


def same_samples(a, b, frames):
    """Whether the base holds (nearly) the same samples at frames a and b."""
    global base_mono
    if base_mono is None:
        raw = subprocess.run(["sox", base, "-t", "f32", "-c", "1", "-"], capture_output=True, check=True).stdout
        base_mono = array.array("f")
        base_mono.frombytes(raw)
    if min(a, b) < 0 or max(a, b) + frames > len(base_mono):
        return False
    x = base_mono[a:a + frames]
    y = base_mono[b:b + frames]
    c = math.fsum(p * q for p, q in zip(x, y))
    e = math.fsum(p * p for p in x) * math.fsum(q * q for q in y)
    return e > 0 and c / math.sqrt(e) > 0.999


verdicts = ("yes", "ambiguous", "no")
table = collections.OrderedDict()
errors = collections.defaultdict(list)
failures = []
misplaced = false_yes = false_no = wrong_repeat = 0
for r in rows:
    name = os.path.basename(r["file"])
    kind = f'{r["kind"]} {r["seconds"]} s'
    verdict, ncc, psr, z = matched[r["file"]]
    table.setdefault(kind, collections.Counter())[verdict] += 1
    if not r["truth"]:
        if verdict == "yes":
            false_yes += 1
            failures.append(f"{name}: not in the base but yes (ncc {ncc:g}, psr {psr:g}, z {z:g})")
        continue
    truth = int(r["truth"])
    error_ms = (placed[r["file"]] - truth) * 1000 / RATE
    frames = int(r["seconds"]) * RATE
    where = "within 1 ms"
    if abs(error_ms) > 1 and same_samples(truth, placed[r["file"]], frames):
        error_ms = 0.0
        where = "on an exact repeat"
    errors[kind].append(abs(error_ms))
    must_place = r["kind"] in ("exact", "quiet", "mp3", "ogg", "inverted", "exact repeat")
    if abs(error_ms) > 1:
        if must_place:
            misplaced += 1
        failures.append(f"{name}: {error_ms:+.3f} ms off, {verdict} (ncc {ncc:g}, psr {psr:g}, z {z:g})"
                        + ("" if must_place else " [not a placement goal]"))
    elif r["expected"] == "ambiguous" and verdict != "ambiguous":
        wrong_repeat += 1
        failures.append(f"{name}: an exact repeat but {verdict} (ncc {ncc:g}, psr {psr:g})")
    elif verdict == "no" and abs(ncc) >= 0.5:
        false_no += 1
        failures.append(f"{name}: placed {where} with ncc {ncc:g} but no (psr {psr:g}, z {z:g})")

print(f"{len(rows)} clips against a {os.path.getsize(base) / (4 * RATE):.0f} s base; varnow ran {seconds:.1f} s")
for f in failures:
    print("  " + f)
print()
print(f"{'kind':<22}" + "".join(f"{v:>10}" for v in verdicts) + f"{'median ms':>11}{'max ms':>9}")
for kind, counts in table.items():
    e = sorted(errors.get(kind, []))
    spread = f"{e[len(e) // 2]:11.3f} {e[-1]:8.3f}" if e else ""
    print(f"{kind:<22}" + "".join(f"{counts[v]:>10}" for v in verdicts) + spread)
print()
print(f"exact and codec copies misplaced: {misplaced}   (goal 0)")
print(f"false yes:                        {false_yes}   (goal 0)")
print(f"false no at score >= 0.5:         {false_no}   (goal 0)")
print(f"exact repeats not ambiguous:      {wrong_repeat}   (goal 0)")
sys.exit(0 if misplaced == false_yes == false_no == wrong_repeat == 0 else 1)
