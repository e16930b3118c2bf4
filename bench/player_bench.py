"""The player measured as a person sees it: brindel, a unit of mvcp-server and
mpv each play generated clips in a real window under Xvfb, and a grab of one
row of the window, taken 200 times a second, reads which frame is shown
(every frame carries its number as black and white stripes, bit k in
stripe k).

    python3 bench/player_bench.py [--seeks N] [--drop-minutes M] [--programs brindel,mvcp-server,mpv]

Prints per program: seek latency (sending the seek to the window showing the
asked-for frame; median and 95th percentile) for an intra-only and a long-GOP
(GOP 250) H.264 clip, paused and playing; first frame (load and play of a
new clip to its first frame shown); frames not shown over M minutes of a
1080p25 clip (every number the grab never saw while playing)."""

import argparse
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import bench_util

STRIPES = 14          # numbers up to 16383: over ten minutes at 25 frames a second
FPS = 25


def make_clip(path, width, height, seconds, gop):
    """Stripes drawn small (geq is slow) and scaled up without smoothing."""
    if os.path.exists(path):
        return path
    luma = "if(mod(floor(N/pow(2,floor(X*%d/W))),2),235,16)" % STRIPES
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=black:size=%dx8:rate=%d:duration=%d" % (STRIPES * 8, FPS, seconds),
                    "-vf", "geq=lum='%s':cb=128:cr=128,scale=%d:%d:flags=neighbor,setsar=1" % (luma, width, height),
                    "-c:v", "libx264", "-preset", "veryfast", "-g", str(gop), "-keyint_min", str(gop),
                    "-sc_threshold", "0", "-pix_fmt", "yuv420p", path + ".part.mp4"], check=True)
    os.replace(path + ".part.mp4", path)
    return path


def start_xvfb(width, height):
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()


def find_window(display, width, height, timeout=20):
    env = dict(os.environ, DISPLAY=display)
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        ids = subprocess.run(["xdotool", "search", "--name", ""], env=env, capture_output=True, text=True).stdout
        for window in ids.split():
            info = subprocess.run(["xwininfo", "-id", window], env=env, capture_output=True, text=True).stdout
            fields = dict(row.strip().split(":", 1) for row in info.splitlines() if ":" in row)
            fields = {k.strip(): v.strip() for k, v in fields.items()}
            if fields.get("Width") == str(width) and fields.get("Height") == str(height) and \
                    fields.get("Map State") == "IsViewable":
                return int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"])
        time.sleep(0.1)
    raise SystemExit("no %dx%d window appeared" % (width, height))


