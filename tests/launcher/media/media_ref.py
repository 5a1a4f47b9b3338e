#!/usr/bin/env python3
"""Reference fixtures for the launcher's media tools, written from the published formats alone
(hashlib and zlib for the digests, own small IPS/BPS writers and an IPS applier, the memory-card
layout).

  media_ref.py DIR    writes into DIR:
    blob_<n>.bin + digests.txt          "name crc32 sha256 sha1" per blob
    ips_src.bin, ips_*.ips, ips_*.out   IPS/IPS32 patches and their results
    bps_src.bin, bps_tgt.bin, bps.bps   a BPS patch using all four actions
    bps_huge.bps                        valid checksums, target size past 512 MiB
    ips32_huge.ips                      a record that ends past 512 MiB
    card.mcd                            a blank memory-card image
"""
import hashlib
import os
import struct
import sys
import zlib


def lcg_bytes(n, seed):
    out = bytearray()
    x = seed
    for _ in range(n):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out)


def ips_record(offset, data, width=3):
    return offset.to_bytes(width, "big") + struct.pack(">H", len(data)) + data


def ips_run(offset, count, value, width=3):
    return offset.to_bytes(width, "big") + b"\x00\x00" + struct.pack(">HB", count, value)


def ips_apply(src, patch):
    """Independent applier: records until the terminator or until too few bytes remain."""
    if patch[:5] == b"PATCH":
        width, term = 3, b"EOF"
    else:
        width, term = 4, b"EEOF"
    out = bytearray(src)
    pos = 5
    while pos < len(patch):
        if patch[pos:pos + len(term)] == term:
            break
        off = int.from_bytes(patch[pos:pos + width], "big")
        pos += width
        size = struct.unpack(">H", patch[pos:pos + 2])[0]
        pos += 2
        if size:
            data = patch[pos:pos + size]
            pos += size
        else:
            count, value = struct.unpack(">HB", patch[pos:pos + 3])
            pos += 3
            data = bytes([value]) * count
        end = off + len(data)
        if end > len(out):
            out.extend(b"\x00" * (end - len(out)))
        out[off:end] = data
        if len(patch) - pos < width:
            break
    return bytes(out)


def bps_number(v):
    out = bytearray()
    while True:
        x = v & 0x7F
        v >>= 7
        if v == 0:
            out.append(0x80 | x)
            return bytes(out)
        out.append(x)
        v -= 1


def bps_signed(v):
    return bps_number((abs(v) << 1) | (1 if v < 0 else 0))


def bps_patch(src, target_size, body, target_crc):
    p = bytearray(b"BPS1")
    p += bps_number(len(src)) + bps_number(target_size) + bps_number(0)
    p += body
    p += struct.pack("<II", zlib.crc32(src), target_crc)
    p += struct.pack("<I", zlib.crc32(bytes(p)))
    return bytes(p)


def blank_card():
    def sealed(frame):
        x = 0
        for b in frame[:127]:
            x ^= b
        frame[127] = x
        return frame

    img = bytearray(131072)
    header = sealed(bytearray(b"MC" + bytes(126)))
    img[0:128] = header
    for f in range(1, 16):
        d = bytearray(128)
        d[0] = 0xA0
        d[8] = d[9] = 0xFF
        img[f * 128:(f + 1) * 128] = sealed(d)
    for f in range(16, 36):
        d = bytearray(128)
        d[0:4] = b"\xff\xff\xff\xff"
        d[8] = d[9] = 0xFF
        img[f * 128:(f + 1) * 128] = sealed(d)
    img[63 * 128:64 * 128] = header
    img[8192:] = b"\xff" * (131072 - 8192)
    return bytes(img)


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)

    def put(name, data):
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)

    blobs = {
        "empty": b"",
        "abc": b"abc",
        "check": b"123456789",
        "b55": lcg_bytes(55, 1),
        "b56": lcg_bytes(56, 2),
        "b64": lcg_bytes(64, 3),
        "b119": lcg_bytes(119, 4),
        "b1000": lcg_bytes(1000, 5),
        "b70000": lcg_bytes(70000, 6),
    }
    lines = []
    for name, data in blobs.items():
        put("blob_%s.bin" % name, data)
        lines.append("%s %08x %s %s" % (name, zlib.crc32(data), hashlib.sha256(data).hexdigest(),
                                        hashlib.sha1(data).hexdigest()))
    put("digests.txt", ("\n".join(lines) + "\n").encode())

    src = lcg_bytes(1024, 7)
    put("ips_src.bin", src)
    ips = {
        # data records, a run, a run of count 0, growth past the end, terminator
        "basic": b"PATCH" + ips_record(0x10, b"\x01\x02\x03") + ips_run(0x100, 40, 0xAB) +
                 ips_run(0x200, 0, 0xCD) + ips_record(1030, b"tail") + b"EOF",
        # the last record ends the file without a terminator
        "noeof": b"PATCH" + ips_record(0x20, b"xyz") + ips_record(0x300, b"end!"),
        # four-byte offsets, growth to 9000 bytes (capacity doubling), bytes after the terminator
        "ips32": b"IPS32" + ips_record(5, b"Q", 4) + ips_run(8990, 10, 0x5A, 4) + b"EEOF" + b"junk",
    }
    for name, patch in ips.items():
        put("ips_%s.ips" % name, patch)
        put("ips_%s.out" % name, ips_apply(src, patch))
    # empty source: one record at 0x10 with two bytes gives 16 zeros and the bytes
    put("ips_empty.ips", b"PATCH" + ips_record(0x10, b"\xEE\xFF") + b"EOF")
    put("ips_empty.out", ips_apply(b"", b"PATCH" + ips_record(0x10, b"\xEE\xFF") + b"EOF"))
    put("ips32_huge.ips", b"IPS32" + ips_record(0x20000000 - 4, b"12345678", 4) + b"EEOF")

    bsrc = lcg_bytes(800, 8)
    body = bytearray()
    tgt = bytearray()
    # source read: 100 bytes at the same offset
    body += bps_number(((100 - 1) << 2) | 0)
    tgt += bsrc[0:100]
    # target read: 5 literal bytes
    body += bps_number(((5 - 1) << 2) | 1) + b"HELLO"
    tgt += b"HELLO"
    # source copy: 100 bytes from source offset 500 (cursor 0 -> +500)
    body += bps_number(((100 - 1) << 2) | 2) + bps_signed(500)
    tgt += bsrc[500:600]
    scur = 600
    # source copy backwards: 50 bytes from 200 (cursor 600 -> -400)
    body += bps_number(((50 - 1) << 2) | 2) + bps_signed(200 - scur)
    tgt += bsrc[200:250]
    # target read one byte, then target copy 20 bytes from one byte behind the output
    body += bps_number(((1 - 1) << 2) | 1) + b"A"
    tgt += b"A"
    tcur_target = len(tgt) - 1
    body += bps_number(((20 - 1) << 2) | 3) + bps_signed(tcur_target)
    tgt += b"A" * 20
    put("bps_src.bin", bsrc)
    put("bps_tgt.bin", bytes(tgt))
    put("bps.bps", bps_patch(bsrc, len(tgt), bytes(body), zlib.crc32(bytes(tgt))))
    huge = 512 * 1024 * 1024 + 1
    put("bps_huge.bps", bps_patch(bsrc, huge, bps_number(((huge - 1) << 2) | 1), 0))

    put("card.mcd", blank_card())


if __name__ == "__main__":
    main(sys.argv[1])
