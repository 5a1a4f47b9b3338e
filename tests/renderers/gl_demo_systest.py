"""psxvarnok-game --renderer opengl on the demo disc in a window (run under Xvfb on llvmpipe):
the context and pipeline come up, the demo reaches frame 600 and its VRAM CRC at that frame is
the same in two runs; a driver limited to GL 3.0 makes the program fall back to the software
renderer with the message, and that run's CRC equals the software run's.

    gl_demo_systest.py PROGRAM GAME_TOML DISC_CUE
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

PROGRAM = GAME_TOML = DISC = None
FRAME = 600


def run_to_frame(renderer, cwd, env_extra=None, timeout=240):
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = str(FRAME)
    env["PSX_BIOS_HLE"] = "0"
    env.pop("PSX_FORCE_INTERP", None)
    env.update(env_extra or {})
    # Each run starts from empty cards: the demo shows how many saves its card holds.
    run_dir = tempfile.mkdtemp(dir=cwd)
    args = [PROGRAM, "--no-launcher", "--renderer", renderer, "--game", GAME_TOML, "--disc", DISC,
            "--memcard-dir", run_dir]
    p = subprocess.Popen(args, cwd=run_dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    lines = []
    for line in p.stdout:
        lines.append(line)
        if "[run stats] frame=" in line:
            p.send_signal(signal.SIGTERM)
            break
    out, err = p.communicate(timeout=timeout)
    return p.returncode, "".join(lines) + out, err


def crc_of(out):
    m = re.search(r"\[run stats\] frame=%d vram_crc32=([0-9A-F]{8})" % FRAME, out)
    assert m, out
    return m.group(1)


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

    def test_opengl_crc_is_repeatable(self):
        again = run_to_frame("opengl", self.dir)
        self.assertEqual(crc_of(again[1]), crc_of(self.gl[1]))

    def test_refused_context_falls_back_to_software(self):
        status, out, err = run_to_frame("opengl", self.dir, {"MESA_GL_VERSION_OVERRIDE": "3.0"})
        self.assertEqual(status, 0, err)
        self.assertTrue("psxvarnok: GL context creation failed (" in out or
                        "psxvarnok: GL pipeline init failed \u2014 falling back to software renderer\n" in out, out)
        self.assertNotIn("GL GPU pipeline ready", out)
        self.assertEqual(crc_of(out), crc_of(self.sw[1]))


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
