"""The player measured as a person sees it: brindel, a unit of mvcp-server and
mpv each play generated clips in a real window under Xvfb, and a grab of one
row of the window, taken 200 times a second, reads which frame is shown
(every frame carries its number as black and white stripes, bit k in
stripe k).

    python3 bench/player_bench.py [--seeks N] [--drop-minutes M] [--programs brindel,mvcp-server,mpv]

Prints per program: seek latency (sending the seek to the window showing the
asked-for frame; median and 95th percentile) for an intra-only and a long-GOP
(GOP 250) H.264 clip, paused and playing; first frame (load and play of a
new clip to its first frame shown); sound against picture (a clip with a
white flash and a 1 kHz beep on the same frame every second: when the flash
is grabbed against when SDL's disk audio driver writes the beep, over 60 s;
positive: sound late); frames not shown over M minutes of a 1080p25 clip
(every number the grab never saw while playing); steps back on the GOP 250
clip (each step to its frame shown; the first, which decodes from the key
frame, apart); playing backwards at -1x, -2x and -4x on it (pictures a
second, and the speed the picture moved at)."""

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

sys.path.insert(0, os.path.join(bench_util.here, "..", "tests", "support"))
from stripe_window import ConsoleAndPlayer, FrameNumbers, eventually, make_stripe_clip, start_xvfb, window_at  # noqa: E402

STRIPES = 14          # numbers up to 16383: over ten minutes at 25 frames a second
FPS = 25


def make_clip(path, width, height, seconds, gop):
    """Made once, in bench/out/player."""
    if not os.path.exists(path):
        make_stripe_clip(path + ".part.mp4", width, height, seconds, gop, STRIPES, FPS)
        os.replace(path + ".part.mp4", path)
    return path


FLASH = (1 << STRIPES) - 1   # every stripe white: the flash frames


def make_flash_clip(path, seconds=70):
    """Stripes, but the whole picture white on the first frame of every second,
    with a 40 ms 1 kHz beep starting on the same frame."""
    if os.path.exists(path):
        return path
    luma = "if(eq(mod(N,%d),0),235,if(mod(floor(N/pow(2,floor(X*%d/W))),2),235,16))" % (FPS, STRIPES)
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "color=black:size=%dx8:rate=%d:duration=%d" % (STRIPES * 8, FPS, seconds),
                    "-f", "lavfi", "-i",
                    "aevalsrc='if(lt(mod(t,1),0.04),0.5*sin(2*PI*1000*t),0)':s=48000:c=stereo:d=%d" % seconds,
                    "-vf", "geq=lum='%s':cb=128:cr=128,scale=1280:720:flags=neighbor,setsar=1" % luma,
                    "-c:v", "libx264", "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-b:a", "192k", "-shortest", path + ".part.mp4"], check=True)
    os.replace(path + ".part.mp4", path)
    return path


