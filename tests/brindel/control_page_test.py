#!/usr/bin/python3
"""brindel-console --web driven as a person drives it: the control page in
headless Chromium, the player's window under Xvfb, frames that carry their
number as ten black and white stripes (bit k in stripe k) so a grab of the
window tells which frame is shown.

Exit 77 (skipped) where Chromium, its driver, Selenium, Xvfb or ffmpeg is
missing; the set-up script installs them all."""

import argparse
import json
import os
import queue
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import eventually, make_stripe_clip, shown_window, start_xvfb  # noqa: E402

SKIP = 77
STRIPES = 10
WIDTH, HEIGHT = 320, 240


def need(condition, what):
    if not condition:
        print("skipped: " + what)
        sys.exit(SKIP)


class Console:
    """brindel-console --web off a terminal: input lines in, JSON lines out."""

    def __init__(self, binary):
        self.process = subprocess.Popen([binary, "0", "--web"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1)
        self.lines = []
        self.fresh = queue.Queue()
        self.port = json.loads(self.process.stdout.readline())["listening"]
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            value = json.loads(line)
            self.lines.append(value)
            self.fresh.put(value)

    def say(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def next_matching(self, wanted, what):
        until = time.monotonic() + 30
        while time.monotonic() < until:
            try:
                value = self.fresh.get(timeout=0.5)
            except queue.Empty:
                continue
            if wanted(value):
                return value
        raise AssertionError("the console never printed " + what)


def frame_shown(display, x, y):
    """The frame number the window shows, read from its stripes."""
    grab = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-video_size", "%dx%d" % (WIDTH, HEIGHT),
                           "-i", "%s+%d,%d" % (display, x, y), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                           "gray", "-"], capture_output=True)
    pixels = grab.stdout
    if len(pixels) != WIDTH * HEIGHT:
        return None
    row = HEIGHT // 3  # clear of the pointer in the middle of the screen
    number = 0
    for bit in range(STRIPES):
        x_middle = int((bit + 0.5) * WIDTH / STRIPES)
        if pixels[row * WIDTH + x_middle] > 128:
            number |= 1 << bit
    return number


