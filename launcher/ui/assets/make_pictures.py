#!/usr/bin/env python3
"""Draws the launcher's pictures as uncompressed TGA files (top-left origin) into the folder given.
Pictures whose edges must blend are 32-bit with alpha; the plain pad picture is 24-bit on a flat key
colour that the launcher makes transparent. Standard library only."""
import math
import os
import struct
import sys


class Canvas:
    def __init__(self, w, h, bg=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [list(bg) for _ in range(w * h)]

    def blend(self, x, y, c, cover):
        if not (0 <= x < self.w and 0 <= y < self.h) or cover <= 0:
            return
        a = c[3] / 255.0 * min(cover, 1.0)
        d = self.px[y * self.w + x]
        da = d[3] / 255.0
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        for i in range(3):
            d[i] = int(round((c[i] * a + d[i] * da * (1 - a)) / oa))
        d[3] = int(round(oa * 255))

    def shape(self, inside, c, box=None):
        """Fills the points where inside(x, y) holds, 4x4 samples a pixel."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                n = sum(1 for sy in range(4) for sx in range(4) if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4))
                if n:
                    self.blend(x, y, c, n / 16.0)

    def rrect(self, x0, y0, x1, y1, r, c):
        def inside(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        self.shape(inside, c, (x0, y0, x1 + 1, y1 + 1))

    def circle(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c, (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r0, r1, c):
        self.shape(lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1, c,
                   (cx - r1, cy - r1, cx + r1 + 1, cy + r1 + 1))

    def polygon(self, pts, c):
        def inside(x, y):
            n, j, hit = len(pts), len(pts) - 1, False
            for i in range(n):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self.shape(inside, c, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def line(self, x0, y0, x1, y1, t, c):
        dx, dy = x1 - x0, y1 - y0
        ln = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / ln * t / 2, dx / ln * t / 2
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], c)

    def write_tga(self, path, bits):
        with open(path, "wb") as f:
            f.write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, self.w, self.h, bits,
                                0x20 | (8 if bits == 32 else 0)))
            out = bytearray()
            for r, g, b, a in self.px:
                out += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
            f.write(out)


BLUE, DEEP, TEXT, MUTED = (46, 125, 255, 255), (26, 90, 214, 255), (232, 236, 245, 255), (126, 138, 163, 255)
GREEN, AMBER, RED, CYAN = (70, 227, 155, 255), (245, 178, 60, 255), (235, 80, 80, 255), (56, 225, 230, 255)


def pad(bg, with_sticks):
    c = Canvas(320, 200, bg)
    body = (200, 204, 214, 255)
    c.rrect(40, 40, 280, 120, 40, body)
    c.polygon([(50, 100), (110, 100), (95, 185), (60, 185)], body)
    c.polygon([(210, 100), (270, 100), (260, 185), (225, 185)], body)
    c.circle(77, 185, 17, body)
    c.circle(243, 185, 17, body)
    dpad = (90, 96, 110, 255)
    c.rrect(70, 58, 84, 102, 3, dpad)
    c.rrect(55, 73, 99, 87, 3, dpad)
    for (x, y, col) in ((240, 62, GREEN), (262, 80, RED), (218, 80, (230, 120, 200, 255)), (240, 98, BLUE)):
        c.circle(x, y, 9, col)
    c.rrect(135, 76, 152, 84, 4, dpad)
    c.rrect(168, 76, 185, 84, 4, dpad)
    if with_sticks:
        c.circle(125, 120, 18, (70, 74, 86, 255))
        c.circle(195, 120, 18, (70, 74, 86, 255))
    return c


def main(folder):
    os.makedirs(folder, exist_ok=True)
    out = lambda name, canvas, bits=32: canvas.write_tga(os.path.join(folder, name + ".tga"), bits)

    box = Canvas(256, 256, (16, 20, 31, 255))
    for y in range(256):
        for x in range(256):
            t = y / 255.0
            box.px[y * 256 + x] = [int(16 + 20 * t), int(20 + 30 * t), int(31 + 60 * t), 255]
    box.ring(128, 120, 20, 80, (190, 196, 210, 255))
    box.ring(128, 120, 20, 80, (46, 125, 255, 60))
    box.circle(128, 120, 12, (40, 46, 64, 255))
    box.rrect(40, 214, 216, 226, 5, MUTED)
    out("boxart", box, 24)

    out("pad", pad((255, 0, 255, 255), False), 24)  # key colour: the top-left pixel
    out("pad_analog", pad((0, 0, 0, 0), True))
    out("pad_digital", pad((0, 0, 0, 0), False))

    def brand(w, h):
        c = Canvas(w, h)
        s = h / 96.0
        c.polygon([(20 * s, 80 * s), (50 * s, 16 * s), (80 * s, 80 * s)], GREEN)
        c.ring(108 * s, 48 * s, 18 * s, 30 * s, RED)
        if w > 100:
            c.line(92 * s, 20 * s, 124 * s, 76 * s, 10 * s, BLUE)
        return c
    out("brand_psx", brand(128, 96))
    out("brand_mark", brand(88, 66))

    for name, col, mark in (("verdict_ok", GREEN, "check"), ("verdict_warn", AMBER, "bang"),
                            ("verdict_bad", RED, "cross"), ("verdict_none", MUTED, "dash")):
        c = Canvas(64, 64)
        c.circle(32, 32, 29, col)
        white = (255, 255, 255, 255)
        if mark == "check":
            c.line(18, 33, 28, 43, 6, white)
            c.line(28, 43, 46, 22, 6, white)
        elif mark == "bang":
            c.rrect(29, 14, 35, 38, 3, white)
            c.circle(32, 47, 4, white)
        elif mark == "cross":
            c.line(20, 20, 44, 44, 6, white)
            c.line(44, 20, 20, 44, 6, white)
        else:
            c.rrect(18, 29, 46, 35, 3, white)
        out(name, c)

    card = Canvas(96, 128)
    card.polygon([(8, 4), (88, 4), (88, 124), (8, 124), (8, 20)], (70, 78, 98, 255))
    card.rrect(18, 18, 78, 70, 6, (36, 42, 58, 255))
    card.rrect(26, 28, 70, 36, 3, BLUE)
    for i in range(7):
        card.rrect(16 + i * 10, 104, 22 + i * 10, 120, 1, (214, 180, 90, 255))
    out("memcard", card)

    for name, col in (("cart_empty", (90, 96, 110, 255)), ("cart_red", RED), ("cart_blue", BLUE),
                      ("cart_yellow", (240, 210, 60, 255)), ("cart_green", GREEN)):
        c = Canvas(96, 96)
        c.rrect(14, 8, 82, 88, 8, col)
        c.rrect(24, 18, 72, 56, 4, (255, 255, 255, 70))
        for i in range(6):
            c.rrect(22 + i * 9, 78, 26 + i * 9, 88, 1, (214, 180, 90, 255))
        out(name, c)


if __name__ == "__main__":
    main(sys.argv[1])
