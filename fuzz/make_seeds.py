#!/usr/bin/env python3
"""Writes the binary seed inputs of the fuzz targets into DIR/<corpus>/.

    python3 fuzz/make_seeds.py DIR

Text seeds live in fuzz/corpus/; binary ones (WAV files, NUL-separated
argument lists, RPC packets) are made here so the repository holds no
binary fixtures.
"""
import json
import os
import struct
import sys

out = sys.argv[1]


def write(corpus, name, data):
    os.makedirs(os.path.join(out, corpus), exist_ok=True)
    with open(os.path.join(out, corpus, name), "wb") as f:
        f.write(data)


def wav(channels, rate, bits, frames, tag=1):
    data = bytes((i * 7) % 256 for i in range(frames * channels * bits // 8))
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * channels * bits // 8, channels * bits // 8, bits)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def packet(kind, seq, body, first=b"\0"):
    # First byte: even = binary message, odd = text message (see rpc_player_fuzz.cpp).
    return first + bytes([1, 5, kind, 0]) + struct.pack("<i", seq) + body.encode()


for name, data in {"stereo16.wav": wav(2, 100, 16, 250), "mono16.wav": wav(1, 50, 16, 120),
                   "pcm8.wav": wav(1, 100, 8, 50), "float.wav": wav(1, 100, 32, 20, 3)}.items():
    write("tamsic_wav", name, data)
for name, data in {"stereo.wav": wav(2, 8000, 16, 4000), "mono.wav": wav(1, 4000, 16, 3000)}.items():
    write("varnow_sound", name, data)

argument_lists = [
    ["-b", "base.wav", "-n", "2", "-i", "a.wav", "b.wav", "-o", "x", "y", "-m"],
    ["-b", "b.wav", "-t", "-ts", "20", "-nt", "3", "-q"],
    ["-b", "b.wav", "-c", "-m"],
    ["-V"],
    ["-b", "b", "-i", "t", "-d", "-s", "8000", "-rq", "4", "-T", "2"],
]
for i, args in enumerate(argument_lists):
    write("varnow_options", f"args{i}", b"\0".join(a.encode() for a in args))

document = ('<mlt title="t"><producer id="c" in="0" out="9"><property name="mlt_service">color</property>'
            '</producer><playlist id="p"><entry producer="c"/></playlist></mlt>')
# The document the fuzzer found crashing MLT's loader: a producer inside a producer.
nested = '<mlt><producer id="a"><producer id="b"/></producer></mlt>'
# And one holding itself (an id used twice), on which MLT recursed until the stack overflowed.
holds_itself = '<mlt><producer id="c"/><playlist id="c"><entry producer="c"/></playlist></mlt>'
# And one creating MLT's GLSL manager, after which every clip got GPU filters
# that read past their pictures without an OpenGL context.
opengl = ('<mlt><producer id="a"><property name="mlt_service">color</property>'
          '<filter><property name="mlt_service">glsl.manager</property></filter></producer>'
          '<producer id="t"><property name="mlt_service">pango</property><property name="text">hi</property></producer>'
          '<playlist id="p"><entry producer="a" in="0" out="4"/><entry producer="t" in="0" out="50"/></playlist></mlt>')
packets = {
    "usta": packet(2, 1, json.dumps({"m": 5, "a": {"cmdline": "usta u0"}})),
    "push": packet(2, 2, json.dumps({"m": 5, "a": {"cmdline": "push u0\n" + document}})),
    "push-producer-inside-producer": packet(2, 3, json.dumps({"m": 5, "a": {"cmdline": "push u0\n" + nested}})),
    "push-playlist-holding-itself": packet(2, 3, json.dumps({"m": 5, "a": {"cmdline": "push u0\n" + holds_itself}})),
    "push-asking-for-opengl": packet(2, 3, json.dumps({"m": 5, "a": {"cmdline": "push u0\n" + opengl}})),
    "play": packet(2, 4, json.dumps({"m": 5, "a": {"cmdline": "play u0"}})),
    "stop": packet(2, 4, json.dumps({"m": 4, "a": {}})),
    "notify": packet(1, 5, '{"m":3,"a":{"unit":0}}'),
    "done": packet(4, 1, '{"c":0,"a":{}}'),
    "text": packet(2, 1, "{}", first=b"\1"),
    "malformed": packet(2, 6, '{"m":"5","a":[]}'),
}
for name, data in packets.items():
    write("rpc_player", name, data)

# Choices for sandbox_document_fuzz, one byte each (see that target): a
# pango producer with a large size, and a channelcopy filter in a playlist.
write("sandbox_document", "pango-large", bytes([4, 2, 1, 7, 1, 0, 3, 2, 7, 12, 2, 5]))
write("sandbox_document", "channelcopy", bytes([1, 1, 0, 0, 2, 7, 2, 10, 11]))

# Small containers made by ffmpeg, when it is installed: video and sound in
# the shapes cameras and editors write.
import shutil
import subprocess
import tempfile

if shutil.which("ffmpeg"):
    with tempfile.TemporaryDirectory() as tmp:
        for name, codecs in {"pcm.mkv": ["-c:v", "mpeg4", "-c:a", "pcm_s16le"],
                             "aac.mp4": ["-c:v", "mpeg4", "-c:a", "aac"],
                             "aac.mov": ["-c:v", "mpeg4", "-c:a", "aac", "-ac", "2"],
                             "audio-only.m4a": ["-vn", "-c:a", "aac"]}.items():
            path = os.path.join(tmp, name)
            made = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=8000:duration=0.3", "-f", "lavfi", "-i",
                                   "testsrc=size=32x24:rate=5:duration=0.3", "-map", "1:v", "-map", "0:a"]
                                  + codecs + ["-shortest", path], capture_output=True)
            if made.returncode == 0:
                with open(path, "rb") as f:
                    write("varnow_media", name, f.read())