class Grabber:
    """One row across the window (a third down, clear of the pointer in the
    middle), grabbed every few milliseconds by frame-number-grab, which
    stamps each grab with the time it was taken; kept as (time, number or
    None)."""

    def __init__(self, display, x, y, width, height, interval_ms=5):
        self.seen = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen(
            [os.path.join(bench_util.build, "tests/frame-number-grab"), str(x), str(y + height // 3), str(width),
             str(STRIPES), str(interval_ms)], env=dict(os.environ, DISPLAY=display), stdout=subprocess.PIPE,
            text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            t, number = line.split()
            with self.lock:
                self.seen.append((float(t), None if number == "-1" else int(number)))

    def wait_for(self, since, wanted, timeout=5.0):
        """The first grab after `since` whose number satisfies `wanted`: its time, or None."""
        until = time.monotonic() + timeout
        index = 0
        while time.monotonic() < until:
            with self.lock:
                fresh = self.seen[index:]
                index = len(self.seen)
            for t, number in fresh:
                if t >= since and number is not None and wanted(number):
                    return t
            time.sleep(0.002)
        return None

    def numbers_between(self, start, end):
        with self.lock:
            return [n for t, n in self.seen if start <= t <= end and n is not None]

    def close(self):
        self.process.kill()
        self.process.wait()


class Brindel:
    name = "brindel"

    def __init__(self, display, profile):
        self.console = subprocess.Popen([os.path.join(bench_util.build, "src/brindel/brindel-console"), "0"],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        port = json.loads(self.console.stdout.readline())["listening"]
        threading.Thread(target=self._drain, daemon=True).start()
        self.player = subprocess.Popen([os.path.join(bench_util.build, "src/brindel/brindel"), "-uri",
                                        "ws://127.0.0.1:%d" % port, "-profile", profile],
                                       env=dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy"),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.connected = threading.Event()
        if not self.connected.wait(20):
            raise SystemExit("brindel did not connect")

    def _drain(self):
        for line in self.console.stdout:
            if '"kind":2' in line:
                self.connected.set()

    def say(self, line):
        self.console.stdin.write(line + "\n")
        self.console.stdin.flush()

    def load_and_play(self, clip):
        self.say("load " + clip)
        self.say("exec play u0")

    def pause(self):
        self.say("exec pause u0")

    def play(self):
        self.say("exec play u0")

    def seek(self, frame):
        self.say("exec goto u0 %d" % frame)

    def close(self):
        self.say("stop")
        self.console.stdin.close()
        self.player.wait(timeout=30)
        self.console.wait(timeout=30)


class MvcpServer:
    name = "mvcp-server"

    def __init__(self, display, profile):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.server = subprocess.Popen([os.path.join(bench_util.build, "src/mvcp/mvcp-server"), "-port", str(port),
                                        "-profile", profile],
                                       env=dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy"),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 20
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port))
                break
            except OSError:
                if time.monotonic() > until:
                    raise SystemExit("mvcp-server did not listen")
                time.sleep(0.05)
        self.file = self.sock.makefile("rb")
        self.file.readline()  # greeting
        self.command("uadd sdl2")

    def command(self, line):
        self.sock.sendall((line + "\r\n").encode())
        # Answers end with an empty line for 201/202, else are one line.
        first = self.file.readline().decode()
        if first.startswith(("201", "202")):
            while self.file.readline().strip():
                pass
        return first

    def load_and_play(self, clip):
        self.command("load u0 " + clip)
        self.command("play u0")

    def pause(self):
        self.command("pause u0")

    def play(self):
        self.command("play u0")

    def seek(self, frame):
        self.command("goto u0 %d" % frame)

    def close(self):
        self.sock.close()
        self.server.terminate()
        self.server.wait(timeout=30)


class Mpv:
    name = "mpv"

    def __init__(self, display, profile):
        self.folder = tempfile.mkdtemp(prefix="vell-mpv-")
        self.path = os.path.join(self.folder, "ipc")
        self.process = subprocess.Popen(["mpv", "--no-config", "--idle=yes", "--force-window=no", "--vo=x11",
                                         "--ao=null", "--no-border", "--keep-open=yes", "--hr-seek=yes",
                                         "--no-osc", "--osd-level=0", "--geometry=+0+0",
                                         "--input-ipc-server=" + self.path],
                                        env=dict(os.environ, DISPLAY=display),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 20
        while not os.path.exists(self.path):
            if time.monotonic() > until:
                raise SystemExit("mpv did not start")
            time.sleep(0.05)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.path)

    def command(self, *words):
        self.sock.sendall((json.dumps({"command": list(words)}) + "\n").encode())

    def load_and_play(self, clip):
        self.command("loadfile", clip)
        self.command("set_property", "pause", False)

    def pause(self):
        self.command("set_property", "pause", True)

    def play(self):
        self.command("set_property", "pause", False)

    def seek(self, frame):
        self.command("seek", frame / FPS, "absolute+exact")

    def close(self):
        self.command("quit")
        self.process.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(share * (len(ordered) - 1))))]


def seek_latencies(player, grabber, frames, playing):
    """Milliseconds from each seek to its frame in the window; None for one never shown."""
    if playing:
        player.play()
    else:
        player.pause()
    time.sleep(0.5)
    results = []
    for frame in frames:
        sent = time.monotonic()
        player.seek(frame)
        # Playing on, the frame after it may be the first one grabbed.
        shown = grabber.wait_for(sent, lambda n: frame <= n <= frame + (2 if playing else 0))
        results.append(None if shown is None else (shown - sent) * 1000)
        time.sleep(0.25 + random.random() * 0.2)
    return results


def first_frames(player, grabber, clips, rounds):
    results = []
    for i in range(rounds):
        # Away from the start first, so that the start's numbers mean the new clip.
        player.seek(1000)
        grabber.wait_for(time.monotonic(), lambda n: n >= 1000, timeout=5)
        sent = time.monotonic()
        player.load_and_play(clips[i % len(clips)])
        shown = grabber.wait_for(sent, lambda n: n < 10)
        results.append(None if shown is None else (shown - sent) * 1000)
        time.sleep(0.3)
    return results


