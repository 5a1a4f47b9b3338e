#!/usr/bin/env python3
"""Independent reader of a savestate (.pst) and its thumbnail (.thumb), standard library only.

Usage: pst_reader.py STATE.pst STATE.thumb BIOS_CHECKSUM ENTRY_PC
Checks the 36-byte header, walks every section (raw or zlib), checks the section order and the
raw lengths the format fixes, and the thumbnail's header, size and opaque pixels. Exit 0 when all
hold; otherwise prints what failed and exits 1.
"""
import struct
import sys
import zlib

ORDER = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14]
FIXED = {1: 524, 2: 2097152, 3: 1024, 4: 12, 5: 48, 6: 8, 8: 1048576, 9: 3120, 10: 524288, 12: 253,
         14: 64, 16: 4096}
ALWAYS_RAW = {4, 5, 6, 12, 14}


def fail(msg):
    print("pst_reader: " + msg)
    sys.exit(1)


def read_pst(path, bios, entry):
    data = open(path, "rb").read()
    if len(data) < 36:
        fail("short header")
    magic, version, b, e, tag, abi, cgver, count, reserved = struct.unpack_from("<9I", data, 0)
    want = (0x50535842, 7, bios, entry, 0xE4839529, 22, 10, 16, 0)
    if (magic, version, b, e, tag, abi, cgver, count, reserved) != want:
        fail("header %r != %r" % ((magic, version, b, e, tag, abi, cgver, count, reserved), want))
    if data[:4] != b"BXSP":
        fail("magic bytes %r" % data[:4])
    at, ids, raw = 36, [], {}
    for _ in range(count):
        sid, storage, stored = struct.unpack_from("<IIQ", data, at)
        at += 16
        payload = data[at:at + stored]
        if len(payload) != stored:
            fail("section %d runs past the end" % sid)
        at += stored
        if storage == 1:
            (rawlen,) = struct.unpack_from("<I", payload, 0)
            body = zlib.decompress(payload[4:])
            if len(body) != rawlen:
                fail("section %d inflates to %d, header says %d" % (sid, len(body), rawlen))
            if sid in ALWAYS_RAW:
                fail("section %d must be stored raw" % sid)
        elif storage == 0:
            body = payload
        else:
            fail("section %d storage %d" % (sid, storage))
        if len(body) >= 256 and storage != 1:
            fail("section %d of %d bytes not compressed" % (sid, len(body)))
        ids.append(sid)
        raw[sid] = body
    if at != len(data):
        fail("%d trailing bytes" % (len(data) - at))
    if ids != ORDER:
        fail("section order %r" % ids)
    for sid, n in FIXED.items():
        if len(raw[sid]) != n:
            fail("section %d is %d bytes, want %d" % (sid, len(raw[sid]), n))
    if struct.unpack_from("<I", raw[15], 0)[0] != 1 or len(raw[15]) < 340:
        fail("mdec section")
    if len(raw[13]) not in (557, 541):
        fail("sio section %d bytes" % len(raw[13]))
    pc = struct.unpack_from("<I", raw[1], 128)[0]
    if pc == 0 or pc % 4 or pc in (0x80000000, 0x80000080, 0xBFC00180, 0x80000048):
        fail("resume pc %08X" % pc)


def read_thumb(path):
    data = open(path, "rb").read()
    if len(data) != 49164:
        fail("thumbnail is %d bytes" % len(data))
    magic, w, h = struct.unpack_from("<3I", data, 0)
    if (magic, w, h) != (0x48545350, 128, 96) or data[:4] != b"PSTH":
        fail("thumbnail header %08X %dx%d" % (magic, w, h))
    px = struct.unpack_from("<%dI" % (128 * 96), data, 12)
    if any(p >> 24 != 0xFF for p in px):
        fail("thumbnail pixel with alpha other than 0xFF")
    if len(set(px)) < 8:
        fail("thumbnail shows no picture (%d colours)" % len(set(px)))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        fail(__doc__)
    read_pst(sys.argv[1], int(sys.argv[3]), int(sys.argv[4]))
    read_thumb(sys.argv[2])
    print("pst_reader: ok")
