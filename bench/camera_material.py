#!/usr/bin/env python3
"""Camera sound for varnow's calibration, in bench/out/camera.

Clips of the real base that real_material.py makes (soundtracks and speech
from Debian packages) are turned into what a camera's own microphone hears
of them: a room (sox reverb, three sizes), a low cut at 80-200 Hz and a high
cut at 6-10 kHz, 10-20 dB quieter, sometimes automatic gain control
(compand), noise (pink, brown, or a crowd made of other pieces and voices)
at 20, 10, 0 and -10 dB SNR, a clock that drifts by 20 to 250 ppm, and
AAC in an MP4 or Opus in an MKV beside a small video stream. A phone is mono,
44.1 kHz and narrow-band. Clips of other pieces (not in the base) and of
another voice go through the same treatment.

manifest.csv lists every clip: kind, seconds, its true start in base frames
(empty when not in the base), the drift in ppm and the polarity it was made
with, and the verdict it should get.

Clips of 10 and 20 minutes need a longer base: bench/out/camera/long holds
a 40-minute one, put together as long_base.py puts its bases together (the
real base four times, each 0.2 % faster than the last, under noise of its
own 40 dB down), with its own manifest.csv of long camera clips. The last
two lines printed are the two manifests.

usage: camera_material.py [--force]
"""
import csv
import glob
import os
import random
import shutil
import subprocess
import sys

import long_base
import ltc_signal
import real_material
from bench_util import here, out

RATE = 48000
folder = os.path.join(out, "camera")
manifest_path = os.path.join(folder, "manifest.csv")
long_folder = os.path.join(folder, "long")
long_manifest_path = os.path.join(long_folder, "manifest.csv")
ROOMS = {"small": (30, 20), "hall": (60, 70), "large": (80, 100)}  # reverberance %, room scale %
NOISES = ("pink", "brown", "crowd")


def run(*cmd):
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def rms_db(path):
    stats = subprocess.run(["sox", path, "-n", "stats"], capture_output=True, text=True).stderr
    return float([l for l in stats.splitlines() if l.startswith("RMS lev dB")][0].split()[3])


def frames_of(path):
    return int(subprocess.run(["soxi", "-s", path], capture_output=True, text=True, check=True).stdout.strip())


