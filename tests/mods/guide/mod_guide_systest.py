"""docs/modding.md against the program, followed the way a modder follows it: the guide's own
command lines run as written (by bash) in a copy of the checkout's layout (the program in
build/host/, the demo's game TOML and disc in build/guest/demo/, the package in
guest/demo/mod_example/, a CMakeLists.txt at the top), so an edit to the guide that breaks its road
fails here.

- Every file of the worked package is quoted in the guide as it stands in the tree.
- The manifest example keeps the package's own keys (conflicts) above its first table.
- The guide's install and run lines turn the demo's frame line into "demo: FRAME N" and its
  "demo: running" line into the full-width translation; removing the copied files undoes it.
- The guide's state.toml, written where the guide says, switches the feature off again.
- The guide's disc hash line and sector line give a disc overlay (built from the guide's overlay
  example) that the program accepts and that lands on the demo's frame line; the .cue's own hash
  is refused.

    mod_guide_systest.py PROGRAM GAME_TOML SOURCE_DIR
"""
import hashlib
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import tomllib
import unittest

PROGRAM = GAME_TOML = SOURCE = None
PACKAGE = "guest/demo/mod_example"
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


def commands_after(text, marker):
    """The command lines of the first indented (4-space) block after the text marker, with
    backslash continuations joined."""
    lines = text[text.index(marker):].split("\n")
    i = 0
    while i < len(lines) and not lines[i].startswith("    "):
        i += 1
    block = []
    while i < len(lines) and lines[i].startswith("    "):
        block.append(lines[i][4:])
        i += 1
    assert block, "no command block after " + marker
    commands, cur = [], ""
    for line in block:
        if line.endswith("\\"):
            cur += line[:-1]
        else:
            commands.append(cur + line)
            cur = ""
    return commands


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


def game_toml_value(key):
    with open(GAME_TOML, "rb") as f:
        return tomllib.load(f)["game"][key]


def environment():
    env = dict(os.environ)
    for k in ("PSX_RUN_STATS", "PSX_FORCE_INTERP", "PSX_LANG", "PSX_BIOS_HLE", "PSX_HEADLESS"):
        env.pop(k, None)
    return env


