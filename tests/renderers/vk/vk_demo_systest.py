"""psxvarnok-game --renderer vulkan on the demo disc in a window (lavapipe under Xvfb, validation
layer on): the device and pipelines come up, the demo reaches frame 600 and its VRAM CRC at that
frame equals the software run's, Gouraud sky and rotating textured cube included (the fragment
stage walks triangles as the software rasterizer does); with the loader pointed at no driver the
program falls back to the software renderer with the message and runs the demo to the software
run's CRC.

    vk_demo_systest.py PROGRAM GAME_TOML DISC_CUE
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


def run_to_frame(renderer, cwd, env_extra=None, timeout=300):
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


def crc_of(run):
    status, out, err = run
    m = re.search(r"\[run stats\] frame=%d vram_crc32=([0-9A-F]{8})" % FRAME, out)
    assert m, "exit status %s\nstdout:\n%s\nstderr:\n%s" % (status, out, err)
    return m.group(1)


class VkDemo(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vk_demo_")
        cls.sw = run_to_frame("software", cls.dir)
        cls.vk = run_to_frame("vulkan", cls.dir)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_vulkan_runs_the_demo(self):
        status, out, err = self.vk
        self.assertEqual(status, 0, err)
        self.assertIn("psxvarnok: renderer = vulkan (vulkan)\n", out)
        self.assertRegex(out, r"psxvarnok: vulkan: device = \S")
        self.assertIn("psxvarnok: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready\n", out)
        self.assertNotRegex(out + err, r"Validation Error|Validation Warning|VUID-")
        stats = dict(re.findall(r"(\w+)=(\d+)", [l for l in out.splitlines() if "[run stats] frames=" in l][-1]))
        self.assertEqual(stats["game_started"], "1")
        self.assertGreater(int(stats["game_compiled_calls"]), 0)

    def test_vulkan_crc_equals_software(self):
        self.assertEqual(crc_of(self.vk), crc_of(self.sw))

    def test_no_driver_falls_back_to_software(self):
        run = run_to_frame("vulkan", self.dir, {"VK_ICD_FILENAMES": "/nonexistent/no_driver.json",
                                                "VK_DRIVER_FILES": "/nonexistent/no_driver.json"})
        status, out, err = run
        self.assertEqual(status, 0, err)
        self.assertRegex(out, r"psxvarnok: vulkan: [^\n]+\n")
        self.assertNotIn("pipelines ready", out)
        self.assertEqual(crc_of(run), crc_of(self.sw))


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
