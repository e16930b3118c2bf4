#!/usr/bin/python3
"""vell-sync's --xmeml as OpenShot imports it: under Xvfb, OpenShot (Debian's
openshot-qt) runs its own File > Import > Import XML (Final Cut Pro) on the
file, its file dialog answered with the file's name, and saves the project;
every clip it took stands where vell-sync's report puts it, on a track of its
device. OpenShot 2.6 finds a file by its name in the home folder, not by the
XML's URL, so the shoot's files lie there. With --screenshot the window is
also photographed after the import.

Exit 77 (skipped) where OpenShot, Xvfb or ffmpeg is missing, except under
CI=true, where the set-up script has installed them all."""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stripe_window import eventually, start_xvfb  # noqa: E402

SKIP = 77
FPS = 25

# The shoot: the recorder and three camera clips, cut from it (seconds).
CLIPS = {"camA1.mp4": (5, 15), "camA2.mp4": (25, 15), "camB1.mp4": (12, 20)}

# Run inside OpenShot's own Python: its import, its dialog answered, its save.
DRIVER = r'''
import sys
from PyQt5.QtCore import QTimer
from PyQt5.QtWidgets import QFileDialog
xml, saved = sys.argv[1], sys.argv[2]
QFileDialog.getOpenFileName = staticmethod(lambda *a, **k: (xml, "Final Cut Pro (*.xml)"))
from openshot_qt import launch
from classes.app import OpenShotApp
shown = OpenShotApp.gui
def gui(self):
    shown(self)
    def import_and_save():
        # As a person would: once the timeline is there.
        if not getattr(self.window.timeline, "document_is_ready", False):
            QTimer.singleShot(100, import_and_save)
            return
        self.window.actionImportFCPXML.trigger()
        self.window.save_project(saved + ".part")
        # OpenShot 2.6 draws tracks added by an import only once the project
        # is opened again.
        self.window.open_project(saved + ".part")
        import os
        os.rename(saved + ".part", saved)
        # The whole window for the timeline, for the picture.
        for dock in (self.window.dockFiles, self.window.dockVideo, self.window.dockEffects,
                     self.window.dockTransitions, self.window.dockEmojis, self.window.dockProperties):
            dock.hide()
        self.window.move(0, 0)
        self.window.resize(1600, 900)
    QTimer.singleShot(0, import_and_save)
OpenShotApp.gui = gui
sys.argv = ["openshot-qt"]
launch.main()
'''


def need(condition, what):
    if not condition:
        print(("missing under CI: " if os.environ.get("CI") == "true" else "skipped: ") + what)
        sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)


def make_shoot(home):
    recorder = os.path.join(home, "rec.wav")
    run("ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "anoisesrc=d=45:c=pink:r=48000:seed=5", "-ac", "1",
        "-c:a", "pcm_s16le", recorder)
    for n, (name, (start, length)) in enumerate(sorted(CLIPS.items())):
        run("ffmpeg", "-loglevel", "error", "-y", "-ss", str(start), "-t", str(length), "-i", recorder, "-f", "lavfi",
            "-i", "testsrc2=size=320x180:rate=%d" % FPS, "-map", "1:v", "-map", "0:a", "-c:v", "mpeg4", "-q:v", "5",
            "-c:a", "aac", "-shortest", os.path.join(home, name))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vell-sync", required=True)
    parser.add_argument("--screenshot", help="where to keep a picture of OpenShot after the import")
    args = parser.parse_args()
    need(shutil.which("openshot-qt"), "openshot-qt")
    need(shutil.which("Xvfb"), "Xvfb")
    need(shutil.which("ffmpeg"), "ffmpeg")
    with tempfile.TemporaryDirectory(prefix="vell-openshot-") as home:
        make_shoot(home)
        xml, report_path = os.path.join(home, "shoot.xml"), os.path.join(home, "report.json")
        files = [os.path.join(home, f) for f in ["rec.wav"] + sorted(CLIPS)]
        subprocess.run([args.vell_sync] + files + ["--device", "rec=rec*", "--device", "cam A=camA*", "--device",
                        "cam B=camB*", "--xmeml", xml, "--report", report_path], check=True,
                       stdin=subprocess.DEVNULL)
        with open(report_path) as f:
            report = {os.path.basename(c["file"]): c for c in json.load(f)["clips"]}
        assert all(c["placed"] for c in report.values()), report

        # OpenShot at the shoot's rate, without its first-run tutorial.
        settings = os.path.join(home, ".openshot_qt")
        os.makedirs(settings)
        with open(os.path.join(settings, "openshot.settings"), "w") as f:
            json.dump([{"setting": "default-profile", "value": "HD 1080p 25 fps"},
                       {"setting": "tutorial_enabled", "value": False},
                       {"setting": "send_metrics", "value": False}], f)
        driver = os.path.join(home, "driver.py")
        with open(driver, "w") as f:
            f.write(DRIVER)
        saved = os.path.join(home, "imported.osp")
        xvfb, display = start_xvfb(1600, 900)
        env = dict(os.environ, DISPLAY=display, HOME=home, QT_QPA_PLATFORM="xcb")
        log = open(os.path.join(home, "openshot.log"), "w")
        editor = subprocess.Popen(["/usr/bin/python3", driver, xml, saved], env=env, stdin=subprocess.DEVNULL,
                                  stdout=log, stderr=subprocess.STDOUT)
        try:
            eventually(lambda: os.path.exists(saved) and os.path.getsize(saved) > 0, "OpenShot to save the import",
                       timeout=180)
            if args.screenshot:
                time.sleep(5)  # its timeline and thumbnails are drawn after the import
                subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                "1600x900", "-i", display, "-frames:v", "1", args.screenshot], check=True)
        finally:
            editor.terminate()
            try:
                editor.wait(timeout=30)
            except subprocess.TimeoutExpired:
                editor.kill()
                editor.wait()
            xvfb.terminate()
            xvfb.wait()
            log.close()
        with open(saved) as f:
            project = json.load(f)
        paths = {f["id"]: f["path"] for f in project["files"]}
        taken = {}
        for clip in project["clips"]:
            name = os.path.basename(paths[clip["file_id"]])
            taken.setdefault(name, []).append(clip)
        # Every clip of the shoot, once, where the report puts it, from its
        # start for its whole length (OpenShot combines a file's picture and
        # sound, and leaves the second mention of a file out).
        assert sorted(taken) == sorted(report), (sorted(taken), sorted(report))
        layers = {}
        for name, clips in taken.items():
            assert len(clips) == 1, (name, clips)
            clip, placed = clips[0], report[name]
            assert abs(clip["position"] - placed["start_seconds"]) <= 0.5 / FPS, (name, clip["position"], placed)
            assert abs(clip["start"]) <= 0.5 / FPS, (name, clip["start"])
            assert abs(clip["end"] - clip["start"] - placed["length_seconds"]) <= 1.0 / FPS, (name, clip, placed)
            layers.setdefault(placed["device"], set()).add(clip["layer"])
        # A track a device: camera A's two clips on one, none shared.
        assert all(len(l) == 1 for l in layers.values()), layers
        assert len(set.union(*layers.values())) == len(layers), layers
    print("OpenShot took every clip where the report puts it")


if __name__ == "__main__":
    main()