def summary(values):
    shown = [v for v in values if v is not None]
    missed = len(values) - len(shown)
    if not shown:
        return "never shown"
    text = "%6.0f %6.0f" % (statistics.median(shown), percentile(shown, 0.95))
    return text + ("  (%d never shown)" % missed if missed else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeks", type=int, default=50)
    parser.add_argument("--first-frames", type=int, default=10)
    parser.add_argument("--drop-minutes", type=float, default=10)
    parser.add_argument("--programs", default="brindel,mvcp-server,mpv")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    for program in ("Xvfb", "ffmpeg", "xdotool", "xwininfo"):
        if not shutil.which(program):
            raise SystemExit(program + " is needed (scripts/setup.sh installs it)")

    folder = os.path.join(bench_util.out, "player")
    os.makedirs(folder, exist_ok=True)
    print("making clips in %s (once)" % folder, file=sys.stderr)
    intra = make_clip(os.path.join(folder, "intra-720p.mp4"), 1280, 720, 60, 1)
    long_gop = make_clip(os.path.join(folder, "gop250-720p.mp4"), 1280, 720, 60, 250)
    drop_seconds = int(args.drop_minutes * 60)
    hd = make_clip(os.path.join(folder, "hd-%ds.mp4" % drop_seconds), 1920, 1080, drop_seconds + 10, 50)

    kinds = {"brindel": Brindel, "mvcp-server": MvcpServer, "mpv": Mpv}
    rows = []
    for name in args.programs.split(","):
        if name == "mpv" and not shutil.which("mpv"):
            print("mpv is not installed: skipped", file=sys.stderr)
            continue
        random.seed(args.seed)
        row = {"program": name}
        xvfb, display = start_xvfb(1920, 1080)
        try:
            player = kinds[name](display, "atsc_720p_25")
            player.load_and_play(intra)
            x, y = find_window(display, 1280, 720)
            grabber = Grabber(display, x, y, 1280, 720)
            for clip_name, clip in (("intra", intra), ("long-GOP", long_gop)):
                player.load_and_play(clip)
                grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=10)
                frames = [random.randrange(50, 1400) for _ in range(args.seeks)]
                row[clip_name + " paused"] = seek_latencies(player, grabber, frames, playing=False)
                row[clip_name + " playing"] = seek_latencies(player, grabber, frames, playing=True)
            row["first frame"] = first_frames(player, grabber, [long_gop, intra], args.first_frames)
            grabber.close()
            player.close()
        finally:
            xvfb.terminate()
            xvfb.wait()
        # Dropped frames: a 1080p window, playing for the whole clip.
        if args.drop_minutes > 0:
            xvfb, display = start_xvfb(1920, 1080)
            try:
                player = kinds[name](display, "atsc_1080p_25")
                player.load_and_play(hd)
                x, y = find_window(display, 1920, 1080)
                grabber = Grabber(display, x, y, 1920, 1080, interval_ms=10)
                start = grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=20)
                first = grabber.numbers_between(start, start + 1)[0]
                time.sleep(drop_seconds)
                numbers = grabber.numbers_between(start, time.monotonic())
                last = numbers[-1]
                row["not shown"] = (last - first + 1) - len(set(n for n in numbers if first <= n <= last))
                row["drop span"] = last - first + 1
                grabber.close()
                player.close()
            finally:
                xvfb.terminate()
                xvfb.wait()
        rows.append(row)

    print()
    print("seek to shown frame, ms (median p95; %d seeks to random frames), first frame (%d loads), "
          "frames not shown" % (args.seeks, args.first_frames))
    header = ["intra paused", "intra playing", "long-GOP paused", "long-GOP playing", "first frame"]
    print("%-12s" % "program" + "".join("%-18s" % h for h in header) + "not shown")
    for row in rows:
        dropped = "%d of %d" % (row["not shown"], row["drop span"]) if "not shown" in row else "-"
        print("%-12s" % row["program"] + "".join("%-18s" % summary(row[h]) for h in header) + dropped)


if __name__ == "__main__":
    main()
