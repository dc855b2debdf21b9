"""Writes a short two-note chime as a 16-bit mono WAV file."""
import math
import struct
import sys
import wave

RATE = 22050


def note(freq, start, length, samples):
    for i in range(int(length * RATE)):
        t = i / RATE
        env = math.exp(-4.0 * t) * min(1.0, t * 200)
        v = env * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))
        samples[int(start * RATE) + i] += v


def main(path):
    total = 1.2
    samples = [0.0] * int(total * RATE + RATE)
    note(880.0, 0.0, 0.9, samples)
    note(659.25, 0.25, 0.95, samples)
    samples = samples[: int(total * RATE)]
    peak = max(abs(s) for s in samples)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", int(s / peak * 20000)) for s in samples))


if __name__ == "__main__":
    main(sys.argv[1])
