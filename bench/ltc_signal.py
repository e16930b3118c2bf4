"""Linear timecode (SMPTE 12M LTC) as a timecode generator records it onto
a device's spare channel: 80 bits a frame, biphase mark coded (a level
change at every bit, and one more half way through a 1), the sync word at
each frame's end."""

import array
import wave

SYNC = [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1]


def frame_bits(hours, minutes, seconds, frame):
    bits = [0] * 80

    def put(value, at, width):
        for k in range(width):
            bits[at + k] = (value >> k) & 1
    put(frame % 10, 0, 4)
    put(frame // 10, 8, 2)
    put(seconds % 10, 16, 4)
    put(seconds // 10, 24, 3)
    put(minutes % 10, 32, 4)
    put(minutes // 10, 40, 3)
    put(hours % 10, 48, 4)
    put(hours // 10, 56, 2)
    bits[64:80] = SYNC
    return bits


def write_ltc(path, start_seconds, seconds, fps=25, rate=48000, level=0.4):
    """A mono 16-bit WAV of `seconds` of LTC at `fps` whole frames a second,
    its first frame at `start_seconds` since midnight (a whole frame)."""
    samples = array.array("h")
    high = int(level * 32767)
    value = high
    per_frame = rate // fps
    first = round(start_seconds * fps)
    for n in range(int(seconds * fps)):
        count = first + n
        frame, rest = count % fps, count // fps
        bits = frame_bits(rest // 3600 % 24, rest // 60 % 60, rest % 60, frame)
        # Bit edges in samples from the frame's start.
        edges = [round(b * per_frame / 80) for b in range(81)]
        for b, bit in enumerate(bits):
            width = edges[b + 1] - edges[b]
            value = -value
            if bit:
                half = width // 2
                samples.extend([value] * half)
                value = -value
                samples.extend([value] * (width - half))
            else:
                samples.extend([value] * width)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())
