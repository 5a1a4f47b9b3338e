"""psxvarnok-game as a person runs it: the demo disc booted headless from the reset vector
through the compiled open BIOS into the demo's compiled game code, stopped by a signal; the
start-up failures with their messages and statuses (disc files that no read finishes among
them: FIFOs, sockets, character devices); PAL timing; files planted in a folder above
the executable.

    startup_systest.py PROGRAM GAME_TOML DISC_CUE PAL_CUE
"""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import zlib

PROGRAM = GAME_TOML = DISC = PAL_DISC = None
STATS_FRAME = 150
NTSC_VBLANK = 564480
PAL_VBLANK = 677376


def run_until_frame(args, cwd, env_extra=None, sig=signal.SIGTERM, frame=STATS_FRAME, program=None, timeout=120):
    """Starts the program, waits for the VRAM line of the stats frame, sends sig, returns
    (status, stdout, stderr)."""
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = str(frame)
    env["PSX_BIOS_HLE"] = "0"  # the BIOS shell itself loads the game from the disc
    env.pop("PSX_FORCE_INTERP", None)
    env.update(env_extra or {})
    p = subprocess.Popen([program or PROGRAM] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    out_lines = []
    for line in p.stdout:
        out_lines.append(line)
        if "[run stats] frame=" in line:
            p.send_signal(sig)
            break
    out, err = p.communicate(timeout=timeout)
    return p.returncode, "".join(out_lines) + out, err


def stats_of(out):
    end = [l for l in out.splitlines() if "[run stats] frames=" in l]
    assert end, "no run statistics in:\n" + out
    return {k: int(v) for k, v in re.findall(r"(\w+)=(\d+)", end[-1])}


def vram_crc(out):
    m = re.search(r"\[run stats\] frame=\d+ vram_crc32=([0-9A-F]{8})", out)
    assert m, out
    return m.group(1)


def run_once(args, cwd, env_extra=None, program=None, timeout=60):
    env = dict(os.environ)
    env.update(env_extra or {})
    return subprocess.run([program or PROGRAM] + args, cwd=cwd, env=env, capture_output=True, text=True,
                          timeout=timeout)


def install_copy(folder):
    """The program and its built-in BIOS copied into folder (the executable's own folder)."""
    os.makedirs(os.path.join(folder, "bios"), exist_ok=True)
    exe = os.path.join(folder, "psxvarnok-game")
    shutil.copy2(PROGRAM, exe)
    shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(folder, "bios"))
    return exe


def write_toml(path, runtime_lines=""):
    """A game TOML for the demo's program with extra [runtime] lines."""
    with open(GAME_TOML) as f:
        text = f.read()
    keys = [l.split("=")[0].strip() for l in runtime_lines.splitlines() if "=" in l]
    text = "".join(l for l in text.splitlines(True) if l.split("=")[0].strip() not in keys)
    if "[runtime]" not in text:
        text += "\n[runtime]\n"
    text = text.replace("[runtime]\n", "[runtime]\n" + runtime_lines + "\n", 1)
    with open(path, "w") as f:
        f.write(text)
    return path


