#!/usr/bin/env python3
"""varnow -t on a 20-minute generated base (default 5 tries, 300-second
excerpts): total time, trials, and the share spent outside resampling."""
import os
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
build = os.environ.get("BUILD_DIR", os.path.join(here, "..", "build"))
out = os.path.join(here, "out")
os.makedirs(out, exist_ok=True)
base = os.path.join(out, "noise-base-20min.wav")
if not os.path.exists(base):
    subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", base,
                    "synth", "1200", "pinknoise", "tremolo", "0.37", "90"], check=True)
env = dict(os.environ, VARNOW_TEST_SEED=os.environ.get("VARNOW_TEST_SEED", "1"))
subprocess.run([os.path.join(build, "bench", "noise_test_bench"), base], env=env, check=True)
