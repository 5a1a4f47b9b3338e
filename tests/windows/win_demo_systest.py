"""The demo disc booted headless by the Windows build under wine and by the Linux build: both
stop on Ctrl+C (SIGINT, which wine turns into the console's control event) with status 0, and
give the same VRAM CRC at the statistics frame and the same TTY text; so does the Windows build
with the disc image, the card folder and the working folder inside a folder whose name lies
outside every ANSI code page ("déjà_日"). With --bench, prints the
realtime factor of the Windows build under wine and of the Linux build, measured alike.

    win_demo_systest.py WINE_RUN WIN_PROGRAM LINUX_PROGRAM GAME_TOML DISC_CUE [--bench]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WINE_RUN = WIN = LINUX = GAME_TOML = DISC = None
STATS_FRAME = 150


# A folder name beyond ASCII, Latin-1 and any one ANSI code page (Latin letters and a CJK one).
NON_ANSI_FOLDER = "d\u00e9j\u00e0_\u65e5"


def run_until_frame(cmd, cwd, frame=STATS_FRAME, timeout=180):
    """Starts cmd, waits for the statistics frame's VRAM line, sends SIGINT; returns
    (status, stdout, stderr, seconds from start to the line)."""
    env = dict(os.environ)
    # wine reads the command line's bytes in the locale's character set: UTF-8, as Python wrote them.
    env["LC_ALL"] = "C.UTF-8"
    env["PSX_RUN_STATS"] = str(frame)
    env["PSX_BIOS_HLE"] = "0"
    env.pop("PSX_FORCE_INTERP", None)
    start = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines, seconds = [], None
    for line in p.stdout:
        lines.append(line)
        if "[run stats] frame=" in line:
            seconds = time.monotonic() - start
            p.send_signal(signal.SIGINT)
            break
    out, err = p.communicate(timeout=timeout)
    return p.returncode, "".join(lines) + out, err, seconds


def boot(program, folder, wine, disc=None):
    os.makedirs(os.path.join(folder, "cards"))
    args = [program, "--headless", "--game", GAME_TOML, "--disc", disc or DISC, "--memcard-dir",
            os.path.join(folder, "cards")]
    rc, out, err, _ = run_until_frame(([WINE_RUN] if wine else []) + args, folder)
    tty_path = os.path.join(folder, "psx_guest_tty.txt")
    tty = None
    if os.path.exists(tty_path):
        with open(tty_path, "rb") as f:
            tty = f.read().decode("latin-1")
    return rc, out, err, tty


def vram_crc(out):
    m = re.search(r"\[run stats\] frame=\d+ vram_crc32=([0-9A-F]{8})", out)
    return m.group(1) if m else None


class WindowsDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_win_demo_")
        for side in ("linux", "win", NON_ANSI_FOLDER):
            os.makedirs(os.path.join(cls.dir, side))
        cls.linux = boot(LINUX, os.path.join(cls.dir, "linux"), wine=False)
        cls.win = boot(WIN, os.path.join(cls.dir, "win"), wine=True)
        # The cue sheet and its track file copied whole into the folder named beyond ASCII.
        far = os.path.join(cls.dir, NON_ANSI_FOLDER)
        with open(DISC, "r", encoding="latin-1") as f:
            tracks = re.findall(r'^\s*FILE\s+"([^"]+)"', f.read(), re.M)
        for name in [os.path.basename(DISC)] + tracks:
            shutil.copy(os.path.join(os.path.dirname(DISC), name), far)
        cls.win_far = boot(WIN, far, wine=True, disc=os.path.join(far, os.path.basename(DISC)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_ctrl_c_ends_the_run_with_status_zero(self):
        rc, out, err, _ = self.win
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: headless frontend enabled", out)
        self.assertIn("psxvarnok runtime: execution completed, PC=0x", out)

    def test_same_vram_crc_as_linux(self):
        self.assertEqual(self.linux[0], 0, self.linux[2])
        want = vram_crc(self.linux[1])
        self.assertIsNotNone(want, self.linux[1])
        self.assertEqual(vram_crc(self.win[1]), want, self.win[1] + self.win[2])

    def test_same_tty_text_as_linux(self):
        self.assertIsNotNone(self.linux[3])
        self.assertIn("demo: running", self.linux[3])
        self.assertEqual(self.win[3], self.linux[3])

    def test_disc_and_cards_in_a_folder_beyond_ascii(self):
        rc, out, err, tty = self.win_far
        self.assertNotIn("Not Found", out + err)
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(vram_crc(out), vram_crc(self.linux[1]), out + err)
        self.assertIsNotNone(self.linux[3])
        self.assertEqual(tty, self.linux[3])
        # The card folder given beyond ASCII is the one the run wrote its cards into.
        self.assertTrue(os.listdir(os.path.join(self.dir, NON_ANSI_FOLDER, "cards")), out)


def fresh_run(cmd, frame):
    """One headless run to the statistics frame in a folder of its own with empty cards."""
    d = tempfile.mkdtemp(prefix="psxvarnok_win_bench_")
    try:
        os.makedirs(os.path.join(d, "cards"))
        return run_until_frame(cmd + ["--headless", "--game", GAME_TOML, "--disc", DISC, "--memcard-dir",
                                      os.path.join(d, "cards")], d, frame=frame)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def bench():
    """Guest frames per host second over the console's 59.94 in the steady run: the shortest of
    three runs to frame 2700 less the shortest of three to frame 300 (start-up cancels out; a busy
    machine only ever lengthens a run, so each shortest is the least disturbed). A span of several
    seconds keeps the spread of wine's start-up (most of a second from run to run) out of the
    figure; the two programs take turns, so that a change in the machine's load falls on both."""
    lo, hi = 300, 2700
    # The Linux program measured the same way, so that the two figures compare directly.
    sides = (("win_demo_linux_realtime_factor", [LINUX]), ("win_demo_realtime_factor", [WINE_RUN, WIN]))
    best = {}
    # One untimed run of each first: the page cache, and wine's server when the prefix is not held
    # (scripts/wine-run.sh --hold-prefix), start with the first run.
    for _, cmd in sides:
        fresh_run(cmd, lo)
    for _ in range(3):
        for name, cmd in sides:
            for frame in (lo, hi):
                rc, out, err, seconds = fresh_run(cmd, frame)
                if rc != 0 or seconds is None:
                    print("win_demo_systest: %s run failed (status %s)" % (name, rc), file=sys.stderr)
                    return 1
                key = (name, frame)
                best[key] = min(best.get(key, seconds), seconds)
    for name, _ in sides:
        span = best[(name, hi)] - best[(name, lo)]
        if span <= 0:
            print("win_demo_systest: %s gave no usable timing" % name, file=sys.stderr)
            return 1
        print("bench: %s: %.2f x" % (name, (hi - lo) / span / 59.94))
    return 0


if __name__ == "__main__":
    WINE_RUN, WIN, LINUX, GAME_TOML, DISC = sys.argv[1:6]
    if "--bench" in sys.argv[6:]:
        sys.exit(bench())
    unittest.main(argv=[sys.argv[0]] + [a for a in sys.argv[6:]])
