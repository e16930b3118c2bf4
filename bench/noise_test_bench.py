#!/usr/bin/env python3
"""varnow -t on a 20-minute generated base (default 5 tries, 300-second
excerpts): total time, trials, and the share spent outside resampling."""
import os
import subprocess

from bench_util import build, noise_wav

base = noise_wav("noise-base-20min.wav", 1200, 0.37, 90)
env = dict(os.environ, VARNOW_TEST_SEED=os.environ.get("VARNOW_TEST_SEED", "1"))
subprocess.run([os.path.join(build, "bench", "noise_test_bench"), base], env=env, check=True)
