"""The demo as a person meets it: psxvarnok-game in a window (run under Xvfb, SDL's software
renderer) on the demo disc, installed with its BIOS in a folder of its own.

- Sound: 20 s through SDL's disk audio driver (longer on a slow machine, until 18 s of the
  game's sound have played); the raw samples (signed 16-bit stereo at 44100 Hz) are never silent
  for 2 s once the demo plays, and their pitch is the demo's melody (Goertzel filters at the
  notes and between them, on the samples the mixer produced: the output without the stretches
  where the device was starved).
- Memory card: afterwards card 1 holds the demo's save (read by the card tests' independent
  reader), and a second start reads it back.
- Rewind view by keys (xdotool): Left then Return loads an older snapshot; X closes the view
  without a load. A load shows in the run statistics: guest cycles fall behind the frames shown.
- Savestate thumbnail after window resizes and fullscreen toggles: the saved state's picture.

    demo_user_systest.py PROGRAM GAME_TOML DISC_CUE CARD_TOOL
"""
import array
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

PROGRAM = GAME_TOML = DISC = CARD_TOOL = None
RATE = 44100
NTSC_VBLANK = 564480
TITLE = "psxvarnok demo user test"
# The melody (guest/demo/demo_sound.c): 44100 Hz x pitch / 4096 through a 28-sample square.
NOTES = [44100.0 * p / 4096 / 28 for p in (0x0600, 0x0800, 0x0A00, 0x0C00, 0x1000)]
# Between the notes, and away from their odd harmonics.
OFF_NOTES = [690.0, 885.0, 1080.0, 1380.0, 2100.0]
REWIND_YELLOW = (0xFF, 0xD2, 0x4D)  # the rewind panel's title colour
# A starved output holds its last value, fades it to 0 over 3 ms (FADE_OUT frames at most) and
# stays at exactly 0 on both channels until samples come again, which fade in. The melody plays
# through the reverb and never holds both channels at 0 for GAP_RUN frames.
GAP_RUN = 8
FADE_OUT = 133


def install_copy(folder, settings=None):
    os.makedirs(os.path.join(folder, "bios"), exist_ok=True)
    exe = os.path.join(folder, "psxvarnok-game")
    shutil.copy2(PROGRAM, exe)
    shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(folder, "bios"))
    if settings:
        with open(os.path.join(folder, "settings.toml"), "w") as f:
            f.write(settings)
    return exe


def start(exe, cwd, cards, env_extra=None, headless=False):
    env = dict(os.environ)
    env.pop("PSX_FORCE_INTERP", None)
    env["SDL_RENDER_DRIVER"] = "software"
    env.update(env_extra or {})
    args = [exe, "--no-launcher", "--window-title", TITLE, "--game", GAME_TOML, "--disc", DISC,
            "--memcard-dir", cards]
    if headless:
        args.append("--headless")
    return subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def stop(p, timeout=60):
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=timeout)
    return p.returncode, out, err


def run_stats(out):
    lines = [l for l in out.splitlines() if "[run stats] frames=" in l]
    assert lines, "no run statistics in:\n" + out
    return {k: int(v) for k, v in (kv.split("=") for kv in lines[-1].split("]")[1].split() if "=" in kv)}


def xdo(*args):
    subprocess.run(["xdotool"] + list(args), check=True, timeout=30)


def wait_window():
    xdo("search", "--sync", "--name", TITLE, "windowfocus", "--sync")


def key(name, hold=0.1):
    xdo("search", "--name", TITLE, "windowfocus", "--sync")
    xdo("keydown", name, "sleep", str(hold), "keyup", name)


def screenshot(path):
    """The window's pixels as (width, height, rows of (r, g, b)) from xwd's dump (32 bits a pixel)."""
    subprocess.run(["xwd", "-silent", "-name", TITLE, "-out", path], check=True, timeout=30)
    with open(path, "rb") as f:
        data = f.read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bpp, bpl = h[0], h[4], h[5], h[7], h[11], h[12]
    masks, ncolors = h[14:17], h[19]
    assert bpp == 32, bpp
    at = header_size + 12 * ncolors
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = "<I" if byte_order == 0 else ">I"
    rows = []
    for y in range(height):
        row = data[at + y * bpl:at + y * bpl + 4 * width]
        px = [struct.unpack_from(fmt, row, 4 * x)[0] for x in range(width)]
        rows.append([tuple((v & m) >> s for m, s in zip(masks, shifts)) for v in px])
    return width, height, rows


def count_colour(shot, rgb, tolerance=24):
    return sum(1 for row in shot[2] for p in row if all(abs(a - b) <= tolerance for a, b in zip(p, rgb)))


def goertzel(x, f):
    c = 2 * math.cos(2 * math.pi * f / RATE)
    s1 = s2 = 0.0
    for v in x:
        s1, s2 = v + c * s1 - s2, s1
    return s1 * s1 + s2 * s2 - c * s1 * s2


