#!/usr/bin/env python3
"""Turns captured overlay code into shard libraries for the running program.

Reads the capture file (a JSON array of capture windows), makes a small PS-X EXE of every window
that holds dispatched code, translates it with the recompiler's shard form, compiles the unit with
gcc or tcc and installs NAME.ranges and NAME.so into the shard cache:

    OUT_DIR/GAME_ID/{gcc,tcc}/linux-x64/cg10_e4839529_gcHHHHHHHH_f0/

(HHHHHHHH: the game TOML's code-generation hash). Every installed shard is announced with a line
"PSX_SHARD_PUBLISHED PATH"; the run ends with "PSX_SHARD_RESULT ok=N failed=N skipped=N" and exit
status 0 only when nothing failed. A window whose code an installed shard already covers with
matching bytes is skipped.

    compile_overlays.py --captures FILE --game-toml FILE --recompiler PSX_RECOMP
        --runtime-include DIR --out-dir CACHE_ROOT [--project-root DIR] [--cps]
        [--compiler gcc|tcc] [--tcc PATH]

Python 3.11 standard library only. Programs are run from argument vectors, never through a shell.
"""
import argparse
import base64
import binascii
import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import tomllib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codegen_hash  # noqa: E402  (installed beside this script)

ARCH = "linux-x64"
SUFFIX = ".so"
CODEGEN_VERSION = 10
CODEGEN_TAG = 0xE4839529
FLAVOR = 0
SCHEMA = "psxvarnok overlay capture v2"
RAM = 0x200000
MAX_CAPTURE_BYTES = 64 << 20
COMPILE_SECONDS = 300


class CaptureError(Exception):
    pass


def say(text):
    print(text, flush=True)


def pc_list(obj, key, lo, hi):
    items = obj.get(key, [])
    if not isinstance(items, list):
        raise CaptureError("%s is not a list" % key)
    out = []
    for it in items:
        if not isinstance(it, str) or not it.startswith("0x"):
            raise CaptureError("%s holds %r, not an address" % (key, it))
        a = int(it, 16)
        if a & 3 or not lo <= (a & 0x1FFFFFFF) < hi:
            raise CaptureError("%s names 0x%08X outside its window" % (key, a))
        out.append(a)
    return out


def read_captures(path):
    """The capture windows as (physical start, bytes, seeds); CaptureError for a bad file."""
    try:
        if os.path.getsize(path) > MAX_CAPTURE_BYTES:
            raise CaptureError("file is larger than %d bytes" % MAX_CAPTURE_BYTES)
        with open(path, "rb") as f:
            doc = json.load(f)
    except (OSError, ValueError) as e:
        raise CaptureError(str(e))
    if not isinstance(doc, list):
        raise CaptureError("not a JSON array")
    windows = []
    for n, obj in enumerate(doc):
        try:
            if not isinstance(obj, dict) or obj.get("schema") != SCHEMA:
                raise CaptureError("not a %s object" % SCHEMA)
            start = int(obj["load_addr"], 16) & 0x1FFFFFFF
            size = obj["size"]
            if not isinstance(size, int) or size <= 0 or start & 3 or start + size > RAM:
                raise CaptureError("window 0x%08X+%r does not lie in the 2 MiB RAM" % (start, size))
            data = base64.b64decode(obj["bytes_b64"], validate=True)
            if len(data) != size:
                raise CaptureError("holds %d bytes, its size says %d" % (len(data), size))
            seeds = pc_list(obj, "seeds", start, start + size)
            pc_list(obj, "executed_pcs", start, start + size)
            pc_list(obj, "dispatch_entry_pcs", start, start + size)
        except (KeyError, TypeError, ValueError, binascii.Error) as e:
            raise CaptureError("capture %d: %s" % (n, e))
        except CaptureError as e:
            raise CaptureError("capture %d: %s" % (n, e))
        windows.append((start, data, sorted(set(s | 0x80000000 for s in seeds))))
    return windows


def game_identity(toml_path):
    """(game id, code-generation hash) of the game TOML, as the program computes them."""
    with open(toml_path, "rb") as f:
        doc = tomllib.load(f)
    game_id = doc.get("game", {}).get("id", "")
    return game_id, codegen_hash.digest(codegen_hash.record_from_toml(doc))


