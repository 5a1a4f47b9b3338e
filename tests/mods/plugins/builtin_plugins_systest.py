"""Every plugin built into psxvarnok-game, switched on the way a user switches it on: a package in
mods/installed/ beside a copy of the program, its feature on by default or chosen in
mods/state.toml, and the demo booted headless through the compiled open BIOS. Each case is seen
in the run: the message the program gives for the value, the line device set-up prints from the
value it applied, or the frame the value changes. A value a mod sets must reach the running game
and survive the configured one (the game TOML, settings.toml).

    builtin_plugins_systest.py PROGRAM GAME_TOML DISC_CUE
"""
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import tomllib
import unittest

PROGRAM = GAME_TOML = DISC = None
STATS_FRAME = 150


def game_id():
    with open(GAME_TOML, "rb") as f:
        return tomllib.load(f)["game"]["id"]


def manifest(package, feature, plugin, extra=""):
    """A package with one feature, on by default, that asks for one plugin."""
    return (
        'format_version = 5\nid = "%s"\nversion = "1.0.0"\nname = "%s"\nauthor = "tests"\n'
        'description = "Switches on %s."\n\n[[target]]\ngame_id = "%s"\n\n'
        '[[feature]]\nid = "%s"\nname = "%s"\ndescription = "The plugin."\ndefault_enabled = true\n\n'
        '[[plugin]]\nfeature = "%s"\nid = "%s"\n%s'
        % (package, package, plugin, game_id(), feature, feature, feature, plugin, extra))


def integer(feature, option, value, top=4096):
    return ('\n[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "integer"\nmin = 1\nmax = %d\n'
            'default = %d\n' % (feature, option, option, top, value))


def boolean(feature, option, value):
    return ('\n[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "boolean"\ndefault = "%s"\n'
            % (feature, option, option, "true" if value else "false"))


def choice(feature, option, value):
    return ('\n[[option]]\nfeature = "%s"\nid = "%s"\nlabel = "%s"\ntype = "choice"\ndefault = "%s"\n'
            'choice = [{ value = "%s", label = "%s" }]\n' % (feature, option, option, value, value, value))


FAST = ("psx.enhancement.fast-loading", "fast-loading", "psx.fast-loading")
CD = ("psx.enhancement.cd-speed", "cd-speed", "psx.cd-speed")
PGXP = ("psx.enhancement.pgxp", "pgxp", "psx.pgxp")
BEZEL = ("demo.bezel", "frame", "psx.bezel")
GEOMETRY = "psxvarnok: geometry correction on, perspective texturing on (needs [video] supersampling >= 2 to be visible)\n"


