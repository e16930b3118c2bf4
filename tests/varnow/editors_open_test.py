#!/usr/bin/python3
"""varnow's --timeline and --kdenlive as editors take them: melt renders the
timeline with each clip's sound where the report puts it, Shotcut opens it as
a project, Kdenlive opens the project without a word, and each saves it with
every clip in place.

A clip starts on a frame here, so that the render can be held to 1 ms of the
report (a timeline holds whole frames only). Exit 77 (skipped) where melt,
Shotcut, Kdenlive, Xvfb, xdotool, sox or ffmpeg is missing, except under CI=true, where
the set-up script has installed them all."""

import argparse
import array
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import eventually, start_xvfb  # noqa: E402

SKIP = 77
RATE = 48000
FPS = 25


def need(condition, what):
    if not condition:
        print(("missing under CI: " if os.environ.get("CI") == "true" else "skipped: ") + what)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, input=b"")  # never the test's own input: melt takes keys


def samples_of(path):
    """The first channel of a 16-bit WAV file, as floats."""
    with wave.open(path) as w:
        assert w.getsampwidth() == 2, path
        channels = w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    return [v / 32768.0 for v in data[::channels]]


def best_lag(residual, clip, at, window, reach, step):
    """The lag (samples) at which `clip` fits `residual` best around `at`."""
    best = None
    for lag in range(-reach, reach + 1, step):
        error = 0.0
        for i in range(window):
            d = residual[at + lag + i] - clip[i]
            error += d * d
        if best is None or error < best[1]:
            best = (lag, error)
    return best[0]


