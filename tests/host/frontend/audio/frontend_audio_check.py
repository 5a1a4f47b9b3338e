#!/usr/bin/env python3
"""Measures what the audio device played: raw interleaved stereo int16 written by SDL's disk
driver. Usage: frontend_audio_check.py RAW RATE
From the first loud sample on (the end of priming) it reports
  N <frames from the start of sound to the end>
  F <left-channel frequency in millihertz, from interpolated rising zero crossings>
  G <smallest 5 ms RMS over the median 5 ms RMS, in thousandths> (a gap gives 0)
  L <frames of silence before the sound started>
"""
import math
import struct
import sys


def main():
    path, rate = sys.argv[1], int(sys.argv[2])
    raw = open(path, 'rb').read()
    n = len(raw) // 4
    data = struct.unpack('<%dh' % (2 * n), raw[:4 * n])
    left = data[0::2]
    start = next((i for i, v in enumerate(left) if abs(v) > 1000), None)
    if start is None:
        print('N 0')
        return
    sig = left[start:]
    # The last device buffer may be cut short by the close: leave out the final 1024 frames.
    sig = sig[:max(0, len(sig) - 1024)]
    win = rate // 200
    rms = []
    for w in range(0, len(sig) - win + 1, win):
        seg = sig[w:w + win]
        rms.append(math.sqrt(sum(v * v for v in seg) / win))
    body = rms[2:]  # past the 3 ms fade-in
    med = sorted(body)[len(body) // 2] if body else 0.0
    worst = min(body) / med if med > 0 else 0.0
    ups = []
    for i in range(1, len(sig)):
        a, b = sig[i - 1], sig[i]
        if a < 0 <= b:
            ups.append(i - 1 + (-a) / (b - a))
    freq = (len(ups) - 1) / ((ups[-1] - ups[0]) / rate) if len(ups) > 2 else 0.0
    print('N %d' % len(sig))
    print('F %d' % round(freq * 1000))
    print('G %d' % round(worst * 1000))
    print('L %d' % start)


if __name__ == '__main__':
    main()
