#!/usr/bin/env python3
"""Calibration material for varnow from real recordings, in bench/out/real.

A 48 kHz stereo 16-bit base of about ten minutes is put together from game
soundtracks and synthetic speech that Debian packages ship (one piece lowered
by 30 dB, as a quiet passage; a tracker piece whose bars repeat exactly), and
clips are cut from it sample-exact with sox: copies of 3 to 60 s, copies from
the quietest places, MP3 and Ogg round trips, noise at 0 and -10 dB SNR,
inverted copies, a 100 ppm clock drift, and clips of other pieces of the same
packages that are not in the base, and clips inside a stretch that the base
repeats exactly at its end. manifest.csv lists every clip with its
kind, its true start in base frames (empty when not in the base) and the
verdict it should get.

Installs the packages it reads when run as root and they are missing.
usage: real_material.py [--force] [--seed N]
(another seed cuts other clips from the same base, into bench/out/real-N)
"""
import array
import csv
import math
import os
import random
import shutil
import subprocess
import sys

from bench_util import out

RATE = 48000
SEED = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 2026
folder = os.path.join(out, "real" if SEED == 2026 else f"real-{SEED}")
manifest_path = os.path.join(folder, "manifest.csv")
packages = ["asc-music", "singularity-music", "hyperrogue-music", "fb-music-high", "espeak-ng", "ffmpeg", "sox"]

SING = "/usr/share/games/singularity/music/"
HYPER = "/usr/share/hyperrogue/music/"
ASC = "/usr/share/games/asc/music/"
FROZEN = "/usr/share/games/frozen-bubble/snd/"

SPEECH_IN = (
    "The archive holds recordings from many years of broadcasts. Each tape was played once, "
    "measured and written to disk, and the engineers noted where the levels dropped or the "
    "machine slowed down. Some sessions were recorded twice, with a second microphone in the "
    "back of the hall, and those copies drift a little against the first. Finding the same "
    "moment in both is what the aligner is for."
)
SPEECH_OUT = (
    "Weather for the coast tonight: cloudy at first with showers spreading from the west, "
    "becoming heavy for a time after midnight. Winds southwest, strong at times, easing by "
    "morning. Tomorrow, brighter with sunny spells and a few scattered showers."
)

# (source, seconds from, seconds long, gain dB); the base, in order.
BASE_PIECES = [
    (SING + "A New Journey.ogg", 0, 100, 0),
    (HYPER + "hr3-graveyard.ogg", 0, 95, 0),
    ("speech:en", 0, 0, 0),
    (ASC + "frontiers.mp3", 10, 90, 0),
    (SING + "Nebula.ogg", 0, 80, -30),
    (HYPER + "hr3-hell.ogg", 0, 100, 0),
    (FROZEN + "frozen-mainzik-2p.xm", 0, 80, 0),
]
REPEAT_FROM_SECONDS = 30
# Other pieces of the same packages, none of them in the base.
OTHER_PIECES = [
    (SING + "Awakening.ogg", 20, 70, 0),
    (HYPER + "hr3-desert.ogg", 5, 70, 0),
    (ASC + "machine_wars.mp3", 15, 70, 0),
    ("speech:en-gb", 0, 0, 0),
    (HYPER + "hr3-jungle.ogg", 0, 70, 0),
]


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ensure_packages():
    missing = [p for p in packages
               if subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True,
                                 text=True).stdout.find("install ok installed") < 0]
    if not missing:
        return
    if os.geteuid() != 0:
        sys.exit(f"real_material: missing packages {' '.join(missing)}; run as root")
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    subprocess.run(["apt-get", "update", "-q"], check=True, env=env)
    subprocess.run(["apt-get", "install", "-y", "-q", "--no-install-recommends", *missing], check=True, env=env)