class DemoBoot(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_boot_")
        args = ["--headless", "--game", GAME_TOML, "--disc", DISC, "--memcard-dir", cls.dir]
        cls.compiled = run_until_frame(args, cls.dir, sig=signal.SIGTERM)
        with open(os.path.join(cls.dir, "psx_cps_exit_trace.json")) as f:
            cls.trace_text = f.read()
        with open(os.path.join(cls.dir, "psx_guest_tty.txt"), "rb") as f:
            cls.tty = f.read().decode("latin-1")
        # Cards of its own: the demo saves to the card, and the second run must start as the first.
        interp_args = args[:-1] + [os.path.join(cls.dir, "interp_cards")]
        cls.interp = run_until_frame(interp_args, cls.dir, env_extra={"PSX_FORCE_INTERP": "1"}, sig=signal.SIGINT)
        with open(os.path.join(cls.dir, "psx_guest_tty.txt"), "rb") as f:
            cls.interp_tty = f.read().decode("latin-1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_signals_end_the_run_with_status_zero(self):
        for name, (rc, out, err) in (("SIGTERM", self.compiled), ("SIGINT", self.interp)):
            with self.subTest(name):
                self.assertEqual(rc, 0, err)
                self.assertIn("psxvarnok: headless frontend enabled", out)
                self.assertIn("psxvarnok runtime: execution completed, PC=0x", out)
                self.assertIn("[slice diag] slice_fired=", out)

    def test_exit_trace_is_json_with_its_counts(self):
        trace = json.loads(self.trace_text)
        for key in ("final_pc", "final_ra", "final_sp"):
            self.assertRegex(trace[key], r"^0x[0-9A-F]{8}$")
        self.assertIsInstance(trace["fntrace_seq"], int)
        self.assertLessEqual(len(trace["tail"]), 128)
        self.assertEqual(len(trace["tail"]), min(trace["fntrace_seq"], 128))
        self.assertEqual(len(trace["stack"]), 40)
        base = int(trace["final_sp"], 16) & ~3
        self.assertEqual(int(trace["stack"][0]["addr"], 16), (base - 64) & 0xFFFFFFFF)
        self.assertEqual(int(trace["stack"][39]["addr"], 16), (base + 92) & 0xFFFFFFFF)

    def test_game_code_runs_compiled(self):
        s = stats_of(self.compiled[1])
        self.assertGreater(s["game_rows"], 0)
        self.assertEqual(s["game_started"], 1)
        self.assertGreater(s["game_compiled_calls"], 0)
        self.assertEqual(s["game_text_interp_insns"], 0)
        self.assertGreaterEqual(s["frames"], STATS_FRAME)
        self.assertIn("text image guard armed", self.compiled[1])
        self.assertIn("bios_boot=LLE (real intro)", self.compiled[1])
        # The game TOML asks for no renderer, so OpenGL is the default; headless keeps software.
        self.assertIn("psxvarnok: renderer backend requested: software\n", self.compiled[1])

    def test_forced_interpreter_runs_the_same_game_interpreted(self):
        s = stats_of(self.interp[1])
        self.assertEqual(s["game_compiled_calls"], 0)
        self.assertGreater(s["game_text_interp_insns"], 0)
        self.assertEqual(s["game_started"], 1)

    def test_same_picture_compiled_and_interpreted(self):
        self.assertEqual(vram_crc(self.compiled[1]), vram_crc(self.interp[1]))

    def test_tty_is_the_demos(self):
        # The kernel's own lines, then what the demo prints on its way: booted from the disc,
        # its data file read, the second part loaded after boot and called, frame markers.
        intro = "openbios\r\nshell: booting the disc\r\npsxvarnok demo: booted from disc\r\n"
        for tty in (self.tty, self.interp_tty):
            self.assertTrue(tty.startswith(intro), tty[:300])
            for line in ("demo: data file ", "demo: part2 loaded at 80100000", "demo: running\r\n",
                         "part2: first call at frame 0\r\n", "demo: frame 60\r\n"):
                self.assertIn(line, tty)
        n = min(len(self.tty), len(self.interp_tty))
        self.assertEqual(self.tty[:n], self.interp_tty[:n])

    def test_ntsc_disc_keeps_ntsc_timing(self):
        s = stats_of(self.compiled[1])
        self.assertEqual(s["vblank_cycles"], NTSC_VBLANK)
        self.assertLess(abs(s["cycles"] - s["frames"] * NTSC_VBLANK), 2 * NTSC_VBLANK)


class PalDisc(unittest.TestCase):
    def test_pal_serial_gets_pal_timing(self):
        d = tempfile.mkdtemp(prefix="psxvarnok_pal_")
        try:
            rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--disc", PAL_DISC, "--memcard-dir", d],
                                           d, frame=60)
            self.assertEqual(rc, 0, err)
            self.assertIn("psxvarnok: disc region PAL (serial ", out)
            s = stats_of(out)
            self.assertEqual(s["vblank_cycles"], PAL_VBLANK)
            # Frames counted against guest time: one VBLANK every 677,376 cycles.
            self.assertLess(abs(s["cycles"] - s["frames"] * PAL_VBLANK), 2 * PAL_VBLANK)
        finally:
            shutil.rmtree(d, ignore_errors=True)


class StartupFailures(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_fail_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def test_table(self):
        zeros = self.path("zeros.bin")
        with open(zeros, "wb") as f:
            f.write(bytes(524288))
        # An image file that opens (so it passes as readable, with a warning) but holds no sector.
        empty = self.path("empty.bin")
        open(empty, "wb").close()
        retail = write_toml(self.path("retail.toml"), "openbios = false")
        bare = self.path("bare")
        install_copy(bare)
        os.remove(os.path.join(bare, "bios", "openbios.bin"))
        cases = [
            # name, program, args, status, texts on stderr
            ("built-in BIOS missing", os.path.join(bare, "psxvarnok-game"), ["--game", GAME_TOML, "--disc", DISC], 1,
             ["Bundled BIOS Missing: This build ships its own BIOS (OPENBIOS)", "bios/openbios.bin",
              "psxvarnok: no BIOS selected; exiting."]),
            ("BIOS file missing", None, ["--game", retail, "--bios", self.path("none.bin"), "--disc", DISC], 1,
             ["psxvarnok: headless — cannot prompt for", "--bios <path>", "psxvarnok: no BIOS selected; exiting."]),
            ("BIOS mismatch", None, ["--game", retail, "--bios", zeros, "--disc", DISC], 1,
             ["BIOS Mismatch: That BIOS (524288 bytes, CRC32 %08X) is not an image this build was compiled from."
              % zlib.crc32(bytes(524288)),
              "This build accepts: (this build ships its own BIOS)", "psxvarnok: no BIOS selected; exiting."]),
            ("disc missing", None, ["--game", GAME_TOML, "--disc", self.path("none.cue")], 1,
             ["Disc Image Not Found: ", "Selected path:\n", "psxvarnok: no disc image selected; exiting."]),
            ("disc unmountable", None, ["--game", GAME_TOML, "--disc", empty], 1,
             ["Disc Image Warning: ", "The runtime will try to run it anyway.",
              "Disc Could Not Be Mounted: The disc image was found and verified, but the CD-ROM drive could not "
              "mount it, so the game would boot with an empty drive.\n\nSelected:\n" + empty]),
            ("game TOML missing", None, ["--game", self.path("none.toml")], 1,
             ["psxvarnok: failed to load --game " + self.path("none.toml") + ": "]),
        ]
        for name, program, args, status, texts in cases:
            with self.subTest(name):
                r = run_once(["--headless"] + args, self.dir, program=program)
                self.assertEqual(r.returncode, status, r.stderr)
                for t in texts:
                    self.assertIn(t, r.stderr)

    def test_disc_files_that_no_read_finishes(self):
        def folder(name):
            d = self.path(name)
            os.makedirs(d)
            return d

        def fifo(d, name):
            os.mkfifo(os.path.join(d, name))
            return os.path.join(d, name)

        def cue(d, name, *tracks):
            with open(os.path.join(d, name), "w") as f:
                for i, (file, mode) in enumerate(tracks):
                    f.write('FILE "%s" BINARY\n  TRACK %02d %s\n    INDEX 01 00:00:00\n' % (file, i + 1, mode))
            return os.path.join(d, name)

        def regular(d, name):
            with open(os.path.join(d, name), "wb") as f:
                f.write(bytes(2352 * 32))
            return os.path.join(d, name)

        def image(d, name):
            return "psxvarnok: disc image %s is %%s, not a disc image file; exiting.\n" % os.path.join(d, name)

        def named(d, sheet, name):
            return "psxvarnok: cue sheet %s names %s, which is %%s, not a disc image file; exiting.\n" % (
                os.path.join(d, sheet), os.path.join(d, name))

        a, b, c, d, e = (folder(n) for n in "abcde")
        fifo(c, "track.bin")
        # The chosen data track is mounted through the cue sheet that names it, and its audio track.
        regular(d, "data.bin")
        fifo(d, "audio.bin")
        cue(d, "game.cue", ("data.bin", "MODE2/2352"), ("audio.bin", "AUDIO"))
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(listener.close)
        listener.bind(os.path.join(e, "game.iso"))
        cases = [
            # name, --disc, the one line, what kind of file it names
            ("an image that is a FIFO", fifo(a, "game.bin"), image(a, "game.bin"), "a FIFO"),
            ("a cue sheet that is a FIFO", fifo(b, "game.cue"), image(b, "game.cue"), "a FIFO"),
            ("a cue sheet whose track file is a FIFO", cue(c, "game.cue", ("track.bin", "MODE2/2352")),
             named(c, "game.cue", "track.bin"), "a FIFO"),
            ("a track file whose cue sheet names a FIFO", os.path.join(d, "data.bin"), named(d, "game.cue", "audio.bin"),
             "a FIFO"),
            ("an image that is a socket", os.path.join(e, "game.iso"), image(e, "game.iso"), "a socket"),
            ("a character device", "/dev/zero",
             "psxvarnok: disc image /dev/zero is %s, not a disc image file; exiting.\n", "a character device"),
        ]
        for name, disc, line, kind in cases:
            with self.subTest(name):
                try:
                    r = run_once(["--headless", "--game", GAME_TOML, "--disc", disc], self.dir)
                except subprocess.TimeoutExpired as t:
                    raise AssertionError("start-up did not end:\n%s" % (t.stderr,))
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(line % kind, r.stderr)
                self.assertEqual(r.stderr.count("not a disc image file"), 1, r.stderr)
                self.assertNotIn("Disc Image", r.stderr)

    def test_broken_settings_are_set_aside_and_start_up_goes_on(self):
        exe = install_copy(self.path("inst"))
        settings = self.path("inst", "settings.toml")
        with open(self.path("inst", "settings.toml.bad"), "w") as f:
            f.write("old\n")
        with open(settings, "w") as f:
            f.write("[video\nrenderer = 'software'\n")
        rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--disc", DISC], self.dir, program=exe,
                                       frame=5)
        self.assertEqual(rc, 0, err)
        self.assertIn("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it were "
                      "ignored this run", err)
        self.assertIn("The broken file was preserved as:\n" + settings + ".bad", err)
        self.assertFalse(os.path.exists(settings))
        with open(settings + ".bad") as f:
            self.assertEqual(f.read(), "[video\nrenderer = 'software'\n")

    def test_unreadable_settings_are_set_aside_as_broken_ones(self):
        # A settings.toml that cannot be read applies nothing, so it is set aside and the user is
        # told, as for a syntax error: a folder of that name, and a file this user may not read.
        def folder(path):
            os.makedirs(os.path.join(path, "inside"))

        def no_permission(path):
            with open(path, "w") as f:
                f.write("[video]\nrenderer = 'software'\n")
            os.chmod(path, 0)

        for name, make in (("a folder", folder), ("no read permission", no_permission)):
            with self.subTest(name):
                inst = self.path("unreadable_" + name.replace(" ", "_"))
                exe = install_copy(inst)
                settings = os.path.join(inst, "settings.toml")
                make(settings)
                if os.path.isfile(settings) and os.access(settings, os.R_OK):
                    os.chmod(settings, 0o600)
                    continue  # file permissions do not hold for this user
                rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--disc", DISC], self.dir,
                                               program=exe, frame=5)
                self.assertEqual(rc, 0, err)
                self.assertIn("Settings file ignored: settings.toml has a TOML syntax error, so ALL settings in it "
                              "were ignored this run", err)
                self.assertIn("The broken file was preserved as:\n" + settings + ".bad", err)
                self.assertFalse(os.path.exists(settings))
                self.assertTrue(os.path.lexists(settings + ".bad"))
                if os.path.isfile(settings + ".bad"):
                    os.chmod(settings + ".bad", 0o600)

    def test_overlay_worker_failure(self):
        # A folder so deep that even the default capture store path is refused.
        deep = self.dir
        while len(deep) < 800:
            deep = os.path.join(deep, "d" * 60)
        exe = install_copy(deep)
        toml = write_toml(self.path("overlay.toml"), "overlay_cache = true")
        r = run_once(["--headless", "--game", toml, "--disc", DISC], self.dir, program=exe)
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("psxvarnok: overlay capture path is too long (", r.stderr)
        self.assertIn("psxvarnok: overlay cache init failed: overlay capture path exceeds runtime limit", r.stderr)