class Maker:
    def __init__(self, base, others, rng):
        self.base = base
        self.others = others
        self.rng = rng
        self.count = 0
        self.rows = []
        self.into = folder
        # Its crowd is made here, whoever makes the clips (the shoot bench too).
        os.makedirs(folder, exist_ok=True)
        self.crowd = os.path.join(folder, "crowd.wav")
        # Many voices and pieces at once, far away: what a hall sounds like
        # between the numbers. Made once, long enough for every clip.
        parts = []
        for k, other in enumerate(others):
            part = os.path.join(folder, f"crowd{k}.wav")
            run("sox", other, "-c", "2", part, "reverb", "90", "50", "100", "repeat", "40", "trim", "0", "1300")
            parts.append(part)
        run("sox", "-m", *parts, self.crowd, "highpass", "150", "lowpass", "5000", "norm", "-20")
        for p in parts:
            os.remove(p)

    def name(self, kind, seconds):
        self.count += 1
        return os.path.join(self.into, f"{self.count:03d}-{kind}-{seconds}s")

    def noise(self, kind, frames, level_db, channels, rate, dest):
        if kind == "crowd":
            start = self.rng.randrange(0, max(1, frames_of(self.crowd) - frames))
            run("sox", self.crowd, "-r", str(rate), "-c", str(channels), dest, "trim", f"{start}s", f"{frames}s")
            run("sox", dest, dest + ".tmp.wav", "norm", f"{level_db:.2f}")
            os.replace(dest + ".tmp.wav", dest)
            return
        # sox's noise at 0 dBFS peak is about 4.77 dB above its RMS for white;
        # the level is set from the measured RMS instead.
        run("sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", dest, "synth", f"{frames}s",
            f"{kind}noise", "vol", "0.5")
        gain = level_db - rms_db(dest)
        run("sox", dest, dest + ".tmp.wav", "vol", f"{gain:.2f}dB")
        os.replace(dest + ".tmp.wav", dest)

    def camera(self, kind, source, start, seconds, truth, *, room="hall", low_cut=120, high_cut=8000, quieter=12,
               agc=False, noise="pink", snr=20.0, ppm=0.0, polarity=1, container="mp4", phone=False,
               expected="yes", timecode=None, creation=None, ltc=None):
        """One camera clip of `source` [start, start + seconds) at 48 kHz stereo; `timecode`
        ("HH:MM:SS:FF") is written as the container's own (a tmcd track), `creation` (ISO 8601)
        as its creation_time; with `ltc` (seconds since midnight, a whole frame at 25 fps) its
        second channel is a timecode generator's LTC from that time instead of the room."""
        stem = self.name(kind.replace(" ", "-"), seconds)
        plain = stem + ".plain.wav"
        run("sox", source, plain, "trim", f"{start}s", f"{seconds * RATE}s")
        rate = 44100 if phone else RATE
        channels = 1 if phone else 2
        effects = []
        if ppm:
            # ppm more samples for the same time: the camera's clock runs fast.
            effects += ["speed", f"{1 / (1 + ppm * 1e-6):.12f}"]
        if phone:
            effects += ["remix", "-", "highpass", "300", "lowpass", "3400"]
        else:
            effects += ["highpass", str(low_cut), "lowpass", str(high_cut)]
        if room:
            reverberance, scale = ROOMS[room]
            effects += ["reverb", str(reverberance), "50", str(scale)]
            if channels == 2:
                effects += ["channels", "2"]
        effects += ["vol", f"{-quieter}dB"]
        if agc:
            effects += ["compand", "0.02,0.3", "6:-70,-60,-20", "-5", "-90", "0.1"]
        if polarity < 0:
            effects += ["vol", "-1"]
        effects += ["rate", "-v", str(rate)]
        heard = stem + ".heard.wav"
        run("sox", plain, "-b", "16", "-c", str(channels), heard, *effects)
        os.remove(plain)
        frames = frames_of(heard)
        mixed = stem + ".mixed.wav"
        if snr is None:
            os.replace(heard, mixed)
        else:
            noise_file = stem + ".noise.wav"
            self.noise(noise, frames, rms_db(heard) - snr, channels, rate, noise_file)
            run("sox", "-m", "-v", "1", heard, "-v", "1", noise_file, "-b", "16", mixed)
            os.remove(heard)
            os.remove(noise_file)
        if ltc is not None:
            code = stem + ".ltc.wav"
            ltc_signal.write_ltc(code, ltc, frames / rate + 1, rate=rate)
            room = stem + ".room.wav"
            run("sox", mixed, room, "remix", "1")
            run("sox", "-M", room, code, mixed + ".tmp.wav", "trim", "0", f"{frames}s")
            os.replace(mixed + ".tmp.wav", mixed)
            os.remove(room)
            os.remove(code)
        if container == "mp4":
            final, audio = stem + ".mp4", ["-c:a", "aac", "-b:a", "128k" if not phone else "64k"]
        elif container == "mov":
            final, audio = stem + ".mov", ["-c:a", "pcm_s16le"]
        else:
            final, audio = stem + ".mkv", ["-c:a", "libopus", "-b:a", "96k"]
        run("ffmpeg", "-nostdin", "-v", "error", "-y", "-i", mixed, "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25",
            "-map", "1:v", "-map", "0:a", "-c:v", "mpeg4", "-q:v", "31", *audio, "-shortest",
            *(["-timecode", timecode] if timecode else []),
            *(["-metadata", "creation_time=" + creation] if creation else []), final)
        os.remove(mixed)
        self.rows.append({"file": final, "kind": kind, "seconds": seconds,
                          "truth": "" if truth is None else str(truth), "drift_ppm": f"{ppm:g}",
                          "polarity": str(polarity), "snr": "" if snr is None else f"{snr:g}",
                          "expected": expected})

    def from_base(self, kind, seconds, **shape):
        frames = int(seconds * RATE * 1.001)
        start = self.rng.randrange(0, frames_of(self.base) - frames)
        self.camera(kind, self.base, start, seconds, start, **shape)

    def foreign(self, kind, seconds, **shape):
        candidates = [o for o in self.others if frames_of(o) > seconds * RATE]
        if not candidates:
            return
        source = self.rng.choice(candidates)
        start = self.rng.randrange(0, frames_of(source) - seconds * RATE)
        self.camera(kind, source, start, seconds, None, expected="no", **shape)


def write_manifest(path, rows):
    with open(path, "w", newline="") as f:
        writer = csv.DictWriter(f, fieldnames=list(rows[0].keys()))
        writer.writeheader()
        writer.writerows(rows)


