#!/usr/bin/env python3
"""Sends random transport and playlist commands to a fresh mvcp-server and
reports the first command that gets no answer within 5 s.

    python3 scripts/mvcp_random_commands.py SEED [COUNT] [SETUP-COMMAND]

SETUP-COMMAND runs once after the unit is added (for example
"uset u0 real_time=2"). Exit status 0 when every command was answered, 1 when
one was not.
"""
import os
import random
import socket
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
server = os.path.join(os.environ.get("BUILD_DIR", os.path.join(here, "..", "build")), "src", "mvcp", "mvcp-server")

seed = int(sys.argv[1])
count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
setup = sys.argv[3] if len(sys.argv) > 3 else None

proc = subprocess.Popen([server, "-port", "0"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
port = int(proc.stdout.readline().decode().rsplit(":", 1)[1])
conn = socket.create_connection(("127.0.0.1", port))
conn.settimeout(5)
wire = conn.makefile("rwb")
wire.readline()


def command(text):
    wire.write((text + "\n").encode())
    wire.flush()
    line = wire.readline()
    if not line:
        raise RuntimeError("connection closed")
    code = int(line[:3])
    if code == 201:
        while wire.readline().strip():
            pass
    elif code == 202:
        wire.readline()


command("uadd null")
if setup:
    command(setup)
command("load u0 color:red")
random.seed(seed)
ops = ["play u0", "play u0 0", "play u0 -1000", "play u0 5000", "play u0 -2147483648", "play u0 2147483647",
       "stop u0", "pause u0", "goto u0 %d", "step u0 %d", "rew u0", "ff u0", "clear u0", "load u0 color:blue",
       "apnd u0 color:red", "remove u0", "sin u0 %d", "sout u0 %d", "clean u0", "wipe u0", "usta u0"]
history = []
status = 0
try:
    for n in range(count):
        op = random.choice(ops)
        if "%d" in op:
            op = op % random.choice([0, 1, 5, 100, 14999, 15000, -1, 2**31 - 1])
        history.append(op)
        command(op)
    print(f"seed {seed}: {count} commands answered")
except (OSError, RuntimeError) as error:
    print(f"seed {seed}: no answer to command {len(history)} ({error}); last commands: {history[-8:]}")
    status = 1
proc.kill()
proc.wait()
sys.exit(status)
