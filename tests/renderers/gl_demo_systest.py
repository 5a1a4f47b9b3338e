"""psxvarnok-game --renderer opengl on the demo disc in a window (run under Xvfb on llvmpipe):
the context and pipeline come up, the demo reaches frame 600 and its VRAM CRC at that frame equals
the software run's, Gouraud sky and rotating textured cube included (the fragment stage walks
triangles as the software rasterizer does); a driver limited to GL 3.0 makes the program fall back
to the software renderer with the message, and that run's CRC equals the software run's too. A savestate saved under
OpenGL (the save-state menu by keys, xdotool) holds the VRAM the OpenGL renderer drew, and a
software run that loads it goes on exactly as a software run from power-on.

    gl_demo_systest.py PROGRAM GAME_TOML DISC_CUE
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

PROGRAM = GAME_TOML = DISC = None
FRAME = 600
NTSC_VBLANK = 564480  # guest cycles per frame
TITLE = "psxvarnok gl savestate test"


def run_to_frame(renderer, cwd, env_extra=None, timeout=240, frame=FRAME, cards=None, keys=()):
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = str(frame)
    env["PSX_BIOS_HLE"] = "0"
    env.pop("PSX_FORCE_INTERP", None)
    env.update(env_extra or {})
    # Each run starts from empty cards: the demo shows how many saves its card holds.
    run_dir = tempfile.mkdtemp(dir=cwd)
    args = [PROGRAM, "--no-launcher", "--window-title", TITLE, "--renderer", renderer, "--game", GAME_TOML,
            "--disc", DISC, "--memcard-dir", cards or run_dir]
    p = subprocess.Popen(args, cwd=run_dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []
    for line in p.stdout:
        lines.append(line)
        if "[run stats] frame=" in line:
            break
    for k in keys:  # after the statistics frame, into the running window
        subprocess.run(["xdotool", "search", "--name", TITLE, "windowfocus", "--sync", "keydown", k, "sleep", "0.1",
                        "keyup", k], check=True, timeout=30)
        time.sleep(0.6)
    if keys:
        time.sleep(1.5)
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=timeout)
    return p.returncode, "".join(lines) + out, err


def crc_of(out, frame=FRAME):
    m = re.search(r"\[run stats\] frame=%d vram_crc32=([0-9A-F]{8})" % frame, out)
    assert m, out
    return m.group(1)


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


class GlDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gl_demo_")
        cls.sw = run_to_frame("software", cls.dir)
        cls.gl = run_to_frame("opengl", cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_opengl_runs_the_demo(self):
        status, out, err = self.gl
        self.assertEqual(status, 0, err)
        self.assertIn("psxvarnok: renderer = opengl (opengl)\n", out)
        self.assertRegex(out, r"psxvarnok: OpenGL context created \(\S")
        self.assertIn("psxvarnok: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, "
                      "GPU copy/upload)\n", out)
        self.assertNotIn("falling back", out)
        stats = dict(re.findall(r"(\w+)=(\d+)", [l for l in out.splitlines() if "[run stats] frames=" in l][-1]))
        self.assertEqual(stats["game_started"], "1")
        self.assertGreater(int(stats["game_compiled_calls"]), 0)

    def test_opengl_crc_equals_software(self):
        self.assertEqual(crc_of(self.gl[1]), crc_of(self.sw[1]))

    def test_refused_context_falls_back_to_software(self):
        status, out, err = run_to_frame("opengl", self.dir, {"MESA_GL_VERSION_OVERRIDE": "3.0"})
        self.assertEqual(status, 0, err)
        self.assertTrue("psxvarnok: GL context creation failed (" in out or
                        "psxvarnok: GL pipeline init failed \u2014 falling back to software renderer\n" in out, out)
        self.assertNotIn("GL GPU pipeline ready", out)
        self.assertEqual(crc_of(out), crc_of(self.sw[1]))


class GlSavestateUnderSoftware(unittest.TestCase):
    """Slot 0 saved by keys (F7, then S) in an OpenGL window run. The state's guest cycles name the
    frame it was taken in: its VRAM (section 8) is the VRAM an OpenGL run from power-on holds at
    the next frame (the demo has drawn its frame by the time the save lands), so the read-back of
    what the GPU side drew reached the state. A software run that loads the slot (PSX_LOAD_SLOT)
    then counts its frames from the state's: its VRAM CRC 30 frames on equals a software run's
    from power-on at that frame, although the loaded buffers were drawn by OpenGL."""

    AFTER = 30

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="gl_state_")
        cls.cards = os.path.join(cls.dir, "cards")
        cls.saved = run_to_frame("opengl", cls.dir, frame=240, cards=cls.cards, keys=("F7", "s"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def saved_state(self):
        status, out, err = self.saved
        self.assertEqual(status, 0, err)
        lines = [l for l in out.splitlines() if l.startswith("savestate: SAVED slot 0 ")]
        self.assertEqual(len(lines), 1, out)
        sec = pst_sections(lines[0].split(" -> ", 1)[1])
        (cycles,) = struct.unpack("<Q", sec[6])
        return cycles // NTSC_VBLANK, "%08X" % zlib.crc32(sec[8])

    def test_state_holds_what_opengl_drew(self):
        # The save lands between the VBLANKs of frames H and H + 1, before or after the guest's
        # drawing of that frame: the state's VRAM is the one of either.
        frame, crc = self.saved_state()
        self.assertGreaterEqual(frame, 240)
        got = [crc_of(run_to_frame("opengl", self.dir, frame=f)[1], f) for f in (frame, frame + 1)]
        self.assertIn(crc, got, "frame %d" % frame)

    def test_software_run_goes_on_from_the_opengl_state(self):
        frame, _ = self.saved_state()
        status, out, err = run_to_frame("software", self.dir, {"PSX_LOAD_SLOT": "0"}, frame=self.AFTER,
                                        cards=self.cards)
        self.assertEqual(status, 0, err)
        self.assertIn("psxvarnok: PSX_LOAD_SLOT=0 staged\n", out)
        self.assertRegex(out, r"savestate: LOADED slot 0 -> resuming pc=0x")
        loaded = crc_of(out, self.AFTER)
        reference = run_to_frame("software", self.dir, frame=frame + self.AFTER)[1]
        self.assertEqual(loaded, crc_of(reference, frame + self.AFTER))


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