def produced(left, right):
    """The left channel as the mixer produced it: the output with every starved stretch (the
    fade out and the silence after it) taken out, the rest joined in order."""
    out, run, kept_from = array.array("h"), 0, 0
    for i in range(len(left) + 1):
        if i < len(left) and left[i] == 0 and right[i] == 0:
            run += 1
            continue
        if run >= GAP_RUN:
            out.extend(left[kept_from:max(kept_from, i - run - FADE_OUT)])
            kept_from = i
        run = 0
    out.extend(left[kept_from:])
    return out


def read_raw(path):
    samples = array.array("h")
    with open(path, "rb") as f:
        data = f.read()
    samples.frombytes(data[:len(data) // 4 * 4])
    if sys.byteorder != "little":
        samples.byteswap()
    return samples[0::2], samples[1::2]


class SoundAndCard(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_user_")
        cls.exe = install_copy(os.path.join(cls.dir, "inst"))
        cls.cards = os.path.join(cls.dir, "cards")
        cls.raw = os.path.join(cls.dir, "out.raw")
        p = start(cls.exe, cls.dir, cls.cards, {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": cls.raw})
        time.sleep(20)
        # A machine too busy to keep up starves the device: play on until 18 s of the game's
        # sound have come out (bounded).
        deadline = time.monotonic() + 100
        while time.monotonic() < deadline and p.poll() is None and len(produced(*read_raw(cls.raw))) < 18 * RATE:
            time.sleep(2)
        cls.first = stop(p)
        cls.left, right = read_raw(cls.raw)
        cls.produced = produced(cls.left, right)
        save = os.path.join(cls.dir, "save.bin")
        cls.card_read = subprocess.run([sys.executable, CARD_TOOL, "read", os.path.join(cls.cards, "card1.mcd"),
                                        "BASLUS-99001DEMO", save], capture_output=True, text=True)
        cls.save = open(save, "rb").read() if cls.card_read.returncode == 0 else b""
        # The second start, headless: the demo reads the save back at its start.
        p = start(cls.exe, cls.dir, cls.cards, {"PSX_RUN_STATS": "90"}, headless=True)
        for line in p.stdout:
            if "[run stats] frame=" in line:
                break
        cls.second = stop(p)
        with open(os.path.join(cls.dir, "psx_guest_tty.txt"), "rb") as f:
            cls.second_tty = f.read().decode("latin-1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_window_run_ends_on_sigterm(self):
        self.assertEqual(self.first[0], 0, self.first[2])
        self.assertNotIn("headless frontend enabled", self.first[1])

    def test_sound_never_stops_for_two_seconds(self):
        chunk = RATE // 10
        loud = [max(abs(v) for v in self.left[i:i + chunk]) > 300 for i in range(0, len(self.left) - chunk, chunk)]
        self.assertGreater(len(loud), 150, "less than 15 s of output")
        first = loud.index(True) if True in loud else len(loud)
        self.assertLess(first, 80, "no sound in the first 8 s")
        body = loud[first:-5]  # the last half second may be the stop
        self.assertGreater(len(body), 100)
        for i in range(len(body) - 20):
            self.assertTrue(any(body[i:i + 20]), "silent for 2 s from %.1f s" % ((first + i) / 10))

    def test_pitch_is_the_melodys(self):
        # Windows of 4096 produced samples every 0.125 s, from 3 s of sound on (past the XA
        # stream): the strongest of the filters is one of the notes nearly always, and every note
        # leads somewhere.
        leaders, off_led = {}, 0
        start_at = 3 * RATE
        windows = range(start_at, len(self.produced) - 4096 - RATE // 2, RATE // 8)
        for at in windows:
            x = self.produced[at:at + 4096]
            power = {f: goertzel(x, f) for f in NOTES + OFF_NOTES}
            best = max(power, key=power.get)
            if best in NOTES:
                leaders[best] = leaders.get(best, 0) + 1
            else:
                off_led += 1
        self.assertGreater(len(windows), 80)
        self.assertLess(off_led, len(windows) // 10, leaders)
        self.assertEqual(sorted(leaders), sorted(NOTES), leaders)

    def test_card_holds_the_save_and_the_next_start_reads_it(self):
        self.assertEqual(self.card_read.returncode, 0, self.card_read.stderr)
        data = self.save
        self.assertEqual(len(data), 8192)
        self.assertEqual(data[:2], b"SC")
        # Block frame 2: "DEMOSAVE", the runs that saved, the frame of the save.
        magic, runs, frame = struct.unpack_from("<8sII", data, 256)
        self.assertEqual(magic, b"DEMOSAVE")
        self.assertEqual((runs, frame), (1, 60))
        self.assertEqual(self.second[0], 0, self.second[2])
        self.assertIn("demo: memory card: save of run 1 at frame 60\r\n", self.second_tty)


class RewindKeys(unittest.TestCase):
    """F8 opens the rewind view; its legend shows the pad's buttons, the keys are Left/Right,
    Return (or Space, Z) to load and Escape (or Backspace, X) to close."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_rewind_")
        self.exe = install_copy(os.path.join(self.dir, "inst"), "[video]\nrewind = true\nrewind_interval = 15\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_view(self, close_key):
        """Runs the demo, opens the view after some seconds, steps back with Left twice and ends
        the view with close_key. Returns (frames behind, panel pixels while open, after)."""
        p = start(self.exe, self.dir, os.path.join(self.dir, "cards"), {"PSX_RUN_STATS": "1000000"})
        try:
            wait_window()
            time.sleep(6)
            key("F8")
            time.sleep(0.5)
            open_px = count_colour(screenshot(os.path.join(self.dir, "open.xwd")), REWIND_YELLOW)
            # Two presses: each steps back one snapshot however slowly the frames come; a
            # machine quick enough also repeats while the key is held.
            key("Left", hold=0.3)
            time.sleep(0.3)
            key("Left", hold=0.3)
            time.sleep(0.3)
            key(close_key)
            time.sleep(1.0)
            closed_px = count_colour(screenshot(os.path.join(self.dir, "closed.xwd")), REWIND_YELLOW)
            time.sleep(0.5)
        finally:
            rc, out, err = stop(p)
        self.assertEqual(rc, 0, err)
        s = run_stats(out)
        behind = (s["frames"] * NTSC_VBLANK - s["cycles"]) / NTSC_VBLANK
        return behind, open_px, closed_px

    def test_left_then_return_loads_an_older_snapshot(self):
        behind, open_px, closed_px = self.run_view("Return")
        self.assertGreater(open_px, 20, "no rewind panel")
        self.assertLess(closed_px, open_px // 4, "the view stayed open")
        # At least two snapshots of 15 frames each back.
        self.assertGreaterEqual(behind, 29.5)

    def test_x_closes_without_a_load(self):
        behind, open_px, closed_px = self.run_view("x")
        self.assertGreater(open_px, 20, "no rewind panel")
        self.assertLess(closed_px, open_px // 4, "the view stayed open")
        self.assertLess(abs(behind), 2)


def pst_sections(path):
    """The sections of a savestate file: a 36-byte header (section count at 28), then per section
    its id, storage (0 raw, 1 zlib after a 4-byte raw length) and stored length."""
    with open(path, "rb") as f:
        data = f.read()
    (count,) = struct.unpack_from("<I", data, 28)
    at, out = 36, {}
    for _ in range(count):
        sid, storage, stored = struct.unpack_from("<IIQ", data, at)
        body = data[at + 16:at + 16 + stored]
        at += 16 + stored
        out[sid] = zlib.decompress(body[4:]) if storage == 1 else body
    return out


class ThumbnailAfterResize(unittest.TestCase):
    """A slot saved (F7, then S) after the window was resized and went fullscreen and back: its
    thumbnail is the picture the saved state displays (its VRAM at the state's display area,
    320 x 240, sampled to 128 x 96)."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_thumb_")
        self.exe = install_copy(os.path.join(self.dir, "inst"))

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_thumbnail_is_the_saved_states_picture(self):
        p = start(self.exe, self.dir, os.path.join(self.dir, "cards"))
        try:
            wait_window()
            time.sleep(3)
            win = subprocess.run(["xdotool", "search", "--name", TITLE], capture_output=True, text=True,
                                 check=True).stdout.split()[0]
            for size in (("900", "500"), ("500", "700")):
                xdo("windowsize", win, *size)
                time.sleep(0.4)
            for _ in range(2):
                xdo("search", "--name", TITLE, "windowfocus", "--sync", "key", "alt+Return")
                time.sleep(0.8)
            xdo("windowsize", win, "700", "420")
            time.sleep(0.4)
            key("F7")
            time.sleep(0.5)
            key("s")
            time.sleep(1.5)
        finally:
            rc, out, err = stop(p)
        self.assertEqual(rc, 0, err)
        saved = [l for l in out.splitlines() if l.startswith("savestate: SAVED slot 0 ")]
        self.assertEqual(len(saved), 1, out)
        pst = saved[0].split(" -> ", 1)[1]
        with open(pst[:-4] + ".thumb", "rb") as f:
            thumb = f.read()
        self.assertEqual(struct.unpack_from("<3I", thumb, 0), (0x48545350, 128, 96))
        px = struct.unpack_from("<%dI" % (128 * 96), thumb, 12)
        sec = pst_sections(pst)
        vram = struct.unpack("<%dH" % (1024 * 512), sec[8])
        dx, dy = struct.unpack_from("<2I", sec[7], 112)

        def picture(x0, y0):
            out = []
            for y in range(96):
                for x in range(128):
                    v = vram[((y0 + y * 240 // 96) & 511) * 1024 + ((x0 + x * 320 // 128) & 1023)]
                    out.append(((v & 31) << 3, ((v >> 5) & 31) << 3, ((v >> 10) & 31) << 3))
            return out

        def far(a, b):
            return sum(1 for p, q in zip(a, b) if max(abs(u - w) for u, w in zip(p, q)) > 8)

        got = [((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in px]
        shown = picture(dx, dy)
        other = picture(dx, dy ^ 256)  # the demo's other buffer
        differ, differ_other = far(got, shown), far(got, other)
        self.assertLess(differ, 40, "thumbnail differs from the saved state's displayed picture")
        self.assertGreater(differ_other, 400, "both buffers alike: the comparison shows nothing")


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC, CARD_TOOL = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