class Checkout(unittest.TestCase):
    """A copy of the checkout's layout that the guide's lines run in."""

    def setUp(self):
        # Outside the real checkout: the translations folder is looked for above the game TOML.
        self.dir = tempfile.mkdtemp(prefix="mod_guide_")
        self.top = os.path.join(self.dir, "checkout")
        self.host = os.path.join(self.top, "build", "host")
        os.makedirs(os.path.join(self.host, "bios"))
        shutil.copy2(PROGRAM, os.path.join(self.host, "psxvarnok-game"))
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(self.host, "bios"))
        demo = os.path.join(self.top, "build", "guest", "demo")
        os.makedirs(demo)
        shutil.copy2(GAME_TOML, os.path.join(demo, "psx_demo_game.toml"))
        cue = game_toml_value("discs")[0]
        self.disc_dir = os.path.join(demo, os.path.basename(os.path.dirname(cue)))
        os.makedirs(self.disc_dir)
        for n in os.listdir(os.path.dirname(cue)):
            if n.endswith((".cue", ".bin")):
                shutil.copy2(os.path.join(os.path.dirname(cue), n), self.disc_dir)
        self.cue = os.path.join(self.disc_dir, os.path.basename(cue))
        shutil.copytree(os.path.join(SOURCE, PACKAGE), os.path.join(self.top, PACKAGE))
        # The marker that makes this folder the game's project root (as the checkout's own is).
        open(os.path.join(self.top, "CMakeLists.txt"), "w").close()
        self.text = guide_text()
        self.road = commands_after(self.text, "Install and run it")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def shell(self, command):
        """One of the guide's lines, as written, at the top of the copy; returns its stdout."""
        r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", command], cwd=self.top, env=environment(),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(r.returncode, 0, "the guide's line failed: %s\n%s" % (command, r.stderr.decode(errors="replace")))
        return r.stdout.decode(errors="replace")

    def install(self):
        """The guide's install lines: every line before the one that runs the program."""
        steps = [c for c in self.road if "psxvarnok-game" not in c]
        self.assertGreater(len(steps), 0)
        for c in steps:
            self.shell(c)
        return steps

    def run_demo(self):
        """The guide's run line, stopped as the guide says (Ctrl+C: SIGINT to its process group)
        once it printed its statistics; returns (status, stdout, stderr, TTY bytes)."""
        run = [c for c in self.road if "psxvarnok-game" in c]
        self.assertEqual(len(run), 1, self.road)
        tty = os.path.join(self.top, "psx_guest_tty.txt")
        if os.path.exists(tty):
            os.remove(tty)
        p = subprocess.Popen(["bash", "-c", run[0]], cwd=self.top, env=environment(), start_new_session=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        err = []
        reader = threading.Thread(target=lambda: err.append(p.stderr.read()))
        reader.start()
        # A run that never reaches its statistics is ended here rather than by the suite's timeout.
        watchdog = threading.Timer(200, lambda: p.poll() is None and os.killpg(p.pid, signal.SIGKILL))
        watchdog.start()
        lines = []
        try:
            for line in p.stdout:
                lines.append(line)
                if b"[run stats] frame=" in line:
                    os.killpg(p.pid, signal.SIGINT)
                    break
            lines.append(p.stdout.read())
            p.wait(timeout=200)
        finally:
            watchdog.cancel()
            reader.join()
            p.stdout.close()
            p.stderr.close()
        return (p.returncode, b"".join(lines).decode(errors="replace"), b"".join(err).decode(errors="replace"),
                read(tty) if os.path.exists(tty) else b"")


class WorkedPackage(Checkout):
    def test_the_guide_quotes_every_file_of_the_package_as_it_stands(self):
        quoted = re.findall(r"^`(" + re.escape(PACKAGE) + r"/[^`]+)`:$", self.text, re.M)
        self.assertEqual(sorted(quoted), package_files(), "each file of the package is quoted once")
        for rel in quoted:
            with self.subTest(file=rel):
                self.assertEqual(fenced_after(self.text, "`" + rel + "`:"), read(os.path.join(SOURCE, rel)).decode("utf-8"))

    def test_the_manifest_example_keeps_the_package_keys_above_its_tables(self):
        example = tomllib.loads(fenced_after(self.text, "## The manifest"))
        self.assertEqual(example.get("conflicts"), ["bad-mod"], "conflicts must be a key of the package itself")
        for dep in example.get("dependency", []):
            self.assertNotIn("conflicts", dep)

    def test_installed_as_the_guide_says_it_changes_the_demos_text(self):
        image = read(game_toml_value("exe"))
        with open(os.path.join(SOURCE, PACKAGE, "manifest.toml"), encoding="utf-8") as f:
            address = int(re.search(r"^address = (0x[0-9A-Fa-f]+)$", f.read(), re.M).group(1), 16)
        # PS-X EXE: a 0x800-byte header, then the text loaded at 0x80010000.
        found = 0x80010000 + image.find(b"demo: frame") - 0x800
        self.assertEqual(address, found, "the demo's frame line moved: give the manifest (and the guide's quote "
                         "of it) address = 0x%08X" % found)

        steps = self.install()
        status, out, err, tty = self.run_demo()
        self.assertEqual(status, 0, err)
        self.assertIn("psxvarnok: applied mod plan ", out, err)
        self.assertIn("[xlate] loaded 1 entries", err)
        self.assertIn(b"demo: FRAME 60\r\n", tty)
        self.assertNotIn(b"demo: frame", tty)
        self.assertIn(MOD_LOADED_SJIS, tty)
        self.assertNotIn(MOD_LOADED_SJIS + b"\r\n", tty)  # a translated text loses its line feed
        self.assertNotIn(b"demo: running", tty)

        # "Remove the two copied files to play the demo as it was": the copies' targets.
        copies = [shlex.split(c) for c in steps if c.startswith("cp ")]
        self.assertEqual(len(copies), 2, steps)
        for words in copies:
            src, dst = words[-2], os.path.join(self.top, words[-1])
            os.remove(os.path.join(dst, os.path.basename(src)) if os.path.isdir(dst) else dst)
        status, out, err, tty = self.run_demo()
        self.assertEqual(status, 0, err)
        self.assertNotIn("applied mod plan", out)
        self.assertIn(b"demo: frame 60\r\n", tty)
        self.assertIn(b"demo: running", tty)

    def test_the_guides_state_file_switches_the_feature_off(self):
        self.install()
        where = re.search(r"Written by hand, `([^`]+)` looks like this", self.text)
        self.assertTrue(where, "the guide names the state file it shows")
        with open(os.path.join(self.top, where.group(1)), "w", encoding="utf-8") as f:
            f.write(fenced_after(self.text, "Written by hand, "))
        status, out, err, tty = self.run_demo()
        self.assertEqual(status, 0, err)
        self.assertNotIn("applied mod plan", out)
        self.assertIn(b"demo: frame 60\r\n", tty)
        self.assertNotIn(b"FRAME", tty)
        self.assertIn(MOD_LOADED_SJIS, tty)  # the table is not part of the package


class DiscOverlay(Checkout):
    def overlay_package(self, disc_sha256, offset, payload):
        """The guide's overlay example with its placeholders filled, in a package of its own."""
        example = fenced_after(self.text, "### Write a file over the disc")
        example = re.sub(r'^disc_sha256 = ".*"', 'disc_sha256 = "%s"' % disc_sha256, example, count=1, flags=re.M)
        example = re.sub(r"^offset = \S+", "offset = 0x%X" % offset, example, count=1, flags=re.M)
        example = re.sub(r'^sha256 = ".*"', 'sha256 = "%s"' % hashlib.sha256(payload).hexdigest(), example, count=1,
                         flags=re.M)
        name = re.search(r'^file = "([^"]+)"', example, re.M).group(1)
        folder = os.path.join(self.host, "mods", "installed", "guide-overlay", "1.0.0")
        os.makedirs(os.path.dirname(os.path.join(folder, name)))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(payload)
        with open(os.path.join(folder, "manifest.toml"), "w", encoding="utf-8") as f:
            f.write('format_version = 5\nid = "guide-overlay"\nversion = "1.0.0"\nname = "Guide overlay"\n'
                    'author = "test"\n\n' + example +
                    '\n[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\n')

    def test_the_guides_hash_and_sector_lines_place_a_disc_overlay(self):
        hash_line = commands_after(self.text, "For the demo disc the first word")
        self.assertEqual(len(hash_line), 1, hash_line)
        disc_sha256 = self.shell(hash_line[0]).split()[0]
        self.assertRegex(disc_sha256, r"^[0-9a-f]{64}$")

        listing = "".join(self.shell(c) for c in commands_after(self.text, "To find the sector a file starts at"))
        quoted = re.search(r"is listed as\s+`(\[\s*(\d+) [0-9A-F]{2}\]\s+(\S+))`", self.text)
        self.assertTrue(quoted, "the guide quotes the demo's executable's line")
        line, sector, name = quoted.group(1), int(quoted.group(2)), quoted.group(3)
        self.assertTrue(any(l.rstrip().endswith(line) for l in listing.splitlines()),
                        "the guide's line %r is not in the listing:\n%s" % (line, listing))
        self.assertIn("`disc_user` offset `%d * 2048 + o`" % sector, self.text)
        # The sector's user data (byte 24 of a Mode 2 sector) is the executable's first 2048 bytes.
        exe = read(game_toml_value("exe"))
        serial = game_toml_value("disc_serials")[0]  # "SLUS-99001": the boot file SLUS_990.01
        self.assertEqual(name, "%s_%s.%s;1" % (serial[:4], serial[5:8], serial[8:]))
        raw = read(os.path.join(self.disc_dir, os.path.basename(self.cue)[:-4] + ".bin"))
        self.assertEqual(raw[sector * 2352 + 24:sector * 2352 + 24 + 2048], exe[:2048])

        # The frame line's "frame" in the executable's file, overwritten on the disc as it is read.
        at = exe.find(b"demo: frame") + len(b"demo: ")
        self.overlay_package(disc_sha256, sector * 2048 + at, b"FRAME")
        status, out, err, tty = self.run_demo()
        self.assertEqual(status, 0, err)
        self.assertIn(b"demo: FRAME 60\r\n", tty, err)
        self.assertNotIn(b"demo: frame", tty)

        # What the guide once said to hash, the .cue itself, is another disc to the program.
        shutil.rmtree(os.path.join(self.host, "mods"))
        self.overlay_package(hashlib.sha256(read(self.cue)).hexdigest(), sector * 2048 + at, b"FRAME")
        status, out, err, tty = self.run_demo()
        self.assertEqual(status, 1, out)
        self.assertIn("package does not target this game/image: guide-overlay", err)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, SOURCE = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