class StartupWords(unittest.TestCase):
    """The start-up cases that go on (or stop) without a window, a game or the named BIOS say
    so in one line."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_words_")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_no_game_and_no_disc_runs_the_bios_and_says_how_to_pass_them(self):
        exe = install_copy(os.path.join(self.dir, "inst"))
        rc, out, err = run_until_frame(["--headless", "--memcard-dir", self.dir], self.dir, program=exe, frame=5)
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: no game TOML (game_ita.toml, or --game FILE) and no disc image (--disc FILE): "
                      "starting the BIOS with an empty drive\n", err)
        # A run with both says nothing of the kind.
        rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--disc", DISC, "--memcard-dir", self.dir],
                                       self.dir, frame=5)
        self.assertEqual(rc, 0, err)
        self.assertNotIn("no game TOML", err)

    def test_card_folder_too_long_makes_nothing_outside_it(self):
        # A 600-character card folder: the cards and the savestates are refused whole, each said in
        # one line, and no file or folder appears below the folder's base (a cut name would be a
        # sibling folder of its last part). The run's own files go to its working folder.
        base = os.path.join(self.dir, "long")
        folder = base
        while len(folder) + 101 < 600:
            folder = os.path.join(folder, "d" * 100)
        folder = os.path.join(folder, "e" * (600 - len(folder) - 1))
        self.assertEqual(len(folder), 600)
        os.makedirs(folder)
        work = os.path.join(self.dir, "work")
        os.makedirs(work)

        def listing():
            return sorted(os.path.relpath(os.path.join(r, n), base) for r, ds, fs in os.walk(base) for n in ds + fs)
        before = listing()
        rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--disc", DISC, "--memcard-dir", folder],
                                       work, frame=5)
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: savestates: the savestate folder's path is longer than 511 characters; "
                      "savestates are off\n", err)
        self.assertEqual(err.count("savestates are off"), 1, err)
        self.assertEqual(listing(), before)

    def test_without_a_display_start_up_ends_and_names_headless(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        cases = [
            ("no display", {}, "SDL_Init failed: no display (SDL's only video driver here is \"offscreen\", which "
                               "shows no window); --headless runs without a window\n"),
            ("unknown driver", {"SDL_VIDEODRIVER": "nosuchdriver"}, "; --headless runs without a window\n"),
        ]
        for name, extra, text in cases:
            with self.subTest(name):
                e = dict(env)
                e.update(extra)
                r = subprocess.run([PROGRAM, "--no-launcher", "--game", GAME_TOML, "--disc", DISC, "--memcard-dir",
                                    self.dir], cwd=self.dir, env=e, capture_output=True, text=True, timeout=60)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(text, r.stderr)
                self.assertIn("SDL_Init failed: ", r.stderr)
                self.assertNotIn("headless frontend enabled", r.stdout)

    def test_bios_named_while_the_game_selects_the_built_in_one(self):
        zeros = os.path.join(self.dir, "zeros.bin")
        with open(zeros, "wb") as f:
            f.write(bytes(524288))
        builtin = os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin")
        for name, bios in (("missing file", os.path.join(self.dir, "none.bin")), ("zeros", zeros),
                           ("the built-in image itself", builtin)):
            with self.subTest(name):
                rc, out, err = run_until_frame(["--headless", "--game", GAME_TOML, "--bios", bios, "--disc", DISC,
                                                "--memcard-dir", self.dir], self.dir, frame=5)
                self.assertEqual(rc, 0, err)
                self.assertIn("psxvarnok: BIOS %s (from the command line) not used: the game TOML selects the "
                              "built-in OPENBIOS and this build has no other BIOS image to select; booting " % bios,
                              err)
                self.assertIn("openbios.bin\n", err)
                self.assertIn("bios_boot=LLE (real intro)", out)


class GameOptionsAtExit(unittest.TestCase):
    """The options file is rewritten from guest RAM at exit only once the game's code ran."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_opt_")
        self.toml = write_toml(os.path.join(self.dir, "game.toml"))
        with open(os.path.join(self.dir, "game_options.toml"), "w") as f:
            f.write('[[option]]\nname = "vol"\naddr = "801F0000"\nsize = 1\n')
        self.cards = os.path.join(self.dir, "cards")
        self.store = os.path.join(self.cards, "SLUS-99001.options")
        os.makedirs(self.cards)
        with open(self.store, "w") as f:
            f.write("vol=5\n")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_to(self, frame):
        rc, out, err = run_until_frame(["--headless", "--game", self.toml, "--disc", DISC, "--memcard-dir", self.cards],
                                       self.dir, frame=frame)
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: game options persistence armed (1 field(s)) -> " + self.store, out)
        with open(self.store) as f:
            return stats_of(out), f.read()

    def test_quit_during_the_bios_intro_keeps_the_file(self):
        s, text = self.run_to(1)
        self.assertEqual(s["game_started"], 0)
        self.assertEqual(text, "vol=5\n")

    def test_quit_after_game_start_writes_the_file(self):
        s, text = self.run_to(STATS_FRAME)
        self.assertEqual(s["game_started"], 1)
        self.assertIn("format_version=1\n", text)
        self.assertIn("vol=0\n", text)


