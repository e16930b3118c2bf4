"""Shared helpers for the benchmarks: timing commands and reading peak memory."""
import os
import resource
import statistics
import subprocess
import time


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
