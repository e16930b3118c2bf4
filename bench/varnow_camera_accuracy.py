#!/usr/bin/env python3
"""How varnow's verdict, placement, drift and polarity hold on camera sound.

Runs the real varnow binary (--report -, default settings but the working
rate) on the material camera_material.py makes (the clips of the real base,
then those of 10 and 20 minutes against its 40-minute base), at each working rate
asked for (default 1000, 2000, 4000 and 8000), and prints for each rate a
confusion table (kind of clip x verdict) with the placement error against
where the clip was cut, the drift error and the clips whose polarity is
wrong, then every clip that missed a goal.

Goals: no camera clip of 5 s or more at 0 dB SNR or better called no, every
one placed within 1 ms; clips of 20 s or more at -10 dB placed and not no;
drift within 2 ppm for clips of 120 s or more and 5 ppm at 30-120 s;
polarity right for every clip; no foreign clip called yes. Exits 1 when a
goal is missed.

usage: varnow_camera_accuracy.py [varnow binary] [--rates 1000,4000]
"""
import collections
import csv
import json
import os
import subprocess
import sys
import time

from bench_util import build, here

RATE = 48000
args = sys.argv[1:]
rates = [1000, 2000, 4000, 8000]
if "--rates" in args:
    at = args.index("--rates")
    rates = [int(r) for r in args[at + 1].split(",")]
    del args[at:at + 2]
varnow = args[0] if args else os.path.join(build, "src", "varnow", "varnow")
manifests = subprocess.run([sys.executable, os.path.join(here, "camera_material.py")], check=True,
                           capture_output=True, text=True).stdout.strip().splitlines()[-2:]
# The clips of the real base, then those of 10 and 20 minutes of the long one.
sets = []
for manifest, base in zip(manifests, (os.path.join(os.path.dirname(os.path.dirname(manifests[0])), "real", "base.wav"),
                                      os.path.join(os.path.dirname(manifests[1]), "base.wav"))):
    with open(manifest) as f:
        sets.append((base, list(csv.DictReader(f))))

verdicts = ("yes", "ambiguous", "no")
missed = 0
for rate, (base, rows) in ((r, s) for s in sets for r in rates):
    started = time.perf_counter()
    cmd = [varnow, "-b", base, "-n", str(len(rows)), "-i", *[r["file"] for r in rows], "-s", str(rate),
           "--report", "-"]
    result = subprocess.run(cmd, capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit(f"varnow failed ({result.returncode}): {result.stderr}")
    report = {t["file"]: t for t in json.loads(result.stdout)["tracks"]}
    table = collections.OrderedDict()
    place_errors = collections.defaultdict(list)
    drift_errors = collections.defaultdict(list)
    wrong_polarity = collections.Counter()
    failures = []
    for r in rows:
        name = os.path.basename(r["file"])
        kind = f'{r["kind"]} {r["seconds"]} s'
        t = report[r["file"]]
        verdict = t.get("verdict", "unplaced")
        table.setdefault(kind, collections.Counter())[verdict] += 1
        scores = f'ncc {t.get("ncc")}, psr {t.get("psr")}, z {t.get("z")}'
        if not r["truth"]:
            if verdict == "yes":
                failures.append(f"{name}: not in the base but yes ({scores})")
            continue
        seconds_long = int(r["seconds"])
        snr = float(r["snr"]) if r["snr"] else 99.0
        error_ms = (t["first_sample"] - int(r["truth"])) * 1000 / RATE if "first_sample" in t else float("inf")
        place_errors[kind].append(abs(error_ms))
        if snr >= 0 or seconds_long >= 20:
            if verdict == "no":
                failures.append(f"{name}: called no, {error_ms:+.3f} ms off ({scores})")
            if abs(error_ms) > 1:
                failures.append(f"{name}: {error_ms:+.3f} ms off, {verdict} ({scores})")
        if t.get("polarity") is not None and t["polarity"] != int(r["polarity"]):
            wrong_polarity[kind] += 1
            failures.append(f"{name}: polarity {t['polarity']}, made with {r['polarity']} ({scores})")
        truth_ppm = float(r["drift_ppm"])
        if seconds_long >= 30 and truth_ppm != 0:
            found = t.get("drift_ppm")
            if found is None:
                drift_errors[kind].append(float("inf"))
                failures.append(f"{name}: no drift found, {truth_ppm:+g} ppm made ({scores})")
            else:
                drift_errors[kind].append(abs(found - truth_ppm))
                allowed = 2 if seconds_long >= 120 else 5
                if abs(found - truth_ppm) > allowed:
                    failures.append(f"{name}: drift {found:+.2f} ppm, {truth_ppm:+g} made")
    print(f"-s {rate}: {len(rows)} camera clips against a {os.path.getsize(base) / (4 * RATE):.0f} s base; "
          f"varnow ran {seconds:.1f} s")
    print(f"{'kind':<24}" + "".join(f"{v:>6}" for v in verdicts) +
          f"{'median ms':>11}{'max ms':>9}{'max ppm off':>12}{'polarity':>9}")
    for kind, counts in table.items():
        e = sorted(place_errors.get(kind, []))
        spread = f"{e[len(e) // 2]:11.3f}{e[-1]:9.3f}" if e else " " * 20
        d = drift_errors.get(kind)
        drift = f"{max(d):12.2f}" if d else " " * 12
        print(f"{kind:<24}" + "".join(f"{counts[v]:>6}" for v in verdicts) + spread + drift +
              f"{wrong_polarity[kind]:>9}")
    for f in failures:
        print("  " + f)
    print()
    missed += len(failures)
print(f"goals missed: {missed}")
sys.exit(0 if missed == 0 else 1)