def cache_folder(out_dir, game_id, compiler, config_hash):
    return os.path.join(out_dir, game_id, compiler, ARCH,
                        "cg%d_%08x_gc%08x_f%u" % (CODEGEN_VERSION, CODEGEN_TAG, config_hash, FLAVOR))


# Work folders live under the output folder, named so that the cache scan never reads them (no
# game id starts with a dot). A run holds a lock on WORK/lock until it ends; a run killed midway
# leaves its folder, and the next run removes the folders whose lock nobody holds.
WORK_PREFIX = ".compile-work-"
UNLOCKED_GRACE_SECONDS = 60


def remove_stale_work_folders(out_dir):
    try:
        names = os.listdir(out_dir)
    except OSError:
        return
    for name in names:
        path = os.path.join(out_dir, name)
        if not name.startswith(WORK_PREFIX) or os.path.islink(path) or not os.path.isdir(path):
            continue
        try:
            fd = os.open(os.path.join(path, "lock"), os.O_RDONLY | os.O_NOFOLLOW)
        except FileNotFoundError:
            # Killed before it took its lock, or a run making its folder right now.
            try:
                if time.time() - os.stat(path).st_mtime > UNLOCKED_GRACE_SECONDS:
                    shutil.rmtree(path, ignore_errors=True)
            except OSError:
                pass
            continue
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)  # a running job's folder
            continue
        shutil.rmtree(path, ignore_errors=True)
        os.close(fd)


class WorkFolder:
    """A fresh work folder under out_dir, locked while it is in use and removed at the end."""

    def __init__(self, out_dir):
        os.makedirs(out_dir, exist_ok=True)
        remove_stale_work_folders(out_dir)
        self.path = tempfile.mkdtemp(prefix=WORK_PREFIX, dir=out_dir)
        self.fd = os.open(os.path.join(self.path, "lock"), os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)
        os.close(self.fd)
        return False


def write_exe(path, start, data, entry):
    header = bytearray(2048)
    header[0:8] = b"PS-X EXE"
    struct.pack_into("<IIII", header, 0x10, entry, 0, start | 0x80000000, len(data))
    with open(path, "wb") as f:
        f.write(header)
        f.write(data)


def manifest_functions(path):
    """[(crc, [(start, length)...])] of a .ranges file, or None when it cannot be read."""
    fns = []
    try:
        with open(path, "r", encoding="ascii") as f:
            for line in f:
                w = line.split()
                if len(w) == 3 and w[0] == "F":
                    fns.append((int(w[1], 16), int(w[2], 16), []))
                elif len(w) == 3 and w[0] == "R" and fns:
                    fns[-1][2].append((int(w[1], 16) & 0x1FFFFFFF, int(w[2], 16)))
    except (OSError, ValueError):
        return None
    return fns


def covered(folder, start, data, seeds):
    """True when an installed shard's functions match the window's bytes and hold every seed."""
    try:
        names = [n for n in os.listdir(folder) if n.endswith(".ranges")]
    except OSError:
        return False
    end = start + len(data)
    for name in names:
        so = os.path.join(folder, name[:-len(".ranges")] + SUFFIX)
        fns = manifest_functions(os.path.join(folder, name))
        if not fns or not os.path.isfile(so):
            continue
        ok = True
        spans = []
        for _entry, crc, ranges in fns:
            blob = b""
            for s, n in ranges:
                if s < start or s + n > end:
                    ok = False
                    break
                blob += data[s - start:s - start + n]
                spans.append((s, n))
            if not ok or binascii.crc32(blob) != crc:
                ok = False
                break
        if ok and all(any(s <= (p & 0x1FFFFFFF) < s + n for s, n in spans) for p in seeds):
            return True
    return False


def run(argv, what):
    try:
        p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=COMPILE_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as e:
        say("compile_overlays: %s could not run: %s" % (what, e))
        return False
    if p.returncode != 0:
        say("compile_overlays: %s failed (exit %d): %s" % (what, p.returncode, (p.stderr or p.stdout).strip()[-2000:]))
        return False
    return True