def check_render(folder, timeline, report):
    render = os.path.join(folder, "render.wav")
    run("melt", "-quiet", timeline, "-consumer", "avformat:" + render, "vn=1")
    mixed = samples_of(render)
    base = samples_of(os.path.join(folder, "base.wav"))
    residual = [m - b for m, b in zip(mixed, base)]
    for track in report["tracks"]:
        start = int(track["first_sample"])
        clip = samples_of(os.path.join(folder, track["sound"]))
        at = start + RATE // 2  # clear of the clip's first frames
        window = RATE // 16
        coarse = best_lag(residual, clip[RATE // 2:], at, window, RATE // 20, 8)
        fine = best_lag(residual, clip[RATE // 2:], at + coarse, window, 8, 1) + coarse
        assert abs(fine) <= RATE // 1000, "%s lies %d samples from the report in the render" % (track["file"], fine)


def shotcut_positions(path):
    """{track name: [(kind, seconds)]} of a Shotcut or varnow project, read
    as Shotcut writes it (times as HH:MM:SS.mmm) or as frames."""
    def seconds(value):
        if re.fullmatch(r"\d+", value):
            return int(value) / FPS
        h, m, s = value.split(":")
        return int(h) * 3600 + int(m) * 60 + float(s)
    tracks = {}
    for playlist in ET.parse(path).getroot().iter("playlist"):
        name = playlist.find("property[@name='shotcut:name']")
        if name is None:
            continue
        items = []
        for child in playlist:
            if child.tag == "blank":
                items.append(("blank", round(seconds(child.get("length")), 3)))
            elif child.tag == "entry":
                group = child.find("property[@name='shotcut:group']")
                items.append((child.get("producer").split("/")[-1], round(seconds(child.get("in")), 3),
                              round(seconds(child.get("out")), 3), None if group is None else group.text))
        tracks[name.text] = items
    return tracks


def resources(path):
    return sorted(os.path.basename(p.text) for p in ET.parse(path).getroot().iter("property")
                  if p.get("name") == "resource" and p.text and "." in p.text)


def window_name(env, window):
    return subprocess.run(["xdotool", "getwindowname", window], env=env, capture_output=True,
                          text=True).stdout.strip()


def windows(env, pattern):
    """The ids of the viewable windows whose names match `pattern` (a Python regex)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=env, capture_output=True,
                           text=True).stdout.split()
    return [w for w in found if re.search(pattern, window_name(env, w))]


def screenshot(display, path):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1600x1000", "-i",
                    display, "-frames:v", "1", path], check=True)


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def check_shotcut(folder, timeline, screenshot_path):
    xvfb, display = start_xvfb(1600, 1000)
    project = os.path.join(folder, "project.mlt")
    shutil.copy(timeline, project)
    before = os.path.getmtime(project)
    env = dict(os.environ, DISPLAY=display, HOME=os.path.join(folder, "home"), QT_QPA_PLATFORM="xcb")
    os.makedirs(env["HOME"])

    def start_shotcut():
        return subprocess.Popen(["shotcut", "-geometry", "1600x1000+0+0", "--noupgrade", project], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    editor = start_shotcut()
    try:
        find_window = lambda: (windows(env, "^project.mlt - Shotcut$") or [None])[0]
        try:
            shown = eventually(find_window, "Shotcut's window with the project", timeout=120)
        except AssertionError:
            # On a loaded machine Shotcut has once sat without a window for
            # two minutes: started again, as a person would.
            stop(editor)
            editor = start_shotcut()
            shown = eventually(find_window, "Shotcut's window with the project, started again", timeout=120)
        if screenshot_path:
            time.sleep(3)  # its waveforms are drawn after the window shows
            screenshot(display, screenshot_path)

        # Its own save, as a person presses Ctrl+S (again until it is written).
        def saved():
            if os.path.getmtime(project) != before:
                return True
            subprocess.run(["xdotool", "windowactivate", "--sync", shown], env=env, capture_output=True)
            subprocess.run(["xdotool", "key", "--window", shown, "ctrl+s"], env=env, capture_output=True)
            time.sleep(0.5)
            return False
        eventually(saved, "Shotcut to save the project", timeout=120)
        eventually(lambda: ET.parse(project) is not None, "a whole saved project", timeout=30)
    finally:
        stop(editor)
        xvfb.terminate()
        xvfb.wait()
    with open(project) as f:
        assert 'title="Shotcut version' in f.read(), "the project was not written by Shotcut"
    ours, theirs = shotcut_positions(timeline), shotcut_positions(project)
    # Shotcut names files relative to the project; the producer ids are its
    # own. A camera's picture and sounds stay grouped.
    strip = lambda tracks: {name: [item[:1] if item[0] == "blank" else item[1:] for item in items] for name, items
                            in tracks.items()}
    assert [i for i in ours] and strip(ours) == strip(theirs), (ours, theirs)
    grouped = [item[3] for items in ours.values() for item in items if item[0] != "blank" and item[3] is not None]
    assert grouped.count("0") == 3, ours  # the camera's picture, its sound and the recorder's beside it
    for name, items in ours.items():
        assert [i[1] for i in items if i[0] == "blank"] == [i[1] for i in theirs[name] if i[0] == "blank"], name
    assert resources(timeline) == resources(project), (resources(timeline), resources(project))


def kdenlive_clips(path):
    """[(track name, [(blank seconds | (file, in, out))])] in the order of the
    main tractor's tracks, the files of the bin, and the groups of clips."""
    root = ET.parse(path).getroot()
    rate = root.find("profile")
    fps = int(rate.get("frame_rate_num")) / int(rate.get("frame_rate_den"))
    seconds = lambda v: int(v) / fps if re.fullmatch(r"\d+", v) else \
        sum(float(p) * m for p, m in zip(v.split(":"), (3600, 60, 1)))
    by_id = {e.get("id"): e for e in root}
    resource = {p.get("id"): os.path.basename(p.find("property[@name='resource']").text)
                for p in root.iter("producer") if p.find("property[@name='resource']") is not None}
    bin_files = sorted(resource[e.get("producer")] for e in by_id["main_bin"].iter("entry"))
    main = [e for e in root if e.tag == "tractor"][-1]
    groups = by_id["main_bin"].find("property[@name='kdenlive:docproperties.groups']")
    groups = sorted(sorted(leaf["data"] for leaf in g["children"]) for g in json.loads(groups.text)) \
        if groups is not None and groups.text else []
    tracks = []
    for track in main.iter("track"):
        tractor = by_id[track.get("producer")]
        if tractor.tag != "tractor":
            continue
        name = tractor.find("property[@name='kdenlive:track_name']").text
        items = []
        playlist = by_id[tractor.find("track").get("producer")]
        for child in playlist:
            if child.tag == "blank":
                items.append(round(seconds(child.get("length")), 3))
            elif child.tag == "entry":
                assert child.find("property[@name='kdenlive:id']") is not None, "a timeline clip without a bin id"
                items.append((resource[child.get("producer")], round(seconds(child.get("in")), 3),
                              round(seconds(child.get("out")), 3)))
        tracks.append((name, items))
    return tracks, bin_files, groups


def check_kdenlive(folder, project_path, screenshot_path):
    xvfb, display = start_xvfb(1600, 1000)
    saved = os.path.join(folder, "saved.kdenlive")
    env = dict(os.environ, DISPLAY=display, HOME=os.path.join(folder, "kdenlive-home"), QT_QPA_PLATFORM="xcb")
    os.makedirs(env["HOME"])
    # Kdenlive wants a session bus.
    editor = subprocess.Popen(["dbus-run-session", "--", "kdenlive", "-geometry", "1600x1000+0+0", project_path], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        title = "^" + re.escape(os.path.splitext(os.path.basename(project_path))[0]) + " / .* — Kdenlive$"
        shown = eventually(lambda: (windows(env, title) or [None])[0], "Kdenlive's window with the project",
                           timeout=180)
        time.sleep(5)  # a repair or an upgrade would be said in a window of its own by now
        said = [window_name(env, w) for w in windows(env, "Kdenlive") if w != shown]
        assert not said, "Kdenlive said something on opening: %s" % said
        if screenshot_path:
            screenshot(display, screenshot_path)

        # Its own Save As, as a person types a name into the dialog.
        def dialog():
            subprocess.run(["xdotool", "windowfocus", "--sync", shown], env=env, capture_output=True)
            subprocess.run(["xdotool", "key", "ctrl+shift+s"], env=env, capture_output=True)
            time.sleep(1)
            return (windows(env, "^Save As — Kdenlive$") or [None])[0]
        asked = eventually(dialog, "Kdenlive's Save As dialog", timeout=60)
        subprocess.run(["xdotool", "windowfocus", "--sync", asked], env=env, capture_output=True)
        subprocess.run(["xdotool", "key", "ctrl+a"], env=env, check=True)
        subprocess.run(["xdotool", "type", "--delay", "20", saved], env=env, check=True)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        eventually(lambda: os.path.exists(saved) and ET.parse(saved) is not None, "Kdenlive to save the project",
                   timeout=60)
    finally:
        try:
            os.killpg(editor.pid, 15)
        except ProcessLookupError:
            pass
        stop(editor)
        xvfb.terminate()
        xvfb.wait()
    with open(saved) as f:
        assert "kdenlive:docproperties.kdenliveversion" in f.read()
    ours, ours_bin, our_groups = kdenlive_clips(project_path)
    theirs, their_bin, their_groups = kdenlive_clips(saved)
    assert ours == theirs, (ours, theirs)
    assert ours_bin == their_bin, (ours_bin, their_bin)
    # The camera's picture, its sound and the recorder's beside it, grouped.
    assert len(our_groups) == 1 and len(our_groups[0]) == 3 and our_groups == their_groups, (our_groups, their_groups)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--varnow", required=True)
    parser.add_argument("--screenshots", help="also save each editor's window in this folder")
    args = parser.parse_args()
    for program in ("melt", "shotcut", "kdenlive", "dbus-run-session", "Xvfb", "xdotool", "sox", "ffmpeg"):
        need(shutil.which(program), program + " is not installed")

    folder = tempfile.mkdtemp(prefix="vell-editors-")
    try:
        base = os.path.join(folder, "base.wav")
        # Music-like: noise whose loudness moves, quiet enough to sum unclipped.
        run("sox", "-n", "-r", str(RATE), "-c", "2", "-b", "16", base, "synth", "30", "pinknoise", "tremolo", "1.7",
            "60", "vol", "0.15")
        # A camera from frame 150 (6 s) with AAC sound as cameras record it,
        # and a sound recording from frame 380 (15.2 s).
        camera_sound = os.path.join(folder, "camera-sound.wav")
        run("sox", base, camera_sound, "trim", "6", "4")
        run("ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", camera_sound, "-f", "lavfi", "-i",
            "testsrc=size=320x240:rate=%d" % FPS, "-map", "1:v", "-map", "0:a", "-c:v", "libx264", "-preset",
            "veryfast", "-c:a", "aac", "-b:a", "192k", "-shortest", os.path.join(folder, "camera.mp4"))
        run("sox", base, os.path.join(folder, "take.wav"), "trim", "15.2", "3")
        timeline = os.path.join(folder, "edit.mlt")
        report_path = os.path.join(folder, "report.json")
        run(args.varnow, "-b", base, "-n", "2", "-i", os.path.join(folder, "camera.mp4"),
            os.path.join(folder, "take.wav"), "--timeline", timeline, "--kdenlive", os.path.join(folder, "edit.kdenlive"),
            "--report", report_path)
        with open(report_path) as f:
            report = json.load(f)
        sounds = {"camera.mp4": "camera-sound.wav", "take.wav": "take.wav"}
        for track in report["tracks"]:
            track["sound"] = sounds[os.path.basename(track["file"])]
        assert [t["first_sample"] for t in report["tracks"]] == [6 * RATE, int(15.2 * RATE)], report

        check_render(folder, timeline, report)
        shots = lambda name: os.path.join(args.screenshots, name) if args.screenshots else None
        check_shotcut(folder, timeline, shots("shotcut-timeline.png"))
        check_kdenlive(folder, os.path.join(folder, "edit.kdenlive"), shots("kdenlive-project.png"))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("editors: melt renders each clip where the report puts it; Shotcut and Kdenlive open and save every clip "
          "in place")


if __name__ == "__main__":
    main()