# Text that FFmpeg reads as lists of other files (refused by name of their
# demuxer before anything they name is opened): a playlist, a live one that
# never ends, a concat list and a session description.
hostile_lists = {
    "hls.mp4": "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/hostname\n#EXT-X-ENDLIST\n",
    "hls-live.mp4": "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/etc/hostname\n",
    "concat.mov": "ffconcat version 1.0\nfile /etc/hostname\n",
    "session.mkv": "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n",
}
for name, text in hostile_lists.items():
    write("varnow_media", name, text.encode())
    write("media_check", name, text.encode())

# Streams past the bounds the reader keeps: 80 channels (a stereo Matroska
# file whose Channels element says 80) and a rate of 1 MHz.
if shutil.which("ffmpeg"):
    with tempfile.TemporaryDirectory() as tmp:
        for name, shape in {"two.mkv": ["-ac", "2"], "fast.mkv": ["-ar", "1000000"]}.items():
            path = os.path.join(tmp, name)
            made = subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=440:sample_rate=8000:duration=0.2"] + shape
                                  + ["-c:a", "pcm_s16le", path], capture_output=True)
            if made.returncode != 0:
                continue
            with open(path, "rb") as f:
                data = f.read()
            if name == "two.mkv":
                write("varnow_media", "channels-80.mkv", data.replace(b"\x9f\x81\x02", b"\x9f\x81\x50", 1))
            else:
                write("varnow_media", "rate-1MHz.mkv", data)

# Files as cameras and phones write them, and as they are left when a
# recording is cut off: long-GOP H.264 with B-frames, variable frame rate,
# a rotated phone clip, PCM in MOV, MXF; an MP4 whose index comes first cut
# short, and one whose index (last) is gone. For the container reader and
# for the player's question whether a file is a clip at all.
if shutil.which("ffmpeg"):
    with tempfile.TemporaryDirectory() as tmp:
        source = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=0.6", "-f", "lavfi", "-i",
                  "testsrc=size=32x24:rate=25:duration=0.6", "-map", "1:v", "-map", "0:a"]
        camera = {
            "long-gop-bframes.mp4": ["-c:v", "libx264", "-g", "50", "-bf", "3", "-c:a", "aac"],
            "vfr.mkv": ["-c:v", "libx264", "-vf", "setpts='PTS+if(gt(N,5),0.2/TB,0)'", "-fps_mode", "vfr",
                        "-c:a", "aac"],
            "rotated.mp4": ["-c:v", "libx264", "-metadata:s:v", "rotate=90", "-c:a", "aac"],
            "pcm.mov": ["-c:v", "libx264", "-c:a", "pcm_s24le"],
            "camera.mxf": ["-c:v", "mpeg2video", "-c:a", "pcm_s16le", "-ar", "48000"],
            "index-first.mp4": ["-c:v", "libx264", "-c:a", "aac", "-movflags", "+faststart"],
        }
        for name, codecs in camera.items():
            path = os.path.join(tmp, name)
            made = subprocess.run(["ffmpeg", "-loglevel", "error", "-y"] + source + codecs + ["-shortest", path],
                                  capture_output=True)
            if made.returncode != 0:
                continue
            with open(path, "rb") as f:
                data = f.read()
            for corpus in ("varnow_media", "media_check"):
                write(corpus, name, data)
                if name == "index-first.mp4":
                    write(corpus, "cut-short.mp4", data[: len(data) // 3])
                if name == "long-gop-bframes.mp4":
                    write(corpus, "index-gone.mp4", data[: len(data) // 2])
write("media_check", "notes.txt", b"Camera B, take 3: the sound is on the recorder.\n")
write("media_check", "empty", b"")