def piece(source, start, seconds, gain, name):
    """One piece as 48 kHz stereo 16-bit WAV."""
    path = os.path.join(folder, name)
    if source.startswith("speech:"):
        voice = source.split(":", 1)[1]
        raw = path + ".speech.wav"
        run("espeak-ng", "-v", voice, "-s", "150", "-w", raw, SPEECH_IN if voice == "en" else SPEECH_OUT)
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", raw, "-ar", str(RATE), "-ac", "2", "-c:a", "pcm_s16le", path)
        os.remove(raw)
        return path
    run("ffmpeg", "-nostdin", "-v", "error", "-y", "-ss", str(start), "-t", str(seconds), "-i", source,
        "-af", f"volume={gain}dB", "-ar", str(RATE), "-ac", "2", "-c:a", "pcm_s16le", path)
    return path


def frames_of(path):
    info = subprocess.run(["soxi", "-s", path], capture_output=True, text=True, check=True)
    return int(info.stdout.strip())


BLOCK = 480


def block_energies(path):
    """Running sums of the mono mix's squares, one entry per 10 ms block."""
    raw = subprocess.run(["sox", path, "-t", "f32", "-c", "1", "-"], capture_output=True, check=True).stdout
    samples = array.array("f")
    samples.frombytes(raw)
    sums = [0.0]
    total = 0.0
    for k in range(0, len(samples) - BLOCK + 1, BLOCK):
        total += math.fsum(x * x for x in samples[k:k + BLOCK])
        sums.append(total)
    return sums


