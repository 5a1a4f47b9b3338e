#!/usr/bin/env python3
"""A debug-server client for the tests: sends each case of a case file over its own TCP
connection and checks the reply. Prints one line per failure and exits 1 when any failed."""
import csv
import json
import os
import socket
import sys
import time
import wave
import zlib

PONG = '{"id":0,"ok":true,"pong":true,"io_thread":true}'
failures = []


def fail(name, text):
    failures.append("%s: %s" % (name, text))


def exchange(port, data, close_early=False, timeout=60.0):
    """Sends data on a fresh connection; returns the reply bytes (b'' when none came)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        if data:
            s.sendall(data)
        if close_early:
            s.shutdown(socket.SHUT_WR)
        chunks = []
        while True:
            b = s.recv(1 << 20)
            if not b:
                break
            chunks.append(b)
        return b"".join(chunks)
    finally:
        s.close()


def request(port, line):
    return exchange(port, line.encode("latin-1") + b"\n")


def same(a, b):
    if isinstance(a, float) or isinstance(b, float):
        return abs(float(a) - float(b)) < 1e-9
    return a == b


def check_case(port, case):
    name = case.get("name", case["send"][:40])
    raw_bytes = request(port, case["send"])
    try:
        raw = raw_bytes.decode("utf-8")  # a reply is UTF-8 text, every byte of it
    except UnicodeDecodeError as e:
        fail(name, "reply is not UTF-8 (%s): %r" % (e, raw_bytes[:300]))
        return None
    if not raw.endswith("\n"):
        fail(name, "reply does not end with a line feed: %r" % raw[:200])
        return None
    lines = raw.split("\n")[:-1]
    if "lines" in case and len(lines) != case["lines"]:
        fail(name, "%d reply lines, expected %d: %r" % (len(lines), case["lines"], raw[:300]))
    if "exact" in case:
        if lines[:1] != [case["exact"]]:
            fail(name, "reply %r, expected %r" % (raw[:300], case["exact"]))
        return None
    try:
        # Reports of other components may hold line feeds of their own: the first JSON value.
        reply, _ = json.JSONDecoder().raw_decode(raw.lstrip())
    except ValueError as e:
        fail(name, "reply is not JSON (%s): %r" % (e, raw[:300]))
        return None
    expect = dict(case.get("expect", {}))
    if "members" in case:
        expect.update(json.loads(case["members"]))
    for k, v in expect.items():
        if k not in reply:
            fail(name, "member %s missing in %r" % (k, lines[0][:300]))
        elif not same(reply[k], v):
            fail(name, "member %s is %r, expected %r" % (k, reply[k], v))
    for k, t in case.get("types", {}).items():
        want = {"object": dict, "array": list, "string": str, "number": (int, float)}[t]
        if not isinstance(reply.get(k), want) or isinstance(reply.get(k), bool):
            fail(name, "member %s is %r, expected a %s" % (k, reply.get(k), t))
    for k, n in case.get("hexlen", {}).items():
        if len(reply.get(k, "")) != n:
            fail(name, "member %s has %d digits, expected %d" % (k, len(reply.get(k, "")), n))
    # "first": members of the first element of an array member; "all": of every element.
    for key, every in (("first", False), ("all", True)):
        for arr, want in case.get(key, {}).items():
            items = reply.get(arr)
            if not isinstance(items, list) or not items:
                fail(name, "member %s is %r, expected a non-empty array" % (arr, items))
                continue
            for item in (items if every else items[:1]):
                for k, v in want.items():
                    if item.get(k) != v:
                        fail(name, "%s element member %s is %r, expected %r" % (arr, k, item.get(k), v))
    # "inner": members of an object member.
    for obj, want in case.get("inner", {}).items():
        sub = reply.get(obj)
        if not isinstance(sub, dict):
            fail(name, "member %s is %r, expected an object" % (obj, sub))
            continue
        for k, v in want.items():
            if k not in sub or not same(sub[k], v):
                fail(name, "%s member %s is %r, expected %r" % (obj, k, sub.get(k), v))
    for k in case.get("absent", []):
        if k in reply:
            fail(name, "member %s should be absent" % k)
    return reply


def transport_cases(port, workdir):
    # A line of 10,000 bytes: only the first 8,191 are the request, so the id past them is lost.
    line = '{"cmd":"frame","pad":"' + "x" * 8170 + '","id":9}'
    line = line + " " * (10000 - len(line))
    assert len(line) == 10000 and line.index('"id"') > 8191
    raw = exchange(port, line.encode()).decode()
    try:
        r = json.loads(raw.split("\n")[0])
        if r.get("id") != 0 or r.get("ok") is not True or "frame" not in r:
            fail("long line", "reply %r" % raw[:200])
    except ValueError:
        fail("long line", "reply %r" % raw[:200])
    # The id inside the first 8,191 bytes still counts.
    line = '{"cmd":"frame","id":11,"pad":"' + "y" * 9000 + '"}'
    raw = exchange(port, line.encode() + b"\n").decode()
    if '"id":11,' not in raw:
        fail("long line, early id", "reply %r" % raw[:200])
    # A connection closed before the line feed gets no reply; one that sends nothing neither.
    if exchange(port, b'{"cmd":"frame","id":3}', close_early=True) != b"":
        fail("closed early", "got a reply")
    if exchange(port, b"", close_early=True) != b"":
        fail("sent nothing", "got a reply")
    # A path the rules refuse writes nothing; the server keeps serving afterwards.
    before = set(os.listdir(workdir))
    for bad in ["../refused.csv", "/tmp/refused_abs.csv", "sub\\\\refused.csv", "a/../../refused.csv",
                "ctl\x01refused.csv"]:
        raw = exchange(port, ('{"cmd":"ws_census","id":4,"start":0,"end":100000,"out":"%s"}\n' % bad)
                       .encode("latin-1")).decode("latin-1")
        try:
            r = json.loads(raw.split("\n")[0])
            if r.get("ok") is not False or r.get("id") != 4 or "refused path" not in r.get("error", ""):
                fail("refused path %r" % bad, "reply %r" % raw)
        except ValueError:
            fail("refused path %r" % bad, "reply is not JSON: %r" % raw)
    if set(os.listdir(workdir)) != before or os.path.exists(os.path.join(workdir, "..", "refused.csv")):
        fail("refused path", "a file was written")
    raw = request(port, '{"cmd":"frame","id":12}').decode()
    if '"id":12,' not in raw:
        fail("after bad input", "reply %r" % raw)


def census_case(port, workdir, case):
    reply = check_case(port, case)
    if not reply:
        return
    path = os.path.join(workdir, reply.get("path", ""))
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header = ["frame", "src_addr", "cam_x", "cam_y", "x", "y", "xmin", "xmax", "base_x", "opcode", "tagged"]
    if rows[:1] != [header]:
        fail("census csv", "header %r" % rows[:1])
    if len(rows) - 1 != reply["rows"]:
        fail("census csv", "%d rows in the file, %d in the reply" % (len(rows) - 1, reply["rows"]))
    lo, hi = case["frames"]
    for r in rows[1:]:
        if len(r) != len(header) or not lo <= int(r[0]) <= hi:
            fail("census csv", "row %r" % r)
            break


def wav_case(port, workdir, case):
    """audio_wav: the file read back by the wave module; "frames" None means the path is refused
    or the dump fails, and then no file of that name may appear."""
    path = os.path.join(workdir, case["file"])
    before = os.path.exists(path)
    reply = check_case(port, case)
    if case.get("wav") is None:
        if not before and os.path.exists(path):
            fail(case["name"], "a file was written")
        return
    if not reply:
        return
    try:
        with wave.open(path, "rb") as w:
            got = {"rate": w.getframerate(), "channels": w.getnchannels(), "width": w.getsampwidth(),
                   "frames": w.getnframes()}
            data = w.readframes(w.getnframes())
    except (OSError, wave.Error) as e:
        fail(case["name"], "not a WAV file: %s" % e)
        return
    want = case["wav"]
    for k, v in want.items():
        if k != "first_frames" and got.get(k) != v:
            fail(case["name"], "WAV %s is %r, expected %r" % (k, got.get(k), v))
    if got["frames"] != reply.get("frames"):
        fail(case["name"], "WAV holds %d frames, the reply says %r" % (got["frames"], reply.get("frames")))
    if "first_frames" in want and data[:len(bytes.fromhex(want["first_frames"]))] != bytes.fromhex(want["first_frames"]):
        fail(case["name"], "WAV data starts %s, expected %s" % (data[:16].hex(), want["first_frames"][:32]))


def file_case(port, workdir, case):
    """A command that writes a JSON file: the file parsed and compared as a whole."""
    path = os.path.join(workdir, case["file"])
    if check_case(port, case) is None:
        return
    try:
        with open(path) as f:
            text = f.read()
        got = json.loads(text)
    except (OSError, ValueError) as e:
        fail(case["name"], "file %s: %s" % (case["file"], e))
        return
    if got != json.loads(case["content"]):
        fail(case["name"], "file holds %r, expected %r" % (text[:300], case["content"][:300]))
    if "text" in case and text != case["text"]:
        fail(case["name"], "file text %r, expected %r" % (text[:300], case["text"]))


def overlay_dump_case(port, workdir, case):
    """Every region's file holds the region's bytes: its name and the reply carry their CRC-32."""
    reply = check_case(port, case)
    if not reply:
        return
    d = os.path.join(workdir, case["dir"])
    if not os.path.isdir(d):
        fail(case["name"], "directory %s was not made" % d)
        return
    if len(reply["regions"]) != case["regions"]:
        fail(case["name"], "%d regions, expected %d" % (len(reply["regions"]), case["regions"]))
    for r in reply["regions"]:
        data = open(os.path.join(d, r["file"]), "rb").read()
        crc = zlib.crc32(data) & 0xFFFFFFFF
        if len(data) != r["size"] or r["file"] != "%08X.bin" % crc or r["crc32"] != "0x%08X" % crc:
            fail(case["name"], "region %r: file of %d bytes with CRC %08X" % (r, len(data), crc))


def main():
    port = int(sys.argv[1])
    cases_file = sys.argv[2]
    workdir = sys.argv[3]
    with open(cases_file, encoding="utf-8") as f:
        cases = json.load(f)
    for case in cases:
        kind = case.get("kind", "plain")
        if kind == "transport":
            transport_cases(port, workdir)
        elif kind == "census":
            census_case(port, workdir, case)
        elif kind == "wav":
            wav_case(port, workdir, case)
        elif kind == "file":
            file_case(port, workdir, case)
        elif kind == "overlay_dump":
            overlay_dump_case(port, workdir, case)
        else:
            check_case(port, case)
    for line in failures:
        print("FAIL " + line)
    print("cases %d, failures %d" % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