class DiskAudio:
    """What SDL's disk audio driver writes (48 kHz stereo 16-bit) read from a
    FIFO; the time each beep starts, from when its buffer was written."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "sound.fifo")
        if os.path.exists(self.path):
            os.unlink(self.path)
        os.mkfifo(self.path)
        self.onsets = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def env(self):
        return {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": self.path}

    def _read(self):
        import array
        with open(self.path, "rb", buffering=0) as fifo:
            pending = b""
            loud_before = False
            while True:
                chunk = fifo.read(65536)
                if not chunk:
                    return
                now = time.monotonic()
                data = pending + chunk
                usable = len(data) - len(data) % 4
                pending = data[usable:]
                samples = array.array("h", data[:usable])
                frames = len(samples) // 2
                # The chunk's first sample is heard when it is written; the
                # rest follow at 48 kHz.
                for i in range(frames):
                    loud = abs(samples[2 * i]) > 3000
                    if loud and not loud_before:
                        with self.lock:
                            self.onsets.append(now + i / 48000.0)
                    loud_before = loud

    def beeps(self):
        with self.lock:
            return list(self.onsets)


def sound_against_picture(player, grabber, audio, clip, seconds=60):
    """Milliseconds from each flash shown to its beep written (positive: sound late)."""
    player.load_and_play(clip)
    start = time.monotonic()
    time.sleep(seconds + 2)
    flashes = []
    previous = None
    with grabber.lock:
        seen = [(t, n) for t, n in grabber.seen if t >= start]
    for t, n in seen:
        if n == FLASH and previous != FLASH:
            flashes.append(t)
        previous = n
    beeps = audio.beeps()
    offsets = []
    for flash in flashes[1:]:  # the first may be the clip's start, before sound runs
        near = [b - flash for b in beeps if abs(b - flash) < 0.5]
        if near:
            offsets.append(min(near, key=abs) * 1000)
    return offsets


def shuttle_sound(player, audio, clip, speed, seconds=8):
    """Beeps a second and their median length (ms) while the flash clip, one
    40 ms beep a second, plays at `speed`: at 2x, 2 beeps a second of 20 ms."""
    player.load_and_play(clip)
    time.sleep(1)
    player.seek(250)
    player.shuttle(speed)
    time.sleep(1)
    start = time.monotonic()
    time.sleep(seconds)
    end = time.monotonic()
    beeps = []
    for onset in audio.beeps():
        if not start <= onset <= end:
            continue
        # A beep's loud half-waves, 10 ms apart at most, are one beep.
        if beeps and onset - beeps[-1][-1] <= 0.01:
            beeps[-1].append(onset)
        else:
            beeps.append([onset])
    lengths = sorted(1000 * (b[-1] - b[0]) for b in beeps)
    return {"per second": len(beeps) / (end - start), "ms": lengths[len(lengths) // 2] if lengths else 0}


def find_window(display, width, height, timeout=20):
    try:
        return eventually(lambda: window_at(display, width, height), "the player's window", timeout)
    except AssertionError:
        raise SystemExit("no %dx%d window appeared" % (width, height))


class Grabber(FrameNumbers):
    """The window's frame numbers (see FrameNumbers), with the waits the
    measurements need."""

    def __init__(self, display, x, y, width, height, interval_ms=5):
        super().__init__(os.path.join(bench_util.build, "tests/frame-number-grab"), display, x, y, width, height,
                         STRIPES, interval_ms)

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


class Brindel:
    name = "brindel"

    def __init__(self, display, profile, sound=None):
        self.session = ConsoleAndPlayer(os.path.join(bench_util.build, "src/brindel/brindel-console"),
                                        os.path.join(bench_util.build, "src/brindel/brindel"), display, profile, sound)
        if not self.session.connected.wait(20):
            raise SystemExit("brindel did not connect")
        self.say = self.session.say

    def load_and_play(self, clip):
        self.say("load " + clip)
        self.say("exec play u0")

    def pause(self):
        self.say("exec pause u0")

    def play(self):
        self.say("exec play u0")

    def seek(self, frame):
        self.say("exec goto u0 %d" % frame)

    def shuttle(self, speed):
        self.say("exec play u0 %d" % round(speed * 1000))

    def step(self, frames):
        self.say("exec step u0 %d" % frames)

    def close(self):
        self.session.close()


class MvcpServer:
    name = "mvcp-server"

    def __init__(self, display, profile, sound=None):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        self.server = subprocess.Popen([os.path.join(bench_util.build, "src/mvcp/mvcp-server"), "-port", str(port),
                                        "-profile", profile],
                                       env=dict(os.environ, DISPLAY=display, **(sound or {"SDL_AUDIODRIVER": "dummy"})),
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

    def shuttle(self, speed):
        self.command("play u0 %d" % round(speed * 1000))

    def step(self, frames):
        self.command("step u0 %d" % frames)

    def close(self):
        self.sock.close()
        self.server.terminate()
        self.server.wait(timeout=30)


class Mpv:
    name = "mpv"

    def __init__(self, display, profile, sound=None):
        self.folder = tempfile.mkdtemp(prefix="vell-mpv-")
        self.path = os.path.join(self.folder, "ipc")
        self.process = subprocess.Popen(["mpv", "--no-config", "--idle=yes", "--force-window=no", "--vo=x11",
                                         "--ao=sdl" if sound else "--ao=null", "--no-border", "--keep-open=yes", "--hr-seek=yes",
                                         "--no-osc", "--osd-level=0", "--geometry=+0+0",
                                         "--input-ipc-server=" + self.path],
                                        env=dict(os.environ, DISPLAY=display, **(sound or {})),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        until = time.monotonic() + 20
        while not os.path.exists(self.path):
            if time.monotonic() > until:
                raise SystemExit("mpv did not start")
            time.sleep(0.05)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.path)
        # mpv answers every command and reports events on the socket; left
        # unread, they fill it and mpv stops.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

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

    def shuttle(self, speed):
        self.command("set_property", "play-dir", "-" if speed < 0 else "+")
        self.command("set_property", "speed", abs(speed))
        self.command("set_property", "pause", False)

    def step(self, frames):
        self.command("frame-back-step" if frames < 0 else "frame-step")

    def close(self):
        self.command("quit")
        self.process.wait(timeout=30)
        shutil.rmtree(self.folder, ignore_errors=True)


def cpu_seconds(pid):
    """The CPU time a process has used so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def cpu_share(pid, seconds):
    """The share of one core the process uses over `seconds`, in percent."""
    used, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100 * (cpu_seconds(pid) - used) / (time.monotonic() - start)


