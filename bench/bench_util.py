"""Shared helpers for the benchmarks: paths, generated input, timing and peak memory."""
import os
import statistics
import subprocess
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.environ.get("BUILD_DIR", os.path.join(here, "..", "build"))
out = os.path.join(here, "out")
os.makedirs(out, exist_ok=True)


def noise_wav(name, seconds, tremolo_hz, depth):
    """A cached 48 kHz stereo 16-bit file of pink noise under a tremolo, in bench/out."""
    path = os.path.join(out, name)
    if not os.path.exists(path):
        subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", path,
                        "synth", str(seconds), "pinknoise", "tremolo", str(tremolo_hz), str(depth)], check=True)
    return path


def run_timed(cmd, runs=5, stdout=subprocess.DEVNULL, shell=False):
    """Runs cmd `runs` times; returns (median seconds, peak RSS in KiB of one run)."""
    times = []
    peak = 0
    for _ in range(runs):
        start = time.perf_counter()
        pid = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.DEVNULL, shell=shell).pid
        _, status, usage = os.wait4(pid, 0)
        times.append(time.perf_counter() - start)
        if os.waitstatus_to_exitcode(status) != 0:
            raise SystemExit(f"command failed: {cmd}")
        peak = max(peak, usage.ru_maxrss)
    return statistics.median(times), peak