class AncestorFolderFiles(unittest.TestCase):
    """A game TOML found above the executable's folder may not name a command or a folder to
    write to; the same file beside the executable may."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="psxvarnok_anc_")
        self.bin = os.path.join(self.root, "install", "bin")
        self.exe = install_copy(self.bin)
        self.marker = os.path.join(self.root, "MARKER")
        self.cards = os.path.join(self.root, "planted_cards")
        self.lines = ("overlay_cache = true\noverlay_autocompile_cmd = \"touch %s\"\nmemcard_dir = \"%s\""
                      % (self.marker, self.cards))

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_from(self, folder):
        toml = write_toml(os.path.join(folder, "game_ita.toml"), self.lines)
        rc, out, err = run_until_frame(["--headless", "--disc", DISC], self.bin, program=self.exe, frame=5)
        os.remove(toml)
        return toml, rc, out, err

    def test_planted_toml_above_runs_nothing_and_is_named(self):
        toml, rc, out, err = self.run_from(self.root)
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: loaded game config " + toml, out)
        for key in ("[runtime] overlay_autocompile_cmd", "[runtime] memcard_dir"):
            self.assertIn("psxvarnok: ignoring %s from %s: a file found above the executable's folder may not name "
                          "a command or a folder to write to" % (key, toml), err)
        self.assertNotIn("overlay autocompile enabled", out)
        self.assertFalse(os.path.exists(self.marker))
        self.assertFalse(os.path.exists(self.cards))

    def test_planted_env_file_above_picks_no_capture_store(self):
        # The project root of a game TOML beside the executable lies above it; its
        # .psxvarnok.env may not move the capture store.
        planted = os.path.join(self.root, "planted_store", "caps.json")
        env_file = os.path.join(self.root, ".psxvarnok.env")
        with open(env_file, "w") as f:
            f.write("PSX_OVERLAY_CAPTURES=%s\n" % planted)
        with open(os.path.join(self.root, ".gitignore"), "w") as f:
            f.write("")
        self.lines = "overlay_cache = true"
        toml, rc, out, err = self.run_from(self.bin)
        self.assertEqual(rc, 0, err)
        self.assertIn("psxvarnok: ignoring PSX_OVERLAY_CAPTURES from %s: a file found above the executable's folder "
                      "may not name a command or a folder to write to" % env_file, err)
        self.assertIn("psxvarnok: additive overlay capture store = %s (+ .d history)"
                      % os.path.join(self.bin, "overlay_captures.json"), out)
        self.assertFalse(os.path.exists(os.path.dirname(planted)))

    def test_same_toml_beside_the_executable_is_trusted(self):
        toml, rc, out, err = self.run_from(self.bin)
        self.assertEqual(rc, 0, err)
        self.assertNotIn("psxvarnok: ignoring", err)
        self.assertIn("psxvarnok: overlay autocompile enabled (", out)


class BuiltCompileCommand(unittest.TestCase):
    """With the overlay toolchain beside the executable and no command of its own, start-up
    builds the compile job's command: the interpreter on the script with the options in their
    fixed order, the game TOML among them (the shard command reads its widescreen tables)."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="psxvarnok_cmd_")
        self.bin = os.path.join(self.root, "bin")
        self.exe = install_copy(self.bin)
        self.tc = os.path.join(self.bin, "overlay_toolchain")
        os.symlink(os.path.join(os.path.dirname(PROGRAM), "overlay_toolchain"), self.tc)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_the_command_carries_every_option_in_order(self):
        toml = write_toml(os.path.join(self.bin, "game_ita.toml"), "overlay_cache = true")
        rc, out, err = run_until_frame(["--headless", "--disc", DISC], self.bin, program=self.exe, frame=5,
                                       env_extra={"PSX_OVERLAY_AUTOCOMPILE_OFF": "", "PSX_OVERLAY_AUTOCOMPILE_CMD": ""})
        self.assertEqual(rc, 0, err)
        prefix = "psxvarnok: overlay autocompile command (no shell): "
        lines = [l[len(prefix):] for l in out.splitlines() if l.startswith(prefix)]
        self.assertEqual(len(lines), 1, out)
        argv = json.loads(lines[0])
        store = re.search(r"additive overlay capture store = (.*) \(\+ \.d history\)", out).group(1)
        self.assertEqual(argv[:12], ["python3", os.path.join(self.tc, "compile_overlays.py"), "--captures", store,
                                     "--game-toml", toml, "--recompiler", os.path.join(self.tc, "psx_recomp"),
                                     "--runtime-include", os.path.join(self.tc, "include"), "--project-root", self.tc])
        self.assertEqual(argv[12], "--out-dir")
        rest = [a for a in argv[14:] if a != "--cps"]
        self.assertIn(rest, (["--compiler", "gcc"], ["--compiler", "tcc", "--tcc", "tcc"]), argv)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC, PAL_DISC = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
