"""docs/modding.md against the program: every file of the worked package is quoted in the guide
as it stands in the tree; the package installed the way the guide says (its manifest under
mods/installed beside a copy of the program, its table in the translations folder beside a copy
of the demo's game TOML) turns the demo's frame line into "demo: FRAME N" and its "demo: running"
line into the full-width translation; the guide's state.toml switches the feature off again.

    mod_guide_systest.py PROGRAM GAME_TOML SOURCE_DIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

PROGRAM = GAME_TOML = SOURCE = None
PACKAGE = "guest/demo/mod_example"
STATS_FRAME = 400
# "Mod loaded" as the translation writes it: full-width Shift-JIS, high byte first; upper-case
# letters are code + 0x821F, lower-case ones code + 0x8220, a space is 0x8140.
MOD_LOADED_SJIS = bytes.fromhex("826c 828f 8284 8140 828c 828f 8281 8284 8285 8284")


def guide_text():
    with open(os.path.join(SOURCE, "docs", "modding.md"), encoding="utf-8") as f:
        return f.read()


def fenced_after(text, marker):
    """The body of the first fenced block after the line that holds marker."""
    at = text.index(marker)
    m = re.compile(r"^```[a-z]*\n(.*?)^```$", re.S | re.M).search(text, at)
    assert m, "no fenced block after " + marker
    return m.group(1)


def package_files():
    root = os.path.join(SOURCE, PACKAGE)
    out = []
    for folder, _, names in os.walk(root):
        for n in names:
            out.append(os.path.relpath(os.path.join(folder, n), SOURCE))
    return sorted(out)


def read(path):
    with open(path, "rb") as f:
        return f.read()


class WorkedPackage(unittest.TestCase):
    def setUp(self):
        # Outside the checkout: the translations folder is looked for above the game TOML.
        self.dir = tempfile.mkdtemp(prefix="mod_guide_")
        self.inst = os.path.join(self.dir, "inst")
        os.makedirs(os.path.join(self.inst, "bios"))
        self.exe = os.path.join(self.inst, "psxvarnok-game")
        shutil.copy2(PROGRAM, self.exe)
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(self.inst, "bios"))
        self.game = os.path.join(self.dir, "game")
        os.makedirs(self.game)
        self.toml = os.path.join(self.game, "psx_demo_game.toml")
        shutil.copy2(GAME_TOML, self.toml)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def install(self):
        """The guide's two copies."""
        target = os.path.join(self.inst, "mods", "installed", "demo-text", "1.0.0")
        os.makedirs(target)
        shutil.copy2(os.path.join(SOURCE, PACKAGE, "manifest.toml"), target)
        os.makedirs(os.path.join(self.game, "translations"))
        shutil.copy2(os.path.join(SOURCE, PACKAGE, "translations", "demo.toml"), os.path.join(self.game, "translations"))

    def run_demo(self, name):
        """Runs the copy headless to the stats frame in a fresh working and card folder, stops it
        with SIGTERM; returns (status, stdout, stderr, TTY bytes)."""
        work = os.path.join(self.dir, name)
        os.makedirs(work)
        env = dict(os.environ)
        env["PSX_RUN_STATS"] = str(STATS_FRAME)
        for k in ("PSX_FORCE_INTERP", "PSX_LANG", "PSX_BIOS_HLE"):
            env.pop(k, None)
        p = subprocess.Popen([self.exe, "--headless", "--game", self.toml, "--memcard-dir", work], cwd=work, env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        lines = []
        for line in p.stdout:
            lines.append(line)
            if b"[run stats] frame=" in line:
                p.send_signal(signal.SIGTERM)
                break
        out, err = p.communicate(timeout=240)
        tty = os.path.join(work, "psx_guest_tty.txt")
        return (p.returncode, (b"".join(lines) + out).decode(errors="replace"), err.decode(errors="replace"),
                read(tty) if os.path.exists(tty) else b"")

    def test_the_guide_quotes_every_file_of_the_package_as_it_stands(self):
        text = guide_text()
        quoted = re.findall(r"^`(" + re.escape(PACKAGE) + r"/[^`]+)`:$", text, re.M)
        self.assertEqual(sorted(quoted), package_files(), "each file of the package is quoted once")
        for rel in quoted:
            with self.subTest(file=rel):
                self.assertEqual(fenced_after(text, "`" + rel + "`:"), read(os.path.join(SOURCE, rel)).decode("utf-8"))

    def test_installed_as_the_guide_says_it_changes_the_demos_text(self):
        with open(GAME_TOML, encoding="utf-8") as f:
            exe = re.search(r'^exe = "(.*)"$', f.read(), re.M).group(1)
        image = read(exe)
        with open(os.path.join(SOURCE, PACKAGE, "manifest.toml"), encoding="utf-8") as f:
            address = int(re.search(r"^address = (0x[0-9A-Fa-f]+)$", f.read(), re.M).group(1), 16)
        # PS-X EXE: a 0x800-byte header, then the text loaded at 0x80010000.
        found = 0x80010000 + image.find(b"demo: frame") - 0x800
        self.assertEqual(address, found, "the demo's frame line moved: give the manifest (and the guide's quote "
                         "of it) address = 0x%08X" % found)

        self.install()
        status, out, err, tty = self.run_demo("modded")
        self.assertEqual(status, 0, err)
        self.assertIn("psxvarnok: applied mod plan ", out)
        self.assertIn("[xlate] loaded 1 entries", err)
        self.assertIn(b"demo: FRAME 60\r\n", tty)
        self.assertNotIn(b"demo: frame", tty)
        self.assertIn(MOD_LOADED_SJIS, tty)
        self.assertNotIn(MOD_LOADED_SJIS + b"\r\n", tty)  # a translated text loses its line feed
        self.assertNotIn(b"demo: running", tty)

    def test_the_guides_state_file_switches_the_feature_off(self):
        self.install()
        with open(os.path.join(self.inst, "mods", "state.toml"), "w", encoding="utf-8") as f:
            f.write(fenced_after(guide_text(), "Written by hand, the file looks like this"))
        status, out, err, tty = self.run_demo("off")
        self.assertEqual(status, 0, err)
        self.assertNotIn("applied mod plan", out)
        self.assertIn(b"demo: frame 60\r\n", tty)
        self.assertNotIn(b"FRAME", tty)
        self.assertIn(MOD_LOADED_SJIS, tty)  # the table is not part of the package


if __name__ == "__main__":
    PROGRAM, GAME_TOML, SOURCE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