def long_clips(m, base):
    """Clips of 10 and 20 minutes of a 40-minute base, into long_folder."""
    os.makedirs(long_folder, exist_ok=True)
    long = long_base.long_base(long_folder, base, 40 / 60)
    os.replace(long, os.path.join(long_folder, "base.wav"))
    for piece in glob.glob(os.path.join(long_folder, "piece-*.wav")):
        os.remove(piece)
    m.base = os.path.join(long_folder, "base.wav")
    m.into = long_folder
    m.rows = []
    rng = m.rng
    for seconds, ppm, snr in ((600, 80, 10), (600, -150, 0), (1200, -80, 10), (1200, 200, 0)):
        m.from_base("long drift", seconds, room=rng.choice(list(ROOMS)), ppm=ppm, snr=snr, noise=rng.choice(NOISES))
    m.from_base("long noise -10 dB", 600, room="large", noise="crowd", snr=-10)
    m.from_base("long, no drift", 1200, room="hall", noise="pink", snr=10)
    # Short clips under pink noise as loud as their sound, in the long base:
    # the more base, the more places a weak match can lose to.
    for _ in range(6):
        m.from_base("0 dB in 40 min", 20, room=rng.choice(list(ROOMS)), noise="pink", snr=0,
                    quieter=rng.uniform(10, 20))
    write_manifest(long_manifest_path, m.rows)


def main():
    if os.path.exists(manifest_path) and os.path.exists(long_manifest_path) and "--force" not in sys.argv:
        print(manifest_path)
        print(long_manifest_path)
        return
    real = subprocess.run([sys.executable, os.path.join(here, "real_material.py")], check=True,
                          capture_output=True, text=True).stdout.strip().splitlines()[-1]
    base = os.path.join(os.path.dirname(real), "base.wav")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    # The other pieces and the other voice, made as real_material.py makes them.
    real_material.folder = folder
    others = [real_material.piece(*p, f"other{k}.wav") for k, p in enumerate(real_material.OTHER_PIECES)]
    m = Maker(base, others, random.Random(37))
    rng = m.rng
    for seconds in (5, 20, 60):
        for room in ROOMS:
            m.from_base("room 20 dB", seconds, room=room, low_cut=rng.choice((80, 120, 150, 200)),
                        high_cut=rng.choice((6000, 8000, 10000)), quieter=rng.uniform(10, 20))
    # A low cut turns the bass's phase; nothing is inverted.
    for _ in range(3):
        m.from_base("low cut only", 20, room=None, low_cut=120, high_cut=20000, quieter=12, snr=None)
    for snr in (10, 0):
        for seconds in (5, 20, 60):
            for noise in NOISES:
                m.from_base(f"noise {snr} dB", seconds, room=rng.choice(list(ROOMS)), noise=noise, snr=snr,
                            quieter=rng.uniform(10, 15))
    for seconds in (20, 60, 300):
        for noise in ("pink", "crowd"):
            m.from_base("noise -10 dB", seconds, room="large", noise=noise, snr=-10)
    for _ in range(2):
        m.from_base("agc", 20, agc=True, snr=20)
        m.from_base("opus mkv", 20, container="mkv", snr=20)
        m.from_base("inverted", 20, polarity=-1, snr=20)
    for seconds, ppm, snr in ((30, 250, 10), (30, -120, 0), (60, 40, 10), (60, -200, 0), (120, 100, 10),
                              (120, -150, 0), (120, 20, 10), (300, -80, 10), (300, 200, 0)):
        m.from_base("drift", seconds, room=rng.choice(list(ROOMS)), ppm=ppm, snr=snr,
                    noise=rng.choice(NOISES))
    for ppm in (180, -60):
        m.from_base("phone", 75, room="small", ppm=ppm, phone=True, snr=15)
    for seconds in (5, 20, 60):
        for snr in (20, 0):
            for _ in range(2):
                m.foreign(f"foreign {snr} dB", seconds, room=rng.choice(list(ROOMS)), snr=snr,
                          noise=rng.choice(NOISES))
    m.foreign("foreign phone", 75, room="small", phone=True, snr=15)
    write_manifest(manifest_path, m.rows)
    long_clips(m, base)
    for path in [m.crowd, *others]:
        os.remove(path)
    print(manifest_path)
    print(long_manifest_path)


if __name__ == "__main__":
    main()
