#!/usr/bin/env python3
"""The overlay compile script's work folder: made under the output folder (never in the system
temp folder), removed at the end, and the folders of earlier killed runs removed at the start,
except one a running job still holds.

Usage: compile_work_folder_check.py SOURCE_DIR
"""
import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time


def fail(text):
    print("compile_work_folder_check: " + text)
    sys.exit(1)


def main():
    src = sys.argv[1]
    root = tempfile.mkdtemp(prefix="psx_compile_work_check_")
    try:
        out = os.path.join(root, "cache")
        sys_tmp = os.path.join(root, "systmp")
        os.makedirs(out)
        os.makedirs(sys_tmp)
        # A run killed after it took its lock, one killed before, one still running, and
        # folders the clean-up must not touch.
        killed = os.path.join(out, ".compile-work-killed")
        os.makedirs(os.path.join(killed, "w0"))
        open(os.path.join(killed, "lock"), "w").close()
        open(os.path.join(killed, "w0", "unit.c"), "w").close()
        early = os.path.join(out, ".compile-work-early")
        os.makedirs(early)
        old = time.time() - 3600
        os.utime(early, (old, old))
        young = os.path.join(out, ".compile-work-young")
        os.makedirs(young)
        live = os.path.join(out, ".compile-work-live")
        os.makedirs(live)
        held = os.open(os.path.join(live, "lock"), os.O_WRONLY | os.O_CREAT)
        fcntl.flock(held, fcntl.LOCK_EX)
        game = os.path.join(out, "SLES_123.45")
        os.makedirs(game)
        other = os.path.join(out, "compile-work-plain")
        os.makedirs(other)

        captures = os.path.join(root, "captures.json")
        with open(captures, "w") as f:
            json.dump([{"schema": "psxvarnok overlay capture v2", "load_addr": "0x80100000", "size": 4,
                        "bytes_b64": base64.b64encode(b"\0\0\0\0").decode(), "seeds": []}], f)
        env = dict(os.environ, TMPDIR=sys_tmp)
        r = subprocess.run([sys.executable, os.path.join(src, "tools", "compile_overlays.py"), "--captures", captures,
                            "--game-toml", os.path.join(src, "tests", "fixtures", "config", "game", "game_full.toml"),
                            "--recompiler", "/bin/false", "--runtime-include", root, "--out-dir", out],
                           env=env, capture_output=True, text=True, timeout=120)
        if r.returncode != 0 or "PSX_SHARD_RESULT ok=0 failed=0 skipped=1" not in r.stdout:
            fail("run: status %d, output %r %r" % (r.returncode, r.stdout, r.stderr))
        left = sorted(os.listdir(out))
        want = sorted([".compile-work-live", ".compile-work-young", "SLES_123.45", "compile-work-plain"])
        if left != want:
            fail("output folder holds %r, want %r" % (left, want))
        if os.listdir(sys_tmp):
            fail("the system temp folder got %r" % os.listdir(sys_tmp))
        os.close(held)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("compile_work_folder_check: ok")


if __name__ == "__main__":
    main()