def process_of(player):
    for name in ("process", "server"):
        if getattr(player, name, None):
            return getattr(player, name)
    return player.session.player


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


def backwards(player, grabber, speed, seconds=6):
    """Pictures a second and the speed the picture moves at, playing
    backwards at `speed` (negative) from frame 1400."""
    player.pause()
    player.seek(1400)
    grabber.wait_for(time.monotonic(), lambda n: n == 1400, timeout=10)
    player.shuttle(speed)
    start = time.monotonic() + 1  # once it has started
    time.sleep(seconds + 1)
    changes = []
    with grabber.lock:
        for t, n in grabber.seen:
            if t >= start and n is not None and (not changes or changes[-1][1] != n):
                changes.append((t, n))
    player.shuttle(1)
    player.pause()
    if len(changes) < 2:
        return None
    span = changes[-1][0] - changes[0][0]
    return {"pictures": len(changes) / span, "speed": (changes[-1][1] - changes[0][1]) / span / FPS}


def steps_back(player, grabber, count=20):
    """Milliseconds from each step back to its frame in the window (paused
    at frame 900 of the GOP 250 clip, far from its key frames)."""
    player.pause()
    player.seek(900)
    grabber.wait_for(time.monotonic(), lambda n: n == 900, timeout=10)
    time.sleep(0.5)
    results = []
    for i in range(1, count + 1):
        sent = time.monotonic()
        player.step(-1)
        shown = grabber.wait_for(sent, lambda n: n == 900 - i, timeout=10)
        results.append(None if shown is None else (shown - sent) * 1000)
        time.sleep(0.1)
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
    text = "%5.0f %5.0f" % (statistics.median(shown), percentile(shown, 0.95))
    return text + (" (%d lost)" % missed if missed else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seeks", type=int, default=50)
    parser.add_argument("--first-frames", type=int, default=10)
    parser.add_argument("--drop-minutes", type=float, default=10)
    parser.add_argument("--programs", default="brindel,mvcp-server,mpv")
    parser.add_argument("--drop-programs", default="brindel,mvcp-server,mpv",
                        help="the programs whose frames not shown are counted")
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
    hd_seconds = max(drop_seconds + 10, 40)  # long enough to measure CPU over
    hd = make_clip(os.path.join(folder, "hd-%ds.mp4" % hd_seconds), 1920, 1080, hd_seconds, 50)

    flash = make_flash_clip(os.path.join(folder, "flash-720p.mp4"))
    kinds = {"brindel": Brindel, "mvcp-server": MvcpServer, "mpv": Mpv}
    rows = []

    def session(name, size, profile, measure, sound=None, interval_ms=5):
        """Runs `measure(player, grabber)` with a fresh display, player and grab; None if it failed."""
        xvfb, display = start_xvfb(1920, 1080)
        player = grabber = None
        try:
            player = kinds[name](display, profile, sound)
            player.load_and_play(intra)
            x, y = find_window(display, *size)
            grabber = Grabber(display, x, y, *size, interval_ms=interval_ms)
            return measure(player, grabber)
        except (AssertionError, SystemExit, OSError, subprocess.SubprocessError) as failure:
            print("%s: %s" % (name, failure), file=sys.stderr)
            return None
        finally:
            if grabber:
                grabber.close()
            if player:
                try:
                    player.close()
                except (OSError, subprocess.SubprocessError, ValueError):
                    pass
            for process in [getattr(player, a, None) for a in ("player", "server", "process", "console")]:
                if process and process.poll() is None:
                    process.kill()
            xvfb.terminate()
            xvfb.wait()

    def seeks_and_first_frames(player, grabber):
        row = {}
        for clip_name, clip in (("intra", intra), ("long-GOP", long_gop)):
            player.load_and_play(clip)
            grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=10)
            frames = [random.randrange(50, 1400) for _ in range(args.seeks)]
            row[clip_name + " paused"] = seek_latencies(player, grabber, frames, playing=False)
            row[clip_name + " playing"] = seek_latencies(player, grabber, frames, playing=True)
        row["first frame"] = first_frames(player, grabber, [long_gop, intra], args.first_frames)
        player.load_and_play(long_gop)
        grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=10)
        steps = steps_back(player, grabber)
        row["step back"] = steps[1:]  # the first decodes from the key frame
        row["first step back"] = steps[:1]
        for speed in (-1, -2, -4):
            row["backwards %dx" % speed] = backwards(player, grabber, speed)
        return row

    def frames_not_shown(player, grabber):
        player.load_and_play(hd)
        start = grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=20)
        first = grabber.numbers_between(start, start + 1)[0]
        time.sleep(drop_seconds)
        numbers = grabber.numbers_between(start, time.monotonic())
        last = numbers[-1]
        return {"not shown": (last - first + 1) - len(set(n for n in numbers if first <= n <= last)),
                "drop span": last - first + 1}

    def cpu_playing_and_paused(player, grabber):
        """CPU while a 1080p long-GOP clip plays, then while it is paused."""
        player.load_and_play(hd)
        grabber.wait_for(time.monotonic(), lambda n: n >= 0, timeout=20)
        pid = process_of(player).pid
        time.sleep(2)
        playing = cpu_share(pid, 10)
        player.pause()
        time.sleep(2)
        return {"CPU playing": playing, "CPU paused": cpu_share(pid, 10)}

    for name in args.programs.split(","):
        if name == "mpv" and not shutil.which("mpv"):
            print("mpv is not installed: skipped", file=sys.stderr)
            continue
        random.seed(args.seed)
        row = {"program": name}
        row.update(session(name, (1280, 720), "atsc_720p_25", seeks_and_first_frames) or {})
        audio = DiskAudio(folder)
        row["sound late"] = session(name, (1280, 720), "atsc_720p_25",
                                    lambda p, g: sound_against_picture(p, g, audio, flash), sound=audio.env())
        row.update(session(name, (1920, 1080), "atsc_1080p_25", cpu_playing_and_paused, interval_ms=200) or {})
        for speed in (2, 4):
            audio = DiskAudio(folder)
            row["sound %dx" % speed] = session(name, (1280, 720), "atsc_720p_25",
                                               lambda p, g: shuttle_sound(p, audio, flash, speed),
                                               sound=audio.env(), interval_ms=200)
        if args.drop_minutes > 0 and name in args.drop_programs.split(","):
            row.update(session(name, (1920, 1080), "atsc_1080p_25", frames_not_shown, interval_ms=10) or {})
        rows.append(row)

    print()
    print("seek to shown frame, ms (median p95; %d seeks to random frames); first frame, ms (%d loads); "
          "sound late against picture, ms (median, min..max); CPU of one core playing and paused (1080p "
          "H.264); beeps a second and their length while shuttling (the clip has a 40 ms beep a second: "
          "2 of 20 ms at 2x, 4 of 10 ms at 4x); frames not shown (%g min of 1080p25)"
          % (args.seeks, args.first_frames, args.drop_minutes))
    header = ["intra paused", "intra playing", "long-GOP paused", "long-GOP playing", "first frame"]
    print("%-12s" % "program" + "".join("%-16s" % h for h in header) + "%-20s" % "sound late" + "%-24s" % "CPU playing/paused, %" +
          "%-30s" % "beeps/s, ms at 2x; 4x" + "%-16s" % "step back" + "%-40s" % "backwards -1x; -2x; -4x (pictures/s, x)" +
          "not shown")
    for row in rows:
        cells = [summary(row[h]) if h in row else "failed" for h in header]
        late = row.get("sound late")
        sync = "%.0f, %.0f..%.0f" % (statistics.median(late), min(late), max(late)) if late else "-"
        dropped = "%d of %d" % (row["not shown"], row["drop span"]) if "not shown" in row else "-"
        cpu = "%.1f / %.1f" % (row["CPU playing"], row["CPU paused"]) if "CPU paused" in row else "-"
        shuttled = "; ".join("%.2f, %.0f" % (row[k]["per second"], row[k]["ms"]) if row.get(k) else "-"
                             for k in ("sound 2x", "sound 4x"))
        step = summary(row["step back"]) + " (first %s)" % summary(row["first step back"]).split()[0] \
            if row.get("step back") else "-"
        back = "; ".join("%.1f, %.2f" % (row[k]["pictures"], row[k]["speed"]) if row.get(k) else "-"
                         for k in ("backwards -1x", "backwards -2x", "backwards -4x"))
        print("%-12s" % row["program"] + "".join("%-16s" % c for c in cells) + "%-20s" % sync + "%-24s" % cpu +
              "%-30s" % shuttled + "%-16s" % step + "%-40s" % back + dropped)


if __name__ == "__main__":
    main()
