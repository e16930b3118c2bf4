#!/usr/bin/python3
"""The X server goes away under a playing brindel (its session ended, or it
was killed): the player ends with status 1 and says so. It used to hang for
ever: Xlib's own handler called exit(), whose handlers then closed the
window through the dead connection and waited on it.

Usage: display_gone_test.py CONSOLE PLAYER. Exit 77 (skipped) where Xvfb,
ffmpeg, xdotool or xwininfo is missing; the set-up script installs them."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import skip_without, ConsoleAndPlayer, make_stripe_clip, shown_window, start_xvfb  # noqa: E402

WIDTH, HEIGHT = 320, 240


def main():
    console_binary, player_binary = sys.argv[1:3]
    skip_without()
    folder = tempfile.mkdtemp(prefix="vell-display-")
    clip = os.path.join(folder, "stripes.mp4")
    make_stripe_clip(clip, WIDTH, HEIGHT, 20, 25, 10)
    xvfb, display = start_xvfb(1024, 768)
    session = ConsoleAndPlayer(console_binary, player_binary, display, player_stderr=subprocess.PIPE)
    player = session.player
    try:
        if not session.connected.wait(120):
            raise AssertionError("the player did not connect")
        session.say("load " + clip)
        session.say("exec play u0")
        shown_window(display, WIDTH, HEIGHT, timeout=60)
        xvfb.kill()
        xvfb.wait()
        try:
            status = player.wait(timeout=120)
        except subprocess.TimeoutExpired:
            raise AssertionError("the player did not end after its display went away") from None
        said = player.stderr.read()
        assert status == 1, "status %d" % status
        assert "The X display went away: stopping.\n" in said, said
    finally:
        if player.poll() is None:
            player.kill()
            player.wait()
        session.console.stdin.close()
        session.console.kill()
        session.console.wait()
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("display gone: the player ended with status 1 and said why")


if __name__ == "__main__":
    main()
