"""What the player's window tests and benchmark share: a private X display,
clips whose frames carry their number as black and white stripes (bit k in
stripe k, as frame-number-grab reads them), finding the player's window,
brindel driven by brindel-console, and waiting for a condition with a
deadline."""

import json
import os
import re
import shutil
import sys
import threading
import subprocess
import time


WINDOW_PROGRAMS = ("Xvfb", "ffmpeg", "xdotool", "xwininfo")


def skip_without(programs=WINDOW_PROGRAMS):
    """Ends the test as skipped (exit 77, as CTest is told) where one of
    `programs` is not installed."""
    for program in programs:
        if not shutil.which(program):
            print("skipped: %s is not installed" % program)
            sys.exit(77)


def eventually(check, what, timeout=30.0):
    """Polls `check` until it returns something true, and returns that."""
    until = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > until:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def make_stripe_clip(path, width, height, seconds, gop, stripes, rate=25):
    """An H.264 clip of `seconds`, each frame's number in `stripes` stripes;
    drawn small (geq is slow) and scaled up without smoothing, square pixels."""
    luma = "if(mod(floor(N/pow(2,floor(X*%d/W))),2),235,16)" % stripes
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=black:size=%dx8:rate=%d:duration=%d" % (stripes * 8, rate, seconds), "-vf",
                    "geq=lum='%s':cb=128:cr=128,scale=%d:%d:flags=neighbor,setsar=1" % (luma, width, height),
                    "-c:v", "libx264", "-preset", "veryfast", "-g", str(gop), "-keyint_min", str(gop),
                    "-sc_threshold", "0", "-pix_fmt", "yuv420p", path], check=True)


def start_xvfb(width=1280, height=720):
    """Xvfb on a display number it picks itself: (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise AssertionError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def windows_on(display):
    """Every window on the display, as xwininfo describes it (a dict each)."""
    env = dict(os.environ, DISPLAY=display)
    found = []
    for window in subprocess.run(["xdotool", "search", "--name", ""], env=env, capture_output=True,
                                 text=True).stdout.split():
        info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
        found.append({k.strip(): v.strip() for k, _, v in (row.partition(":") for row in info.splitlines())})
    return found


def window_named(display, name):
    """Whether a window on the display is called exactly `name`."""
    env = dict(os.environ, DISPLAY=display)
    found = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(name)], env=env, capture_output=True,
                           text=True).stdout.split()
    return bool(found)


def window_at(display, width, height):
    """The top-left corner of a shown window of that size on the display, or None."""
    for fields in windows_on(display):
        if fields.get("Width") == str(width) and fields.get("Height") == str(height) and \
                fields.get("Map State") == "IsViewable":
            return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
    return None


def shown_window(display, width, height, timeout=30.0):
    """Waits for window_at to find the window; names the windows there were if it never does."""
    try:
        return eventually(lambda: window_at(display, width, height), "the player's window", timeout)
    except AssertionError:
        seen = ["%sx%s %s" % (w.get("Width"), w.get("Height"), w.get("Map State")) for w in windows_on(display)]
        raise AssertionError("timed out waiting for the player's %dx%d window; the display had %s"
                             % (width, height, ", ".join(seen) or "no window")) from None


class FrameNumbers:
    """The numbers a window shows, read by frame-number-grab from one row a
    third down the window (clear of the pointer in the middle of the screen)
    every `interval_ms`; kept as (grab time, number or None)."""

    def __init__(self, grab, display, x, y, width, height, stripes, interval_ms=5):
        self.seen = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([grab, str(x), str(y + height // 3), str(width), str(stripes),
                                         str(interval_ms)], env=dict(os.environ, DISPLAY=display),
                                        stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            t, number = line.split()
            with self.lock:
                self.seen.append((float(t), None if number == "-1" else int(number)))

    def since(self, start):
        """The numbers grabbed from `start` on (None where no number showed)."""
        with self.lock:
            return [n for t, n in self.seen if t >= start]

    def seen_between(self, start, end):
        """(grab time, number or None) from `start` to `end`."""
        with self.lock:
            return [(t, n) for t, n in self.seen if start <= t <= end]

    def close(self):
        self.process.kill()
        self.process.wait()


class ConsoleAndPlayer:
    """brindel-console off a terminal, and brindel connected to it showing its
    window on `display` (sound to SDL's dummy driver unless `sound` names
    another). `connected` is set when the player's handshake arrives."""

    def __init__(self, console, player, display, profile="auto", sound=None, player_stderr=subprocess.DEVNULL):
        self.console = subprocess.Popen([console, "0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        bufsize=1)
        port = json.loads(self.console.stdout.readline())["listening"]
        self.connected = threading.Event()
        threading.Thread(target=self._drain, daemon=True).start()
        self.player = subprocess.Popen([player, "-uri", "ws://127.0.0.1:%d" % port, "-profile", profile],
                                       env=dict(os.environ, DISPLAY=display, **(sound or {"SDL_AUDIODRIVER": "dummy"})),
                                       stdout=subprocess.DEVNULL, stderr=player_stderr, text=True)

    def _drain(self):
        for line in self.console.stdout:
            if '"kind":2' in line:
                self.connected.set()

    def say(self, line):
        self.console.stdin.write(line + "\n")
        self.console.stdin.flush()

    def close(self):
        """Asks the player to stop and waits for both."""
        self.say("stop")
        self.console.stdin.close()
        self.player.wait(timeout=30)
        self.console.wait(timeout=30)