def compile_window(args, folder, work, start, data, seeds):
    """'ok', 'skipped' or 'failed' for one capture window."""
    if covered(folder, start, data, seeds):
        return "skipped"
    tag = "%08X" % start
    exe = os.path.join(work, tag + ".exe")
    seeds_path = os.path.join(work, tag + ".seeds")
    src = os.path.join(work, tag)
    os.makedirs(src, exist_ok=True)
    write_exe(exe, start, data, seeds[0])
    with open(seeds_path, "w", encoding="ascii") as f:
        f.write("# dispatch entries of the captured window\n")
        for s in seeds:
            f.write("0x%08X\n" % s)
    # The game TOML gives the widescreen site tables whose forms the shard carries.
    if not run([args.recompiler, "shard", "--exe", exe, "--seeds", seeds_path, "--out-dir", src,
                "--game-toml", args.game_toml], "the recompiler"):
        return "failed"
    units = [n for n in os.listdir(src) if n.endswith(".c")]
    if len(units) != 1:
        say("compile_overlays: the recompiler wrote %d units for 0x%08X" % (len(units), start))
        return "failed"
    stem = units[0][:-2]
    unit = os.path.join(src, units[0])
    lib_tmp = os.path.join(work, stem + SUFFIX)
    if args.compiler == "tcc":
        cc = [args.tcc or "tcc", "-shared", "-I" + args.runtime_include, "-Wl,-Bsymbolic", "-o", lib_tmp, unit]
    else:
        cc = ["gcc", "-shared", "-fPIC", "-O2", "-I" + args.runtime_include, "-Wl,-Bsymbolic", "-o", lib_tmp, unit]
    if not run(cc, args.compiler):
        return "failed"
    os.makedirs(folder, exist_ok=True)
    ranges = os.path.join(folder, stem + ".ranges")
    lib = os.path.join(folder, stem + SUFFIX)
    # The manifest first: a library is only ever visible with its manifest beside it.
    with open(os.path.join(src, stem + ".ranges"), "rb") as f:
        text = f.read()
    tmp = ranges + ".tmp-%d" % os.getpid()
    with open(tmp, "wb") as f:
        f.write(text)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, ranges)
    tmp = lib + ".tmp-%d" % os.getpid()
    with open(lib_tmp, "rb") as fi, open(tmp, "wb") as fo:
        fo.write(fi.read())
        fo.flush()
        os.fsync(fo.fileno())
    os.chmod(tmp, 0o755)
    os.replace(tmp, lib)
    say("PSX_SHARD_PUBLISHED " + lib)
    return "ok"


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--captures", default=os.environ.get("PSX_OVERLAY_CAPTURES"))
    ap.add_argument("--game-toml", required=True)
    ap.add_argument("--recompiler", required=True)
    ap.add_argument("--runtime-include", required=True)
    ap.add_argument("--project-root")
    ap.add_argument("--out-dir", default=os.environ.get("PSX_OVERLAY_CACHE_DIR"))
    ap.add_argument("--cps", action="store_true")
    ap.add_argument("--compiler", choices=["gcc", "tcc"], default="gcc")
    ap.add_argument("--tcc")
    args = ap.parse_args(argv[1:])
    if not args.captures or not args.out_dir:
        say("compile_overlays: --captures and --out-dir are needed")
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 2
    try:
        windows = read_captures(args.captures)
    except CaptureError as e:
        say("compile_overlays: refused capture file %s: %s" % (args.captures, e))
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    try:
        game_id, config_hash = game_identity(args.game_toml)
    except (OSError, ValueError, KeyError, TypeError) as e:
        say("compile_overlays: cannot read the game TOML %s: %s" % (args.game_toml, e))
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    if not game_id or any(c in game_id for c in "/\\") or game_id in (".", ".."):
        say("compile_overlays: the game TOML gives no usable game id")
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    folder = cache_folder(args.out_dir, game_id, args.compiler, config_hash)
    counts = {"ok": 0, "failed": 0, "skipped": 0}
    try:
        work_folder = WorkFolder(args.out_dir)
    except OSError as e:
        say("compile_overlays: cannot make a work folder under %s: %s" % (args.out_dir, e))
        say("PSX_SHARD_RESULT ok=0 failed=1 skipped=0")
        return 1
    with work_folder as work:
        for start, data, seeds in windows:
            if not seeds:
                counts["skipped"] += 1
                continue
            counts[compile_window(args, folder, work, start, data, seeds)] += 1
    say("PSX_SHARD_RESULT ok=%d failed=%d skipped=%d windows=%d" %
        (counts["ok"], counts["failed"], counts["skipped"], len(windows)))
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
