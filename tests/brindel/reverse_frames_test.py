#!/usr/bin/python3
"""Playing backwards and stepping back on a long-GOP (GOP 250) clip, read off
the player's window under Xvfb: at -1x every frame is shown, in order
backwards; at -2x and -4x every second and fourth; a pause after playing
backwards stays on the picture a person saw; steps back show each frame
before the last.

Usage: reverse_frames_test.py CONSOLE PLAYER FRAME_NUMBER_GRAB
Exit 77 (skipped) where Xvfb, ffmpeg, xdotool or xwininfo is missing."""

import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import skip_without, ConsoleAndPlayer, FrameNumbers, eventually, make_stripe_clip, shown_window, start_xvfb  # noqa: E402

STRIPES = 10
WIDTH, HEIGHT = 320, 240


def pictures(window, start, end):
    """The numbers shown between two times, each once, in the order shown."""
    shown = []
    for t, n in window.seen_between(start, end):
        if n is not None and (not shown or shown[-1] != n):
            shown.append(n)
    return shown


def main():
    console_binary, player_binary, grab = sys.argv[1:4]
    skip_without()
    folder = tempfile.mkdtemp(prefix="vell-reverse-")
    clip = os.path.join(folder, "gop250.mp4")
    make_stripe_clip(clip, WIDTH, HEIGHT, 40, 250, STRIPES)
    xvfb, display = start_xvfb(1024, 768)
    session = ConsoleAndPlayer(console_binary, player_binary, display)
    say = session.say
    window = None
    try:
        if not session.connected.wait(30):
            raise AssertionError("the player did not connect")
        say("load " + clip)
        say("exec play u0")
        x, y = shown_window(display, WIDTH, HEIGHT)
        window = FrameNumbers(grab, display, x, y, WIDTH, HEIGHT, STRIPES)
        eventually(lambda: any(n is not None and n > 5 for n in window.since(time.monotonic() - 0.5)), "playing")

        def paused_at(frame):
            start = time.monotonic()
            say("exec pause u0")
            say("exec goto u0 %d" % frame)
            eventually(lambda: frame in window.since(start), "frame %d shown" % frame)

        for speed in (1, 2, 4):
            paused_at(950)
            start = time.monotonic()
            say("exec play u0 %d" % (-1000 * speed))
            eventually(lambda: len(pictures(window, start, time.monotonic())) > 60, "60 pictures at -%dx" % speed)
            shown = pictures(window, start, time.monotonic())
            shown = shown[shown.index(950) + 1 if 950 in shown else 0:]
            steps = [b - a for a, b in zip(shown, shown[1:])]
            # In order backwards, frame after frame (a grab now and then
            # misses a picture on a loaded machine: two are let pass).
            assert all(s < 0 and s % speed == 0 for s in steps), "at -%dx the window showed %s" % (speed, shown)
            missed = sum(-s // speed - 1 for s in steps)
            assert missed <= 2, "at -%dx %d pictures were not shown: %s" % (speed, missed, shown)
            # Paused, it stays on the picture last shown: no jump to where
            # reading had got to (a second ahead), nor back.
            paused = time.monotonic()
            say("exec pause u0")

            def settled():
                """The one number shown over the last half second, once it is."""
                now = time.monotonic()
                grabbed = [n for n in window.since(now - 0.5)]
                if now < paused + 0.5 or len(grabbed) < 5 or None in grabbed or len(set(grabbed)) != 1:
                    return None
                return grabbed[0] + 1  # true even for frame 0
            still = eventually(settled, "a still picture after the pause at -%dx" % speed) - 1
            shown = pictures(window, start, time.monotonic())
            assert len(shown) >= 2 and shown[-1] == still and 0 < shown[-2] - still <= 2 * speed, \
                "paused at -%dx it showed %s" % (speed, shown[-12:])
            # It stops where the pause found it, not after the second of
            # pictures read ahead (half a second let pass for the command).
            later = pictures(window, paused, time.monotonic())
            assert len(later) <= 12, "paused at -%dx it went on to show %s" % (speed, later)

        # Steps back, from a frame far from a key frame.
        paused_at(700)
        for frame in range(699, 689, -1):
            start = time.monotonic()
            say("exec step u0 -1")
            eventually(lambda: frame in window.since(start), "a step back to %d" % frame, timeout=20)
        print("ok")
    finally:
        if window:
            window.close()
        try:
            session.close()
        finally:
            xvfb.terminate()
            xvfb.wait()
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
