#!/usr/bin/env python3
"""Independent model of the widened view angle and the widened view cone: writes vectors
(inputs and expected results) that the C++ test runs through the runtime."""
import argparse
import math
import random


def widen_angle(a, m):
    if m <= 0:
        return a
    if a == 0:
        return 0
    if a < 0 or a > 1023:
        return 1023
    theta = a * 2.0 * math.pi / 4096.0
    v = math.atan(math.tan(theta) * (m + 160.0) / 160.0) * 4096.0 / (2.0 * math.pi)
    r = math.floor(v + 0.5)
    return max(1, min(1023, r))


def cone(x, z, y, f0, f1, f2, cos, margin):
    """Returns (inside, distance to the nearest decision boundary)."""
    if not (1 <= cos <= 1023) or margin < 0:
        return 0, math.inf
    length = math.hypot(f0, f1)
    if length < 1:
        return 0, math.inf
    depth = (f0 * x + f1 * z + f2 * y) / 4096.0
    if depth <= 0:
        return 0, abs(depth)
    c = cos / 1024.0
    half = depth * math.sqrt((1 - c * c) / (c * c))
    vertical = (f0 * f2 * x + f1 * f2 * z - length * length * y) / (4096.0 * length)
    if abs(vertical) > half:
        return 0, abs(vertical) - half
    horizontal = (f1 * x - f0 * z) / length
    limit = ((margin + 160.0) / 160.0) * half
    return (1 if abs(horizontal) <= limit else 0), min(abs(abs(horizontal) - limit),
                                                       half - abs(vertical))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    rnd = random.Random(22)
    lines = []
    for a, m in [(512, 53), (1023, 53), (0, 53), (-5, 53), (300, 0), (100, 120), (1, 53)]:
        lines.append("A %d %d %d" % (a, m, widen_angle(a, m)))
    for _ in range(200):
        a, m = rnd.randint(1, 1023), rnd.randint(1, 300)
        lines.append("A %d %d %d" % (a, m, widen_angle(a, m)))
    n = 0
    while n < 400:
        ang = rnd.uniform(0, 2 * math.pi)
        f0 = int(round(4096 * math.sin(ang)))
        f1 = int(round(4096 * math.cos(ang)))
        f2 = rnd.randint(-1500, 1500)
        x, z, y = (rnd.randint(-3000, 3000) for _ in range(3))
        cos = rnd.choice([0, 512, 724, 800, 900, 1000, rnd.randint(1, 1023)])
        margin = rnd.choice([0, 53, 120, rnd.randint(0, 300)])
        inside, dist = cone(x, z, y, f0, f1, f2, cos, margin)
        if dist < 1e-6:
            continue  # too close to a boundary to pin down
        lines.append("C %d %d %d %d %d %d %d %d %d" % (x, z, y, f0, f1, f2, cos, margin, inside))
        n += 1
    with open(args.out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
