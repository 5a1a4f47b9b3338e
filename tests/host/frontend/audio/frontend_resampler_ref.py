#!/usr/bin/env python3
"""Reference model of the front end's adaptive-rate resampler, written from its description:
Blackman-windowed sinc table (phases x taps, rows normalised to 1), drop-oldest push that keeps
every tap the next pull reads, and the fill-level drift controller. The input is kept whole
(no ring), so a model that overwrote live taps would disagree with this one.

Usage: frontend_resampler_ref.py OPS INPUT OUTPUT IN_RATE OUT_RATE
OPS holds lines "push N" / "pull N"; INPUT is interleaved stereo int16 consumed by the pushes in
order; OUTPUT receives the pulled interleaved stereo int16. Prints "S pushed pulled underruns
overruns" and "C correction_times_1e9".
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def main():
    ops_path, in_path, out_path = sys.argv[1:4]
    in_rate, out_rate = float(sys.argv[4]), float(sys.argv[5])
    taps, phases, ch = 32, 512, 2
    target, max_lat = 180.0, 280.0
    kp, ki, limit, tc, slew, db = 0.02, 0.0, 0.005, 75.0, 0.75, 1.0
    h = taps // 2

    fc = 0.92 * out_rate / in_rate if out_rate < in_rate else 0.92
    table = []
    for p in range(phases):
        row, s = [], 0.0
        for j in range(taps):
            x = float(j - h + 1) - p / phases
            r = x / h
            w = 0.0
            if abs(r) < 1.0:
                w = 0.42 - 0.5 * math.cos(math.pi * (r + 1.0)) + 0.08 * math.cos(2.0 * math.pi * (r + 1.0))
            a = math.pi * x * fc
            sv = 1.0 if abs(x * fc) < 1e-9 else math.sin(a) / a
            c = w * sv * fc
            row.append(f32(c))
            s += c
        if s > 1e-12:
            norm = f32(1.0 / s)
            row = [f32(v * norm) for v in row]
        table.append(row)

    lat = max(target + 40.0, max_lat)
    cap = int(math.trunc(lat * in_rate / 1000.0)) + taps + 2

    raw = open(in_path, 'rb').read()
    src = struct.unpack('<%dh' % (len(raw) // 2), raw)
    src_pos = 0
    frames = []  # every frame ever pushed, as (left, right) floats
    read = float(h - 1)
    filt = corr = integ = gain = 0.0
    primed = False
    last = [0.0, 0.0]
    pushed = pulled = underruns = overruns = 0
    out = []

    for line in open(ops_path):
        op, n = line.split()
        n = int(n)
        if op == 'push':
            for _ in range(n):
                w = len(frames)
                while w - (math.floor(read) - h + 1) >= cap:
                    read += 1.0
                    overruns += 1
                frames.append((src[src_pos] / 32768.0, src[src_pos + 1] / 32768.0))
                src_pos += 2
            pushed += n
            continue
        written = len(frames)
        fill = max(0.0, written - read)
        fill_ms = fill * 1000.0 / in_rate
        if not primed and fill_ms >= target:
            primed = True
        dt = min(max(n * 1000.0 / out_rate, 0.1), 100.0)
        e = 0.0 if (target - db < fill_ms < target + db) else (fill_ms - target) / target
        filt += (e - filt) * dt / (tc + dt)
        u = kp * filt + integ
        if (-limit <= u <= limit) or (u > limit and filt < 0.0) or (u < -limit and filt > 0.0):
            integ = min(max(integ + ki * (dt / 1000.0) * filt, -limit), limit)
        want = min(max(u, -limit), limit)
        move = slew / 100.0 * dt / 1000.0
        corr += min(max(want - corr, -move), move)
        step = in_rate / out_rate * (1.0 + corr)
        fade = 1.0 / (out_rate * 0.003)
        for _ in range(n):
            i = math.floor(read)
            if primed and i + h < written and i - h >= -1:
                phase = min(int(phases * (read - i)), phases - 1)
                t = table[phase]
                base = i - h + 1
                l = r = 0.0
                for k in range(taps):
                    fl, fr = frames[base + k]
                    l += t[k] * fl
                    r += t[k] * fr
                last = [l, r]
                read += step
                gain = min(1.0, gain + fade)
            else:
                gain = max(0.0, gain - fade)
                if primed and i + h >= written:
                    underruns += 1
            for c in range(ch):
                v = min(max(last[c] * gain * 32768.0, -32768.0), 32767.0)
                out.append(int(round(v)))
        pulled += n

    open(out_path, 'wb').write(struct.pack('<%dh' % len(out), *out))
    print('S %d %d %d %d' % (pushed, pulled, underruns, overruns))
    print('C %d' % round(corr * 1e9))


if __name__ == '__main__':
    main()