def levels(sums, seconds):
    """RMS in dBFS of every stretch of `seconds` starting on a block, stepping by a tenth of it."""
    blocks = seconds * RATE // BLOCK
    result = []
    for b in range(0, len(sums) - 1 - blocks, max(1, blocks // 10)):
        e = (sums[b + blocks] - sums[b]) / (blocks * BLOCK)
        result.append((b * BLOCK, 10 * math.log10(max(e, 1e-20))))
    return result


def cut(source, start, frames, dest):
    run("sox", source, dest, "trim", f"{start}s", f"{frames}s")


def main():
    force = "--force" in sys.argv
    if os.path.exists(manifest_path) and not force:
        print(manifest_path)
        return
    ensure_packages()
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    parts = [piece(*p, f"base-part{k}.wav") for k, p in enumerate(BASE_PIECES)]
    # The base ends with an exact repeat of 12 s of its first piece.
    repeat_from = REPEAT_FROM_SECONDS * RATE
    repeated = os.path.join(folder, "base-repeat.wav")
    cut(parts[0], repeat_from, 12 * RATE, repeated)
    parts.append(repeated)
    base = os.path.join(folder, "base.wav")
    run("sox", *parts, base)
    others = [piece(*p, f"other{k}.wav") for k, p in enumerate(OTHER_PIECES)]
    for p in parts:
        os.remove(p)
    n = frames_of(base)
    rows = []
    rng = random.Random(SEED)

    def add(name, kind, seconds, truth, expected):
        rows.append({"file": name, "kind": kind, "seconds": seconds,
                     "truth": "" if truth is None else str(truth), "expected": expected})

    def somewhere(frames):
        return rng.randrange(0, n - frames)

    count = 0

    def clip_name(kind, seconds):
        nonlocal count
        count += 1
        return os.path.join(folder, f"{count:03d}-{kind}-{seconds}s.wav")

    def exact(kind, seconds, start):
        name = clip_name(kind, seconds)
        cut(base, start, seconds * RATE, name)
        add(name, kind, seconds, start, "yes")
        return name

    for seconds, times in ((3, 6), (5, 6), (8, 6), (20, 6), (60, 3)):
        for _ in range(times):
            exact("exact", seconds, somewhere(seconds * RATE))
    # The quietest stretches of each length (not overlapping one another).
    energies = block_energies(base)
    for seconds in (3, 5, 8, 20):
        quietest = sorted(levels(energies, seconds), key=lambda sl: sl[1])
        taken = []
        for s, level in quietest:
            if level < -80:
                continue  # digital silence: nothing to find
            if all(abs(s - t) > seconds * RATE for t in taken):
                taken.append(s)
                exact("quiet", seconds, s)
            if len(taken) == 3:
                break
    for codec, args, ext, times in (("mp3", ["-c:a", "libmp3lame", "-b:a", "96k"], "mp3", 3),
                                    ("ogg", ["-c:a", "libvorbis", "-q:a", "2"], "ogg", 2)):
        for seconds in (3, 5, 8, 20):
            for _ in range(times):
                start = somewhere(seconds * RATE)
                name = clip_name(codec, seconds)
                plain = name + ".wav"
                cut(base, start, seconds * RATE, plain)
                coded = name + "." + ext
                run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain, *args, coded)
                os.remove(plain)
                # Decoded again, so that every clip is a WAV; encoder delay
                # and padding are what a user's file would have.
                run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", coded, "-ar", str(RATE), "-c:a", "pcm_s16le", name)
                os.remove(coded)
                add(name, codec, seconds, start, "yes")
    for snr, lengths in ((0, (5, 20, 60)), (-10, (20, 60))):
        for seconds in lengths:
            for _ in range(2):
                start = somewhere(seconds * RATE)
                name = clip_name(f"noise{snr}dB", seconds)
                plain = name + ".plain.wav"
                cut(base, start, seconds * RATE, plain)
                stats = subprocess.run(["sox", plain, "-n", "stats"], capture_output=True, text=True).stderr
                rms_db = float([l for l in stats.splitlines() if l.startswith("RMS lev dB")][0].split()[3])
                noise_db = rms_db - snr
                noise = name + ".noise.wav"
                run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", noise, "synth", f"{seconds * RATE}s",
                    "whitenoise", "vol", f"{noise_db + 4.77:.2f}dB")
                run("sox", "-m", plain, noise, name)
                os.remove(plain)
                os.remove(noise)
                add(name, f"noise {snr} dB", seconds, start, "yes")
    for seconds in (5, 20):
        for _ in range(2):
            start = somewhere(seconds * RATE)
            name = clip_name("inverted", seconds)
            plain = name + ".plain.wav"
            cut(base, start, seconds * RATE, plain)
            run("sox", plain, name, "vol", "-1")
            os.remove(plain)
            add(name, "inverted", seconds, start, "yes")
    for _ in range(2):
        seconds = 60
        start = somewhere(seconds * RATE)
        name = clip_name("drift100ppm", seconds)
        plain = name + ".plain.wav"
        cut(base, start, seconds * RATE, plain)
        # 100 ppm more samples for the same time: the track's clock runs fast.
        run("sox", plain, name, "speed", f"{1 / 1.0001:.10f}", "rate", "-v", str(RATE))
        os.remove(plain)
        add(name, "drift 100 ppm", seconds, start, "yes")
    # Inside the repeated stretch: either place is right, and neither is sure.
    for seconds, into in ((3, 2), (5, 4), (8, 3)):
        name = clip_name("repeat", seconds)
        cut(base, repeat_from + into * RATE, seconds * RATE, name)
        add(name, "exact repeat", seconds, repeat_from + into * RATE, "ambiguous")
    for k, other in enumerate(others):
        m = frames_of(other)
        for seconds in (3, 5, 8, 20, 60):
            if seconds * RATE >= m:
                continue
            name = clip_name("other", seconds)
            cut(other, rng.randrange(0, m - seconds * RATE), seconds * RATE, name)
            add(name, "not in base", seconds, None, "no")
    for o in others:
        os.remove(o)
    with open(manifest_path, "w", newline="") as f:
        w = csv.DictWriter(f, fieldnames=["file", "kind", "seconds", "truth", "expected"])
        w.writeheader()
        w.writerows(rows)
    print(manifest_path)


if __name__ == "__main__":
    main()
