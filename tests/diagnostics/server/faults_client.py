#!/usr/bin/env python3
"""Drives the debug server of a running demo with requests that once froze the game, replaced a
user's file, wrote invalid JSON, passed the reply cap or held other clients up. Every reply is
parsed strictly (UTF-8 text, the standard library's JSON parser without its NaN and Infinity
extensions), and after each request the game's frame counter must still advance. Usage:
faults_client.py PORT DIR ROUND [ARGS]; prints one line per failure and exits 1 when any failed."""
import hashlib
import json
import os
import random
import re
import select
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import debug_client  # noqa: E402

PORT = int(sys.argv[1])
DIR = sys.argv[2]
ROUND = sys.argv[3]
ARGS = sys.argv[4].split() if len(sys.argv) > 4 else []
failures = []


def fail(text):
    failures.append(text)
    print("FAIL " + text)


def exchange(data, timeout=60.0):
    return debug_client.exchange(PORT, data, timeout=timeout)


def no_constant(name):
    raise ValueError("%s is no JSON number" % name)


def parse(raw):
    """The reply as one JSON value (line feeds between its pieces are white space), or raises:
    invalid UTF-8 (UnicodeDecodeError is a ValueError), control characters inside strings, NaN
    and Infinity are refused."""
    text = raw.decode("utf-8", errors="strict")
    if not text.endswith("\n"):
        raise ValueError("no line feed at the end")
    return json.loads(text, parse_constant=no_constant, strict=True)


def request(obj_or_line):
    """Sends a request: an object as JSON, a text line with each character as one byte (so that
    "\\xff" sends the byte 0xFF), or bytes as they are."""
    if isinstance(obj_or_line, bytes):
        return exchange(obj_or_line + b"\n")
    line = obj_or_line if isinstance(obj_or_line, str) else json.dumps(obj_or_line)
    return exchange(line.encode("latin-1") + b"\n")


def ask(name, obj_or_line):
    raw = request(obj_or_line)
    try:
        return parse(raw)
    except ValueError as e:
        fail("%s: reply is not JSON (%s): %r ... %r" % (name, e, raw[:200], raw[-200:]))
        return None


def frame():
    r = parse(request({"cmd": "frame", "id": 1}))
    return r["frame"]


def alive(name):
    """The server answers and the game's frame counter moves on."""
    try:
        f0 = frame()
        deadline = time.time() + 30
        while time.time() < deadline:
            if frame() > f0:
                return True
            time.sleep(0.02)
        fail("%s: the frame counter stays at %d" % (name, f0))
    except (OSError, ValueError, KeyError) as e:
        fail("%s: the server no longer answers (%s)" % (name, e))
    return False


