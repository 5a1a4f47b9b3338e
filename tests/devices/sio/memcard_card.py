#!/usr/bin/env python3
"""Memory-card image tool for tests, written from the card format alone.

A card image is 131072 bytes: 1024 frames of 128 bytes. Frame 0 is the header ("MC" and an XOR
check byte at 127), frames 1-15 describe blocks 1-15 (one directory frame per block), frame 63
repeats frame 0, and block b occupies frames 64*b .. 64*b+63. A directory frame holds the block
state (0x51 first block of a file, 0x52 middle, 0x53 last, 0xA0 free), the file size in bytes
(first block), the next block (0-based block index, 0xFFFF none), the name at 0x0A (up to 20
characters, NUL ended), and at byte 127 the XOR of bytes 0-126.

  memcard_card.py format OUT
  memcard_card.py write OUT NAME DATAFILE     formatted card holding one file
  memcard_card.py read CARD NAME OUTFILE      checks the card, extracts the file's bytes
"""
import struct
import sys

FRAME = 128
FRAMES = 1024
BLOCK = 64 * FRAME


def xor(data):
    x = 0
    for b in data:
        x ^= b
    return x


def frame(img, f):
    return img[f * FRAME:(f + 1) * FRAME]


def put_frame(img, f, data):
    assert len(data) == FRAME
    img[f * FRAME:(f + 1) * FRAME] = data


def sealed(body):
    body = bytearray(body[:127])
    return bytes(body) + bytes([xor(body)])


def blank():
    img = bytearray(FRAMES * FRAME)
    header = sealed(b"MC" + bytes(125))
    put_frame(img, 0, header)
    for f in range(1, 16):
        put_frame(img, f, sealed(b"\xa0" + bytes(7) + b"\xff\xff" + bytes(117)))
    for f in range(16, 36):
        put_frame(img, f, sealed(b"\xff" * 4 + bytes(4) + b"\xff\xff" + bytes(117)))
    put_frame(img, 63, header)
    img[64 * FRAME:] = b"\xff" * (FRAMES - 64) * FRAME
    return img


def write_file(img, name, data):
    blocks = max(1, (len(data) + BLOCK - 1) // BLOCK)
    free = [b for b in range(1, 16) if frame(img, b)[0] == 0xA0][:blocks]
    if len(free) < blocks:
        raise SystemExit("card full")
    padded = data + bytes(blocks * BLOCK - len(data))
    for i, b in enumerate(free):
        state = 0x51 if i == 0 else (0x53 if i == blocks - 1 else 0x52)
        size = blocks * BLOCK if i == 0 else 0
        nxt = free[i + 1] - 1 if i + 1 < blocks else 0xFFFF
        body = struct.pack("<IIH", state, size, nxt)
        if i == 0:
            body += name.encode("ascii")[:20]
        put_frame(img, b, sealed(body + bytes(127 - len(body))))
        img[b * BLOCK:(b + 1) * BLOCK] = padded[i * BLOCK:(i + 1) * BLOCK]


def check(img):
    if len(img) != FRAMES * FRAME:
        raise SystemExit("card is %d bytes" % len(img))
    if frame(img, 0)[:2] != b"MC":
        raise SystemExit("no MC header")
    for f in range(0, 16):
        fr = frame(img, f)
        if xor(fr[:127]) != fr[127]:
            raise SystemExit("frame %d: check byte %02x, expected %02x" % (f, fr[127], xor(fr[:127])))
    if frame(img, 63) != frame(img, 0):
        raise SystemExit("frame 63 is not a copy of the header")


def read_file(img, name):
    check(img)
    for b in range(1, 16):
        fr = frame(img, b)
        state, size, nxt = struct.unpack_from("<IIH", fr, 0)
        if state != 0x51 or fr[10:30].split(b"\0")[0].decode("ascii", "replace") != name:
            continue
        if size == 0 or size % BLOCK:
            raise SystemExit("%s: size %d" % (name, size))
        out = bytearray()
        block, seen = b, set()
        for i in range(size // BLOCK):
            if block in seen or not 1 <= block <= 15:
                raise SystemExit("%s: broken block chain" % name)
            seen.add(block)
            st = struct.unpack_from("<I", frame(img, block), 0)[0]
            want = 0x51 if i == 0 else (0x53 if i == size // BLOCK - 1 else 0x52)
            if size // BLOCK == 1:
                want = 0x51
            if st != want:
                raise SystemExit("%s: block %d state %02x, expected %02x" % (name, block, st, want))
            out += img[block * BLOCK:(block + 1) * BLOCK]
            nxt = struct.unpack_from("<H", frame(img, block), 8)[0]
            block = nxt + 1
        if nxt != 0xFFFF:
            raise SystemExit("%s: last block does not end the chain" % name)
        return bytes(out)
    raise SystemExit("%s: not on the card" % name)


def main(argv):
    if len(argv) == 3 and argv[1] == "format":
        open(argv[2], "wb").write(blank())
    elif len(argv) == 5 and argv[1] == "write":
        img = blank()
        write_file(img, argv[3], open(argv[4], "rb").read())
        open(argv[2], "wb").write(img)
    elif len(argv) == 5 and argv[1] == "read":
        img = bytearray(open(argv[2], "rb").read())
        open(argv[4], "wb").write(read_file(img, argv[3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