class Install:
    """The program and its built-in BIOS in a folder of their own, with a mods/ folder."""

    def __init__(self, root):
        self.dir = root
        os.makedirs(os.path.join(root, "bios"), exist_ok=True)
        self.exe = os.path.join(root, "psxvarnok-game")
        try:
            os.link(PROGRAM, self.exe)  # the program finds its folder from its own path
        except OSError:
            shutil.copy2(PROGRAM, self.exe)
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(root, "bios"))

    def add(self, ids, extra=""):
        package, feature, plugin = ids
        folder = os.path.join(self.dir, "mods", "installed", package, "1.0.0")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "manifest.toml"), "w") as f:
            f.write(manifest(package, feature, plugin, extra))
        return folder

    def state(self, text):
        with open(os.path.join(self.dir, "mods", "state.toml"), "w") as f:
            f.write("format_version = 2\n\n" + text)

    def game_toml(self, runtime_lines):
        """The demo's game TOML with extra [runtime] lines (its paths are absolute)."""
        with open(GAME_TOML) as f:
            text = f.read()
        text = text.replace("[runtime]\n", "[runtime]\n" + runtime_lines, 1)
        path = os.path.join(self.dir, "game.toml")
        with open(path, "w") as f:
            f.write(text)
        return path

    def run(self, toml=None, env_extra=None):
        """Boots the demo to the stats frame; returns (stdout, stderr, the frame's VRAM CRC)."""
        env = dict(os.environ)
        for k in ("PSX_FORCE_INTERP", "PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                  "PSX_NO_LAUNCHER"):
            env.pop(k, None)
        env["PSX_RUN_STATS"] = str(STATS_FRAME)
        env["PSX_BIOS_HLE"] = "0"
        env.update(env_extra or {})
        args = [self.exe, "--headless", "--game", toml or GAME_TOML, "--disc", DISC,
                "--memcard-dir", os.path.join(self.dir, "cards")]
        p = subprocess.Popen(args, cwd=self.dir, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        lines = []
        for line in p.stdout:
            lines.append(line)
            if "[run stats] frame=" in line:
                p.send_signal(signal.SIGTERM)
                break
        out, err = p.communicate(timeout=120)
        out = "".join(lines) + out
        m = re.search(r"\[run stats\] frame=\d+ vram_crc32=([0-9A-F]{8})", out)
        assert m, "the demo did not reach frame %d:\n%s\n%s" % (STATS_FRAME, out, err)
        return out, err, m.group(1)


class BuiltinPlugins(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="builtin_plugins_")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def install(self, name):
        return Install(os.path.join(self.root, name))

    def test_each_plugin_reaches_the_run(self):
        bezel_image = os.path.join(self.root, "bezel.png")
        with open(bezel_image, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
        artwork = '\n[[resource]]\nfeature = "frame"\nid = "artwork"\nlabel = "Bezel image"\nfile_patterns = "*.png"\nformat = "file"\nrequired = false\n'
        # name, packages (ids, extra manifest text), state.toml text, lines on standard output,
        # lines on standard error, texts that must not be on standard output
        cases = [
            ("fast loading, multiplier 8", [(FAST, integer("fast-loading", "multiplier", 8))], "",
             ["psxvarnok: mod selected 8x load acceleration (0 release frames)\n"], [], []),
            ("fast loading, no multiplier option: 4", [(FAST, "")], "",
             ["psxvarnok: mod selected 4x load acceleration (0 release frames)\n"], [], []),
            ("fast loading, multiplier 8x is no number: 4", [(FAST, choice("fast-loading", "multiplier", "8x"))], "",
             ["psxvarnok: mod selected 4x load acceleration (0 release frames)\n"], [], []),
            ("fast loading, uncapped", [(FAST, boolean("fast-loading", "uncapped", True) +
                                         integer("fast-loading", "multiplier", 8))], "",
             ["psxvarnok: mod selected uncapped load acceleration (0 release frames)\n"], [], []),
            ("fast loading, multiplier past the setter's range", [(FAST, integer("fast-loading", "multiplier", 2000))],
             "", [], ["psxvarnok: mod rejected load acceleration (multiplier 2000, release frames 0)\n"],
             ["load acceleration ("]),
            ("CD speed, multiplier 2", [(CD, integer("cd-speed", "multiplier", 2))], "",
             ["psxvarnok: disc speed divisor=2 (applied post-BIOS, instant budget 32/frame)\n"], [], []),
            ("CD speed, instant with budget 7", [(CD, boolean("cd-speed", "instant", True) +
                                                  integer("cd-speed", "instant_budget", 7))], "",
             ["psxvarnok: disc speed divisor=0 (applied post-BIOS, instant budget 7/frame)\n"], [], []),
            ("CD speed, instant without a budget: 32", [(CD, boolean("cd-speed", "instant", True))], "",
             ["psxvarnok: disc speed divisor=0 (applied post-BIOS, instant budget 32/frame)\n"], [], []),
            ("CD speed, instant budget past the setter's range", [(CD, boolean("cd-speed", "instant", True) +
                                                                   integer("cd-speed", "instant_budget", 300))], "",
             [], ["psxvarnok: mod rejected disc speed (divisor 0, instant budget 300)\n"], ["disc speed divisor="]),
            ("precise geometry", [(PGXP, boolean("pgxp", "cpu_mode", True))], "", [GEOMETRY], [], []),
            ("precise geometry without CPU mode", [(PGXP, boolean("pgxp", "cpu_mode", False))], "", [GEOMETRY], [], []),
            ("bezel without a chosen image", [(BEZEL, artwork)], "",
             ["psxvarnok: bezel artwork enabled with no image selected\n"], [], ["mod selected bezel artwork"]),
            ("bezel with its image", [(BEZEL, artwork)],
             '[[feature]]\npackage_id = "demo.bezel"\nid = "frame"\nenabled = true\n\n[feature.resources]\n'
             'artwork = "%s"\n' % bezel_image,
             ["psxvarnok: mod selected bezel artwork %s\n" % bezel_image], [], ["no image selected"]),
            # The game's own mods set the other values a mod can set; their plugins are compiled
            # into the same program.
            ("fixed 16:9", [(("demo.wide", "wide", "wexla2.widescreen.16-9"), "")], "",
             ["psxvarnok: mod selected fixed display aspect 16:9\n",
              "psxvarnok: widescreen 16:9 (native-wide, present 1:1; engages at game entry)\n"], [], []),
            ("adaptive up to 21:9", [(("demo.wide", "wide", "wexla2.widescreen.adaptive"), "")], "",
             ["psxvarnok: mod selected adaptive display aspect (initial 16:9, range 4:3 through 21:9)\n",
              "psxvarnok: widescreen 16:9 (native-wide, present 1:1; engages at game entry)\n"], [], []),
            ("movie skipping", [(("demo.fmv", "skip", "wexla2.fmv.skip"), "")], "",
             ["psxvarnok: mod enabled automatic FMV skipping\n"], [], []),
            ("frame interpolation at 60", [(("demo.rate", "rate", "wexla2.framerate.60"), "")], "",
             ["psxvarnok: frame-interpolation blend = motion-adaptive clarity\n",
              "psxvarnok: mod selected presentation-only temporal blending at 60 presents/s; guest timing remains "
              "stock (no motion vectors)\n"], [], []),
        ]
        def boot(i):
            _, packages, state = cases[i][:3]
            inst = self.install("case%d" % i)
            for ids, extra in packages:
                inst.add(ids, extra)
            if state:
                inst.state(state)
            return inst.run()

        # The runs are independent programs in folders of their own: four at a time.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            runs = list(pool.map(boot, range(len(cases))))
        for (name, packages, state, out_lines, err_lines, absent), (out, err, _) in zip(cases, runs):
            with self.subTest(name):
                self.assertNotIn("cannot launch with selected mods", err)
                for line in out_lines:
                    if isinstance(line, str):
                        self.assertIn(line, out, err)
                    else:
                        self.assertRegex(out, line)
                for line in err_lines:
                    self.assertIn(line, err)
                for text in absent:
                    self.assertNotIn(text, out)

    def test_mod_values_win_over_the_configured_ones(self):
        # The game TOML turns precise geometry off and says 1x; settings.toml says geometry
        # correction off too. The mods' choices hold; the environment switch still overrides
        # (it is the per-run diagnostic switch).
        inst = self.install("over")
        inst.add(PGXP, boolean("pgxp", "cpu_mode", True))
        inst.add(CD, integer("cd-speed", "multiplier", 4))
        with open(os.path.join(inst.dir, "settings.toml"), "w") as f:
            f.write("[video]\ngeometry_correction = false\nperspective_texturing = false\n")
        toml = inst.game_toml('disc_speed = "1x"\n')
        out, err, _ = inst.run(toml)
        self.assertIn(GEOMETRY, out, err)
        self.assertRegex(out, r"psxvarnok: disc speed divisor=4 \(applied post-BIOS")
        out, err, _ = inst.run(toml, {"PSX_GEOMETRY_CORRECTION": "0", "PSX_PERSPECTIVE_TEXTURING": "0"})
        self.assertNotIn("psxvarnok: geometry correction ", out)
        with open(os.path.join(inst.dir, "settings.toml")) as f:
            self.assertNotIn("true", f.read())  # nothing wrote the mod's values back

    def test_instant_budget_of_a_mod_wins_over_the_game_toml(self):
        # The game TOML's instant reading with its own budget; a mod's budget (down to 1) replaces it.
        toml_only = self.install("budget_toml")
        toml = toml_only.game_toml('disc_speed = "instant"\ninstant_max_per_frame = 9\n')
        out, err, _ = toml_only.run(toml)
        self.assertIn("psxvarnok: disc speed divisor=0 (applied post-BIOS, instant budget 9/frame)\n", out, err)
        both = self.install("budget_mod")
        both.add(CD, boolean("cd-speed", "instant", True) + integer("cd-speed", "instant_budget", 1))
        out, err, _ = both.run(both.game_toml('disc_speed = "instant"\ninstant_max_per_frame = 9\n'))
        self.assertIn("psxvarnok: disc speed divisor=0 (applied post-BIOS, instant budget 1/frame)\n", out, err)

    def test_disc_speed_changes_the_frame_as_the_game_toml_speed_does(self):
        # The same divisor from a mod and from the game TOML gives the same frame, which the stock
        # speed does not: the speed reached the drive.
        stock = self.install("stock")
        _, _, stock_crc = stock.run()
        toml_speed = self.install("toml")
        _, _, toml_crc = toml_speed.run(toml_speed.game_toml('disc_speed = "4x"\n'))
        mod_speed = self.install("mod")
        mod_speed.add(CD, integer("cd-speed", "multiplier", 4))
        out, err, mod_crc = mod_speed.run()
        self.assertNotEqual(stock_crc, toml_crc, "the demo's frame %d does not depend on the disc speed" % STATS_FRAME)
        self.assertEqual(mod_crc, toml_crc, out + err)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = sys.argv[1:4]
    del sys.argv[1:4]
    unittest.main()