def digest(path):
    with open(os.path.join(DIR, path), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def faults():
    # A lazy-entry walk with the overlay cache off.
    r = ask("overlay_candidates lazy", {"cmd": "overlay_candidates", "id": 2, "pc": "0x80010000", "lazy": 1})
    if r is not None and r.get("ok") is not True:
        fail("overlay_candidates lazy: %r" % r)
    alive("overlay_candidates lazy")

    # Ranges that end at INT32_MAX, given as such or saturated from a larger text.
    for cmd, arr in (("frame_range", "frames"), ("frame_timeseries", "ts")):
        for end in ("2147483647", '"0xFFFFFFFF"'):
            name = "%s end %s" % (cmd, end)
            r = ask(name, '{"cmd":"%s","id":3,"start":2147483647,"end":%s}' % (cmd, end))
            if r is not None and (r.get("ok") is not True or len(r.get(arr, [])) != 1):
                fail("%s: %r" % (name, r))
            alive(name)
        r = ask(cmd + " near the top", '{"cmd":"%s","id":3,"start":2147483600,"end":2147483647}' % cmd)
        if r is not None and len(r.get(arr, [])) != 48:
            fail("%s near the top: %d elements" % (cmd, len(r.get(arr, []))))

    # File-writing commands aimed at the user's files: refused, naming the file, bytes unchanged.
    with open(os.path.join(DIR, "user_files.txt")) as f:
        users = [u.strip() for u in f if u.strip()]
    # The running game's files (the BIOS image, its program file, a second disc, the program
    # itself): refused as well; the hard-link round below keeps to the user's files.
    with open(os.path.join(DIR, "game_files.txt")) as f:
        games = [u.strip() for u in f if u.strip()]
    writers = [("screenshot_file", "path", {}), ("screenshot_hires", "path", {}), ("dump_buffer", "path", {}),
               ("wide_full", "path", {}), ("event_ring_dump", "path", {}), ("dirty_block_dump_file", "path", {}),
               ("dirty_insn_dump_file", "path", {}), ("overlay_fp_dump", "path", {}), ("audio_wav", "path", {"tap": 0}),
               ("ws_census", "out", {"start": 0, "end": 1}), ("display_ring_get", "path", {}),
               ("display_ring_aux", "path", {})]
    f_now = frame()
    for target in users + games:
        before = digest(target)
        for cmd, member, extra in writers:
            req = {"cmd": cmd, "id": 4, member: target, "frame": f_now - 2}
            req.update(extra)
            name = "%s %s" % (cmd, target)
            r = ask(name, req)
            if r is None:
                continue
            err = r.get("error", r.get("err", ""))
            if r.get("ok") is not False or target not in err:
                fail("%s: not refused with the file named: %r" % (name, r))
        if digest(target) != before:
            fail("%s: the file's bytes changed" % target)
    alive("file-writing commands")
    hard_links(users, writers)
    # The rule leaves other paths alone.
    r = ask("screenshot_file elsewhere", {"cmd": "screenshot_file", "id": 5, "path": "shot.png"})
    if r is not None and (r.get("ok") is not True or not os.path.isfile(os.path.join(DIR, "shot.png"))):
        fail("screenshot_file elsewhere: %r" % r)

    # Path members that are no whole quoted string: refused, and nothing is written under the cut
    # or converted name (nor anywhere else).
    head = '{"cmd":"screenshot_file","id":13,"pad":"'
    filler = 'x' * (8191 - len(head) - len('","path":"cut_a'))
    cut_line = head + filler + '","path":"cut_abcdef.png"}'
    assert len(cut_line.split('"path":"')[0]) + len('"path":"cut_a') == 8191
    no_quote = "refused path (no closing quote: cut by the request line's limit or a NUL byte)"
    not_quoted = "refused path (not a quoted string)"
    cases = [("a path cut by the line limit", cut_line.encode(), no_quote),
             ("a NUL byte inside the path", b'{"cmd":"screenshot_file","id":13,"path":"nul.png\x00.txt"}', no_quote),
             ("an unquoted number", b'{"cmd":"screenshot_file","id":13,"path":12345}', not_quoted),
             ("an unquoted long number", b'{"cmd":"event_ring_dump","id":13,"path":' + b"9" * 300 + b'a.json}',
              not_quoted),
             ("an unquoted name", b'{"cmd":"ws_census","id":13,"start":0,"end":1,"out":census.csv}', not_quoted),
             ("a cut ring path", b'{"cmd":"display_ring_get","id":13,"frame":1,"path":"ring.png', no_quote),
             ("an unquoted wav path", b'{"cmd":"audio_wav","id":13,"tap":0,"path":777}', not_quoted)]
    listing = sorted(os.listdir(DIR))
    for name, line, want in cases:
        r = ask(name, line)
        if r is not None and (r.get("ok") is not False or r.get("error", r.get("err")) != want):
            fail("%s: not refused as %r: %r" % (name, want, r))
        if sorted(os.listdir(DIR)) != listing:
            fail("%s: files appeared: %r" % (name, sorted(set(os.listdir(DIR)) - set(listing))))
            listing = sorted(os.listdir(DIR))
    alive("paths that are no whole string")

    # Non-finite numbers: refused with the member named, never written.
    for value in ("1e300", "-1e300", "1e39", "-nan", "-inf"):
        name = "pgxp tolerance %s" % value
        r = ask(name, '{"cmd":"pgxp","id":6,"tolerance":%s}' % value)
        if r is not None and (r.get("ok") is not False or "tolerance" not in r.get("error", "")):
            fail("%s: %r" % (name, r))
    r = ask("pgxp tolerance 0.5", '{"cmd":"pgxp","id":6,"tolerance":0.5}')
    if r is not None and r.get("tolerance") != 0.5:
        fail("pgxp tolerance 0.5: %r" % r)
    for cmd in ("pgxp", "geom_correction", "frame_perf", "gl_interp", "audio_stats", "phase_profile", "phase_hot"):
        ask(cmd + " after the refusals", {"cmd": cmd, "id": 7})
    alive("non-finite numbers")

    # Five silent clients ahead of a ready one cost it little.
    silent = [socket.create_connection(("127.0.0.1", PORT), timeout=30) for _ in range(5)]
    time.sleep(0.05)
    t0 = time.time()
    try:
        r = ask("frame behind silent clients", {"cmd": "frame", "id": 8})
        took = time.time() - t0
        if r is None or r.get("ok") is not True or took > 5.0:
            fail("frame behind five silent clients: %r after %.2f s" % (r, took))
        print("frame behind five silent clients answered in %.2f s" % took)
        for s in silent:  # each was closed without a reply
            s.settimeout(10)
            if s.recv(100) != b"":
                fail("a silent client got a reply")
    finally:
        for s in silent:
            s.close()
    alive("silent clients")
    slow_clients()
    replies()

    # Buffers made at the start: the dumps of traces nothing records into answer empty lists.
    for cmd, arr in (("evcb_walk_dump", "snapshots"), ("call_focus_dump", "entries"), ("wtrace_boot_dump", "entries"),
                     ("wtrace_all_dump", "entries"), ("wtrace_trans_dump", "entries"),
                     ("wtrace_boot_summary", "entries"), ("wtrace_dump", "entries")):
        r = ask(cmd, {"cmd": cmd, "id": 9})
        if r is not None and (r.get("ok") is not True or not isinstance(r.get(arr), list)):
            fail("%s: %r" % (cmd, r))
    r = ask("read_frame_ram", {"cmd": "read_frame_ram", "id": 9, "frame": 0, "addr": "0x80010000"})
    if r is not None and r.get("error") == "ring buffer not allocated":
        fail("read_frame_ram: %r" % r)


def hard_links(users, writers):
    """Hard links to the user's files under names that no rule knows (plain names in the working
    folder): a command may write there, but only by replacing the link, never through it."""
    targets, seen = [], set()
    for u in users:
        p = os.path.join(DIR, u)
        if os.path.islink(p) or os.stat(p).st_ino in seen:
            continue
        seen.add(os.stat(p).st_ino)
        targets.append(u)
    wrote = set()
    f_now = frame()
    for n, target in enumerate(targets):
        before = digest(target)
        tp = os.path.join(DIR, target)
        for cmd, member, extra in writers:
            link = "hard%d_%s.csv" % (n, cmd)
            lp = os.path.join(DIR, link)
            os.link(tp, lp)
            req = {"cmd": cmd, "id": 12, member: link, "frame": f_now - 2}
            req.update(extra)
            name = "%s through a hard link to %s" % (cmd, target)
            r = ask(name, req)
            if r is not None and r.get("ok") is True:
                wrote.add(cmd)
                if os.path.samefile(lp, tp):
                    fail("%s: written through the link, not replacing it" % name)
            if digest(target) != before:
                fail("%s: the user's file changed" % name)
                with open(tp, "wb") as f:  # the next command's case starts from the user's bytes
                    f.write(b"user text restored\n")
                before = digest(target)
            if os.path.lexists(lp):
                os.remove(lp)
    # The commands that once wrote in place must really have written here.
    for cmd in ("event_ring_dump", "overlay_fp_dump", "ws_census", "audio_wav"):
        if cmd not in wrote:
            fail("%s wrote no file through any of the hard links" % cmd)
    print("hard links: %d user files, %d commands wrote (%s)" % (len(targets), len(wrote), " ".join(sorted(wrote))))
    alive("hard links")


class Trickler(threading.Thread):
    """A client that sends head and then one more byte every period, reading what comes, until
    the server closed its end (a send fails) or it is told to stop."""

    def __init__(self, head, period):
        super().__init__(daemon=True)
        self.sock = socket.create_connection(("127.0.0.1", PORT), timeout=30)
        self.sock.sendall(head)
        self.period = period
        self.done = threading.Event()
        self.got = b""
        self.closed = False

    def run(self):
        eof = False
        deadline = time.time() + 60
        while not self.done.wait(self.period) and time.time() < deadline:
            if not eof and select.select([self.sock], [], [], 0)[0]:
                try:
                    b = self.sock.recv(1 << 16)
                except OSError:
                    b = b""
                self.got += b
                eof = not b  # the server ended its side: keep sending until it closes
            try:
                self.sock.send(b" ")
            except OSError:
                self.closed = True
                break
        self.sock.close()

    def finish(self, wait):
        """Waits up to wait seconds for the server to close it; True when it did."""
        deadline = time.time() + wait
        while self.is_alive() and time.time() < deadline and not self.closed:
            time.sleep(0.05)
        self.done.set()
        self.join()
        return self.closed


def timed_frame(name, bound):
    """A frame request answered within bound seconds (the failure said), or None."""
    t0 = time.time()
    try:
        raw = exchange(b'{"cmd":"frame","id":20}\n', timeout=bound + 5)
    except OSError as e:
        fail("%s: no answer (%s) after %.1f s" % (name, e, time.time() - t0))
        return None
    took = time.time() - t0
    try:
        r = parse(raw)
    except ValueError as e:
        fail("%s: reply is not JSON (%s): %r" % (name, e, raw[:200]))
        return None
    if r.get("ok") is not True or r.get("id") != 20 or took > bound:
        fail("%s: %r after %.1f s (bound %d s)" % (name, r, took, bound))
    print("%s: answered in %.2f s" % (name, took))
    return took


def slow_clients():
    # Clients that sent one byte and stopped, and two that keep sending a byte every 0.2 s without
    # ever ending the line, ahead of a frame request: each is closed at its line deadline (1 s),
    # so the request comes through within a bound far below what one of them could hold.
    one_byte = [socket.create_connection(("127.0.0.1", PORT), timeout=30) for _ in range(4)]
    for s in one_byte:
        s.sendall(b"{")
    tricklers = [Trickler(b'{"cmd":"frame",', 0.2) for _ in range(2)]
    for t in tricklers:
        t.start()
    time.sleep(0.05)
    try:
        timed_frame("frame behind one-byte and trickling clients", 20)
        for s in one_byte:
            s.settimeout(10)
            try:
                if s.recv(100) != b"":
                    fail("a one-byte client got a reply")
            except OSError:
                pass  # closed: reset
        for t in tricklers:
            if not t.finish(10):
                fail("a trickling client was not closed")
            if t.got:
                fail("a trickling client got a reply: %r" % t.got[:100])
    finally:
        for s in one_byte:
            s.close()
        for t in tricklers:
            t.done.set()
    alive("one-byte and trickling clients")

    # A client slow to finish its line, but within the deadline, is answered.
    s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
    try:
        s.sendall(b"{")
        time.sleep(0.45)
        s.sendall(b'"cmd":"frame","id":22}\n')
        raw = b""
        while True:
            b = s.recv(1 << 16)
            if not b:
                break
            raw += b
        if parse(raw).get("id") != 22:
            fail("a line sent in two pieces 0.45 s apart: %r" % raw[:200])
    except (OSError, ValueError) as e:
        fail("a line sent in two pieces 0.45 s apart: no reply (%s)" % e)
    finally:
        s.close()

    # A client that sent its request and then keeps sending: it gets its reply, and reading away
    # its bytes has a bound too, so the next client is served.
    t = Trickler(b'{"cmd":"frame","id":21}\n', 0.1)
    t.start()
    time.sleep(0.3)
    timed_frame("frame behind a client sending after its request", 15)
    if not t.finish(10):
        fail("the client sending after its request was not closed")
    try:
        if parse(t.got).get("id") != 21:
            fail("the client sending after its request got %r" % t.got[:200])
    except ValueError as e:
        fail("the client sending after its request got no reply (%s): %r" % (e, t.got[:200]))
    alive("bytes after the request")


def replies():
    """Replies that must stay valid JSON, and paths never written under another name."""
    # Paths that are not UTF-8: a lone 0xFF, a cut sequence, an encoded surrogate, an overlong
    # slash. Refused, with a reply that a strict parser reads, and no file written.
    cmds = [("event_ring_dump", "path", ""), ("overlay_fp_dump", "path", ""),
            ("ws_census", "out", ',"start":0,"end":100000'), ("screenshot_file", "path", ""),
            ("dirty_block_dump_file", "path", ""), ("audio_wav", "path", ',"tap":0')]
    before = set(os.listdir(DIR.encode()))
    for cmd, member, extra in cmds:
        for bad in (b"\xff.json", b"a\xc3(.json", b"\xed\xa0\x80.json", b"\xc0\xaf.json", b"\xf4\x90\x80\x80.json"):
            name = "%s path %r" % (cmd, bad)
            line = b'{"cmd":"%s","id":30,"%s":"%s"%s}' % (cmd.encode(), member.encode(), bad, extra.encode())
            raw = request(line)
            try:
                r = parse(raw)
            except ValueError as e:
                fail("%s: reply is not JSON (%s): %r" % (name, e, raw[:200]))
                continue
            text = r.get("error", r.get("err", ""))
            want = "refused path" if cmd == "audio_wav" else "UTF-8"
            if r.get("ok") is not False or want not in text:
                fail("%s: not refused (%r)" % (name, r))
    if set(os.listdir(DIR.encode())) != before:
        fail("paths that are not UTF-8: files written: %r" % sorted(set(os.listdir(DIR.encode())) - before))
    # UTF-8 names pass and are echoed as they are.
    for cmd, member, extra, echo in (("event_ring_dump", "path", "", "file"), ("overlay_fp_dump", "path", "", "file"),
                                     ("ws_census", "out", ',"start":0,"end":100000', "path")):
        fn = "caf\u00e9-\u00fc-%s.csv" % cmd
        line = b'{"cmd":"%s","id":31,"%s":"%s"%s}' % (cmd.encode(), member.encode(), fn.encode(), extra.encode())
        raw = request(line)
        try:
            r = parse(raw)
        except ValueError as e:
            fail("%s UTF-8 name: reply is not JSON (%s): %r" % (cmd, e, raw[:200]))
            continue
        if r.get("ok") is not True or r.get(echo) != fn or not os.path.isfile(os.path.join(DIR, fn)):
            fail("%s UTF-8 name: %r" % (cmd, r))

    # A path that does not fit the member is refused, never cut to a shorter name and written
    # there; one that just fits is written whole. Folders make room past one name's 255 bytes.
    deep = os.path.join("sub", "e" * 200, "f" * 200)
    os.makedirs(os.path.join(DIR, deep), exist_ok=True)
    for cmd, member, extra, cap, prefix, whole in (
            ("event_ring_dump", "path", "", 256, "sub/", True),
            ("ws_census", "out", ',"start":0,"end":100000', 256, "", True),
            ("overlay_fp_dump", "path", "", 512, deep + "/", True),
            ("screenshot_file", "path", "", 512, deep + "/", True),
            ("dirty_block_dump_file", "path", "", 512, deep + "/", True),
            ("audio_wav", "path", ',"tap":0', 512, deep + "/", False)):
        folder = os.path.join(DIR, prefix)
        for size in (cap - 1, cap):
            path = prefix + "L" * (size - len(prefix) - 5) + ".json"
            assert len(path) == size
            listed = set(os.listdir(folder))
            name = "%s path of %d bytes" % (cmd, size)
            r = ask(name, '{"cmd":"%s","id":32,"%s":"%s"%s}' % (cmd, member, path, extra))
            if r is None:
                continue
            text = r.get("error", r.get("err", ""))
            if size == cap:
                if r.get("ok") is not False or ("longer than %d bytes" % (cap - 1)) not in text:
                    fail("%s: not refused as too long: %r" % (name, r))
                if set(os.listdir(folder)) != listed:
                    fail("%s: written as %r" % (name, sorted(set(os.listdir(folder)) - listed)))
            elif whole and (r.get("ok") is not True or not os.path.isfile(os.path.join(DIR, path))):
                fail("%s: not written whole: %r" % (name, r))

    # The defaults still apply; overlay_fp_dump tells a file it cannot write by entries -1.
    r = ask("event_ring_dump default", {"cmd": "event_ring_dump", "id": 34})
    if r is not None and (r.get("file") != "event_ring.json" or not os.path.isfile(os.path.join(DIR, "event_ring.json"))):
        fail("event_ring_dump default: %r" % r)
    for p in ("no_such_dir/fp.json", "a_folder.csv"):
        r = ask("overlay_fp_dump " + p, {"cmd": "overlay_fp_dump", "id": 35, "path": p})
        if r is not None and r != {"id": 35, "ok": True, "file": p, "entries": -1}:
            fail("overlay_fp_dump %s: %r" % (p, r))

    # The census goes to the working folder only: a name with a folder is refused with that rule,
    # and a plain name that cannot be opened gets the open's own text.
    r = ask("ws_census in a folder", {"cmd": "ws_census", "id": 33, "start": 0, "end": 100000, "out": "sub/census.csv"})
    if r is not None and (r.get("ok") is not False or "plain file name" not in r.get("error", "")):
        fail("ws_census in a folder: %r" % r)
    if os.path.exists(os.path.join(DIR, "sub", "census.csv")):
        fail("ws_census in a folder: the file was written")
    r = ask("ws_census on a folder's name", {"cmd": "ws_census", "id": 33, "start": 0, "end": 100000, "out": "a_folder.csv"})
    if r is not None and r != {"id": 33, "ok": False, "error": "census dump: cannot open file"}:
        fail("ws_census on a folder's name: %r" % r)
    leftovers = [f for f in os.listdir(DIR) if f.endswith(".part")]
    if leftovers:
        fail("temporary files left: %r" % leftovers)
    alive("replies")


def truncate():
    cap, trace, irqs = (int(a) for a in ARGS)
    cases = [("sio_trace", {"count": 1048576}, "entries", trace),
             ("sio_trace_window", {"seq": 0, "before": 0, "after": 2147483647}, "entries", trace),
             ("sio_irq_dump", {"count": 1048576}, "entries", irqs),
             ("sio_irq_window", {"byte_seq": 0, "before": 0, "after": 2147483647}, "entries", irqs)]
    for cmd, members, arr, held in cases:
        req = {"cmd": cmd, "id": 10}
        req.update(members)
        raw = request(req)
        try:
            r = parse(raw)
        except ValueError as e:
            fail("%s: cut reply is not JSON (%s): %r" % (cmd, e, raw[-200:]))
            continue
        n = len(r.get(arr, []))
        # A listing that cannot fit (over 100 bytes an entry) is cut; a short one comes whole.
        if held * 100 > cap:
            good = r.get("truncated") is True and 0 < n < held
        else:
            good = "truncated" not in r and n == held
        if len(raw) > cap or r.get("ok") is not True or not good:
            fail("%s: %d bytes (cap %d), ok %r, truncated %r, %d of %d entries" %
                 (cmd, len(raw), cap, r.get("ok"), r.get("truncated"), n, held))
        print("%s: %d of %d entries in %d bytes (cap %d)" % (cmd, n, held, len(raw), cap))
        alive(cmd)
    # Small listings stay whole and say nothing of a cut.
    r = ask("sio_trace small", {"cmd": "sio_trace", "id": 10, "count": 3})
    if r is not None and ("truncated" in r or len(r.get("entries", [])) != 3):
        fail("sio_trace small: %r" % r)
    # One line larger than the cap: an error reply that says so, still JSON.
    r = ask("card_buffer_dump", {"cmd": "card_buffer_dump", "id": 11, "len": 131072})
    if r is not None and (r.get("ok") is not False or r.get("truncated") is not True or r.get("id") != 11):
        fail("card_buffer_dump over the cap: %r" % repr(r)[:300])
    alive("truncate")


def member_names(src):
    """The members each command reads, from the server's sources: the quoted names its handler
    passes with the request (json_get_int(req, "count", ...)), and those of its file's helpers."""
    table = {}
    with open(os.path.join(src, "commands.cpp")) as f:
        for name, handler in re.findall(r'\{"(\w+)", (handle_\w+)\}', f.read()):
            table[name] = handler
    by_handler = {}
    for fn in os.listdir(src):
        if not fn.endswith(".cpp"):
            continue
        with open(os.path.join(src, fn)) as f:
            text = f.read()
        in_file = set(re.findall(r'\(\s*req\s*,\s*"(\w+)"', text))
        for m in re.finditer(r"void (handle_\w+)\(int id, const char\* ?\w*\)\s*\{(.*?)\n\}", text, re.S):
            own = set(re.findall(r'\(\s*req\s*,\s*"(\w+)"', m.group(2)))
            by_handler[m.group(1)] = (sorted(own), sorted(in_file))
    return {name: by_handler.get(h, ([], [])) for name, h in table.items()}


def fuzz():
    seed, count, src = int(ARGS[0]), int(ARGS[1]), ARGS[2]
    rng = random.Random(seed)
    with open(os.path.join(DIR, "commands.txt")) as f:
        names = [n.strip() for n in f if n.strip()]
    reads = member_names(src)
    # The game must keep running: no quitting, no guest memory written, no savestate loaded or
    # compiler started, no instruction freeze armed.
    skip = {"quit", "write_ram", "savestate", "autocompile_run", "insn_freeze", "insn_freeze_target"}
    names = [n for n in names if n not in skip]
    members = ["count", "start", "end", "seq", "before", "after", "byte_seq", "frame", "addr", "lo", "hi", "len",
               "offset", "slot", "tail", "n", "pc", "lazy", "path", "out", "dir", "tolerance", "window", "newest",
               "addr_lo", "addr_hi", "seq_lo", "seq_hi", "frame_lo", "frame_hi", "func", "ranges", "mode", "on",
               "value", "pct", "max_entries", "lba_lo", "lba_hi", "src", "tap", "id", "nth", "x", "y", "w", "h",
               "base_x", "geometry", "texture", "cpu_mode", "reset", "num", "den", "max_addrs", "buttons", "frames"]
    texts = ['"0xFFFFFFFF"', '"-1"', '"abc"', '"a\\"b"', '"\\\\"', '"\\u0001"', '""', '"cards/card1.mcd"',
             '"../x"', '"/tmp/x"', '"fz.json"', '"0x80010000"', '"1,2;3,4"', '"0x10,0x20; 0x30 ,0x40"', '"1,;"']
    numbers = ["0", "1", "-1", "2147483647", "-2147483648", "4294967295", "99999999999999999999", "1e300", "-nan",
               "0x7FFFFFFF", "0xFFFFFFFF", "010", "200", "65536", "1048576", "-0", "3.5"]
    files_before = {p: digest(p) for p in ("cards/card1.mcd", "settings.toml", "keybinds.ini")}
    bad = 0
    for i in range(count):
        cmd = rng.choice(names)
        parts = ['"cmd":"%s"' % cmd]
        own, in_file = reads.get(cmd, ([], []))
        for _ in range(rng.randrange(0, 6)):
            pick = rng.random()
            pool = own if own and pick < 0.6 else in_file if in_file and pick < 0.8 else members
            m = rng.choice(pool)
            v = rng.choice(numbers) if rng.random() < 0.6 else rng.choice(texts)
            parts.append('"%s":%s' % (m, v))
        rng.shuffle(parts)
        line = "{" + ",".join(parts) + "}"
        raw = request(line)
        if raw == b"":
            continue  # a handler may answer nothing
        try:
            parse(raw)
        except (ValueError, UnicodeDecodeError) as e:
            bad += 1
            if bad <= 20:
                fail("fuzz %d: %s -> not JSON (%s): %r ... %r" % (i, line, e, raw[:160], raw[-160:]))
        if i % 250 == 249 and not alive("fuzz %d (%s)" % (i, line)):
            break
    for p, d in files_before.items():
        if digest(p) != d:
            fail("fuzz: %s changed" % p)
    print("fuzz: %d requests (seed %d) over %d commands, %d of them with members read from their handlers, "
          "%d replies not JSON" % (count, seed, len(names), sum(1 for n in names if reads.get(n, ([], []))[0]), bad))


{"faults": faults, "truncate": truncate, "fuzz": fuzz}[ROUND]()
sys.exit(1 if failures else 0)
