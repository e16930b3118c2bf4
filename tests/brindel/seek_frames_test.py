#!/usr/bin/python3
"""A seek shows the frame asked for, paused and playing, for an intra-only
and a long-GOP (GOP 250) clip, a clip loaded while another plays starts
from its first frame, and a paused window hidden and shown again shows its
frame again: brindel plays clips whose frames carry their
number as black and white stripes in a window under Xvfb, and
frame-number-grab reads the number off the window every 5 ms.

Usage: seek_frames_test.py CONSOLE PLAYER FRAME_NUMBER_GRAB
Exit 77 (skipped) where Xvfb, ffmpeg, xdotool or xwininfo is missing."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import (skip_without, ConsoleAndPlayer, FrameNumbers, eventually, make_stripe_clip, shown_window, window_named,  # noqa: E402
                           start_xvfb)

STRIPES = 10
WIDTH, HEIGHT = 320, 240


def main():
    console_binary, player_binary, grab = sys.argv[1:4]
    skip_without()
    folder = tempfile.mkdtemp(prefix="vell-seek-")
    clips = {"intra-only": os.path.join(folder, "intra.mp4"), "long-GOP": os.path.join(folder, "gop250.mp4")}
    make_stripe_clip(clips["intra-only"], WIDTH, HEIGHT, 30, 1, STRIPES)
    make_stripe_clip(clips["long-GOP"], WIDTH, HEIGHT, 30, 250, STRIPES)
    xvfb, display = start_xvfb(1024, 768)
    session = ConsoleAndPlayer(console_binary, player_binary, display)
    say = session.say
    window = None

    try:
        if not session.connected.wait(30):
            raise AssertionError("the player did not connect")
        for kind, clip in clips.items():
            loaded = time.monotonic()
            say("load " + clip)
            say("exec play u0")
            if window is None:
                x, y = shown_window(display, WIDTH, HEIGHT)
                window = FrameNumbers(grab, display, x, y, WIDTH, HEIGHT, STRIPES)
            else:
                # Loaded while the last clip plays (past its frame 555): the new
                # clip from its start, and nothing of the old one after it.
                eventually(lambda: any(n is not None and n < 100 for n in window.since(loaded)), kind + " shown")
                eventually(lambda: time.monotonic() > loaded + 1.5, "a moment")
                shown = [n for n in window.since(loaded) if n is not None]
                first = next(i for i, n in enumerate(shown) if n < 100)
                assert shown[first] <= 3 and all(n < 100 for n in shown[first:]), \
                    "%s loaded while playing showed %s" % (kind, shown)
            eventually(lambda: any(n is not None and n > 5 for n in window.since(time.monotonic() - 0.5)),
                       kind + " to play")
            # The window is named after the clip it shows (it was "MLT").
            eventually(lambda: window_named(display, os.path.basename(clip)), kind + "'s name on the window")
            say("exec pause u0")
            for frame in (431, 77, 250, 612):
                start = time.monotonic()
                say("exec goto u0 %d" % frame)
                eventually(lambda: frame in window.since(start), "%s paused: frame %d shown" % (kind, frame))
                # Paused, it stays there.
                shown_at = time.monotonic()
                eventually(lambda: time.monotonic() > shown_at + 0.3, "a moment")
                later = [n for n in window.since(shown_at + 0.05) if n is not None]
                assert later and set(later) == {frame}, "%s paused at %d showed %s" % (kind, frame, sorted(set(later)))
            # Paused, the picture is drawn only when it or the window changes:
            # hidden and shown again, the window shows the frame again.
            env = dict(os.environ, DISPLAY=display)
            ids = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(os.path.basename(clip))], env=env,
                                 capture_output=True, text=True).stdout.split()
            assert ids, "no window named after " + clip
            subprocess.run(["xdotool", "windowunmap", "--sync", ids[0]], env=env, check=True)
            hidden = time.monotonic()
            eventually(lambda: any(n != 612 for n in window.since(hidden)), kind + "'s window hidden")
            shown_again = time.monotonic()
            subprocess.run(["xdotool", "windowmap", "--sync", ids[0]], env=env, check=True)
            eventually(lambda: 612 in window.since(shown_again), "%s paused: frame 612 shown again" % kind)
            say("exec play u0")
            for frame in (300, 120, 555):
                start = time.monotonic()
                say("exec goto u0 %d" % frame)
                eventually(lambda: any(n is not None and frame <= n <= frame + 25 for n in window.since(start)),
                           "%s playing: frame %d or just after shown" % (kind, frame))
                first = next(i for i, n in enumerate(window.since(start))
                             if n is not None and frame <= n <= frame + 25)
                eventually(lambda: len(window.since(start)) > first + 60, "playing on")
                after = [n for n in window.since(start)[first:] if n is not None]
                assert all(frame <= n <= frame + 60 for n in after), \
                    "%s playing from %d showed %s" % (kind, frame, sorted(set(after)))
                assert max(after) > min(after), "%s did not play on from %d" % (kind, frame)
    finally:
        if window:
            window.close()
        session.close()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("every seek showed its frame, paused and playing, for both clip kinds")


if __name__ == "__main__":
    main()