def http_status(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(request.encode())
        return s.recv(4096).split(b"\r\n", 1)[0].decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--console", required=True)
    parser.add_argument("--player", required=True)
    parser.add_argument("--screenshot", help="also save the page as this PNG")
    args = parser.parse_args()

    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        from selenium.webdriver.common.by import By
    except ImportError:
        need(False, "python3-selenium is not installed")
    for program in ("chromium", "chromedriver", "Xvfb", "ffmpeg", "xdotool", "xwininfo"):
        need(shutil.which(program), program + " is not installed")

    folder = tempfile.mkdtemp(prefix="vell-page-")
    clip = os.path.join(folder, "stripes.mp4")
    make_stripe_clip(clip, WIDTH, HEIGHT, 20, 25, STRIPES)
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as f:
        f.write("shopping: milk, bread\n")

    xvfb, display = start_xvfb()
    console = Console(args.console)
    player = subprocess.Popen([args.player, "-uri", "ws://127.0.0.1:%d" % console.port, "-profile", "auto"],
                              env=dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy"),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=900,800"):
        options.add_argument(flag)
    browser = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    try:
        browser.get("http://127.0.0.1:%d/" % console.port)
        text = lambda element_id: browser.find_element(By.ID, element_id).text

        def shows(element_id, wanted, what):
            """Waits for the page to show `wanted`, naming what it showed if it never does."""
            seen = [None]

            def check():
                seen[0] = text(element_id)
                return seen[0] == wanted
            try:
                eventually(check, what)
            except AssertionError:
                # What the player last said tells whether the page or the player is behind.
                said = [v for v in console.lines if v.get("kind") == 1 and (v.get("body") or {}).get("m") in (2, 3)]
                last = {v["body"]["m"]: v["body"]["a"] for v in said}
                raise AssertionError("timed out waiting for %s: #%s showed %r, not %r; the player's last playlist "
                                     "was %s and its last status %s" % (what, element_id, seen[0], wanted,
                                                                        last.get(2), last.get(3))) from None

        shows("connection", "player connected", "the page to see the player")
        # Another site's page may not reach the player through the console.
        upgrade = ("GET /page HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "Origin: %s\r\n\r\n")
        assert http_status(console.port, upgrade % (console.port, "http://127.0.0.1:%d" % console.port)) == \
            "HTTP/1.1 101 Switching Protocols"
        assert http_status(console.port, upgrade % (console.port, "http://evil.example")) == "HTTP/1.1 403 Forbidden"
        assert http_status(console.port, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") == "HTTP/1.1 404 Not Found"
        browser.find_element(By.ID, "path").send_keys(clip)
        browser.find_element(By.ID, "load").click()
        shows("message", "load %s: Push accepted" % clip, "the load to be answered")
        shows("clip", "stripes.mp4", "the clip's name")
        shows("playlist", "0\nstripes.mp4\n00:00:20.000", "the playlist")

        browser.find_element(By.ID, "play").click()
        shows("state", "PLAYING", "playing")
        first = eventually(lambda: text("frames"), "a position")
        eventually(lambda: text("frames") != first, "the position to advance")

        browser.find_element(By.ID, "pause").click()
        shows("state", "PAUSED", "paused")

        # Seek with the slider as a person lets go of it at frame 300.
        browser.execute_script("const s = document.getElementById('seek'); s.value = 300;"
                               "s.dispatchEvent(new Event('input')); s.dispatchEvent(new Event('change'));")
        eventually(lambda: text("frames").startswith("f300 "), "the page to show frame 300")
        shows("time", "00:00:12.000", "the timecode of frame 300")
        x, y = shown_window(display, WIDTH, HEIGHT)
        eventually(lambda: frame_shown(display, x, y) == 300, "the window to show frame 300")

        browser.find_element(By.ID, "play").click()
        eventually(lambda: (frame_shown(display, x, y) or 0) > 300, "the window to play on from 300")
        browser.find_element(By.ID, "pause").click()
        shows("state", "PAUSED", "paused again")
        # The editors' keys: steps by a button and by a key, J/K/L by
        # buttons and keys, each L again twice as fast, the speed shown.
        paused_at = int(text("frames")[1:].split()[0])
        browser.find_element(By.ID, "key-step-forward").click()
        eventually(lambda: text("frames").startswith("f%d " % (paused_at + 1)), "a step forward")
        eventually(lambda: frame_shown(display, x, y) == paused_at + 1, "the window to show the frame after")
        browser.find_element(By.TAG_NAME, "body").send_keys(",")
        eventually(lambda: text("frames").startswith("f%d " % paused_at), "a step back by the , key")
        browser.find_element(By.ID, "key-l").click()
        shows("speed", "1x", "playing at 1x")
        browser.find_element(By.TAG_NAME, "body").send_keys("l")
        shows("speed", "2x", "L again: twice as fast")
        browser.find_element(By.ID, "key-k").click()
        shows("state", "PAUSED", "K: paused")
        shows("speed", "", "no speed while paused")
        browser.find_element(By.ID, "key-j").click()
        shows("speed", "-1x", "J: backwards")
        backwards_from = int(text("frames")[1:].split()[0])
        eventually(lambda: int(text("frames")[1:].split()[0]) < backwards_from, "the position to go back")
        browser.find_element(By.TAG_NAME, "body").send_keys("k")
        shows("state", "PAUSED", "K by its key: paused")
        browser.find_element(By.ID, "key-in").click()
        eventually(lambda: text("frames").startswith("f0 "), "In: the clip's first frame")
        if args.screenshot:
            browser.save_screenshot(args.screenshot)

        # What a person pushes by mistake is answered, the connection kept.
        console.say("push " + clip)
        refused = console.next_matching(lambda v: "error" in v, "the refusal of a video file")
        assert refused["error"] == clip + " is not a text document: push sends MLT XML; to play a media file, load " \
            + clip, refused
        console.say("push " + notes)
        answer = console.next_matching(lambda v: v.get("kind") == 4, "the answer to a text that is not a document")
        assert answer["body"] == {"c": -1, "a": {"reason": "Illegal xml"}}, answer
        console.say("exec usta u0")
        console.next_matching(lambda v: v.get("kind") == 4, "the answer to usta")
        handshakes = [v for v in console.lines if v.get("kind") == 2]
        assert len(handshakes) == 1, "the player reconnected: %d handshakes" % len(handshakes)
        shows("connection", "player connected", "the page to still see the player")
    finally:
        browser.quit()
        console.say("stop")
        console.process.stdin.close()
        player.wait(timeout=30)
        console.process.wait(timeout=30)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("control page: load, play, pause, seek, the editors' keys and the window's frame all as asked")


if __name__ == "__main__":
    main()
