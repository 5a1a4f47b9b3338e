"""The disc on the launcher's screen is the disc that runs and the one saved: psxvarnok-game opens its
launcher (Xvfb, OpenGL on llvmpipe) on the demo game, whose TOML names the NTSC demo disc; the PAL
demo disc (another serial) is given with --disc or picked in the launcher through a stand-in zenity
on PATH that answers its path; PLAY is clicked with the mouse (xdotool). The launcher reports the game
file it shows and its check on stderr (the automation script's "game" command); the run prints the
serial of the disc it booted; settings.toml keeps the disc for the next run.

    launcher_disc_systest.py PROGRAM ASSETS GAME_TOML NTSC_CUE PAL_CUE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import tomllib
import unittest

from launcher_window_drive import REPORT_AND_WAIT, Lines, click, click_play, find_window, program_folder, window_size

PROGRAM = ASSETS = GAME_TOML = NTSC = PAL = None
TITLE = "psxvarnok launcher disc test"
NTSC_SERIAL, PAL_SERIAL = "SLUS-99001", "SLES-99001"


def stand_in_zenity(folder, answer, log):
    """A zenity that logs its call and answers the path."""
    z = os.path.join(folder, "zenity")
    with open(z, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\nprintf '%%s\\n' '%s'\nexit 0\n" % (log, answer))
    os.chmod(z, 0o755)


def launch(disc=None, pick=None, headless=False):
    """One run: the launcher with --disc disc (or none), a pick of the disc pick in it (or none), PLAY;
    returns the game line the launcher reported, the serial line of the run, settings.toml, the
    program's standard error and the stand-in's log."""
    tmp = tempfile.mkdtemp(prefix="launcher_disc_")
    try:
        exe, cards = program_folder(tmp, PROGRAM, ASSETS)
        env = dict(os.environ, HOME=tmp, GALLIUM_DRIVER="llvmpipe", SDL_AUDIODRIVER="dummy", LQT_SCRIPT=REPORT_AND_WAIT)
        env.pop("PSX_FORCE_INTERP", None)
        log = os.path.join(tmp, "zenity.log")
        if pick:
            # The only dialog program there is the stand-in: nothing real can start.
            stand_ins = os.path.join(tmp, "stand-ins")
            os.makedirs(stand_ins)
            stand_in_zenity(stand_ins, pick, log)
            env["PATH"] = stand_ins
            env.pop("PSX_TEST_NO_DIALOGS", None)
        else:
            env["PSX_TEST_NO_DIALOGS"] = "1"
        args = [exe, "--window-title", TITLE, "--game", GAME_TOML, "--memcard-dir", cards]
        args += ["--headless"] if headless else ["--launcher"]
        if disc:
            args += ["--disc", disc]
        p = subprocess.Popen(args, cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = Lines(p.stdout), Lines(p.stderr)
        shown = None
        try:
            if not headless:
                wid = find_window(" - Launcher$")[0]
                shown = err.wait_for("[dbg] game: ")
                if pick:
                    # "Browse For Disc": across the game panel (24 in, 400 wide) under the disc's
                    # file line, 249 above the bottom edge of the window.
                    click(wid, 224, window_size(wid)[1] - 249)
                    # The stand-in has answered once its log is there; the launcher takes the
                    # answer before it reads the next click.
                    deadline = time.monotonic() + 60
                    while not os.path.exists(log) and time.monotonic() < deadline:
                        time.sleep(0.1)
                click_play(wid)
            ran = out.wait_for("psxvarnok: disc region ")
        finally:
            p.send_signal(signal.SIGTERM)
            p.wait(timeout=60)
            out.thread.join(10)
            err.thread.join(10)
        settings = {}
        path = os.path.join(tmp, "settings.toml")
        if os.path.exists(path):
            with open(path, "rb") as f:
                settings = tomllib.load(f)
        picked = open(log).read() if os.path.exists(log) else ""
        return shown, ran, settings, err.text(), picked
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def saved_disc(settings):
    return settings.get("disc", {}).get("path")


class LauncherDisc(unittest.TestCase):
    def test_disc_from_the_command_line_is_shown_verified_run_and_saved(self):
        shown, ran, settings, err, _ = launch(disc=PAL)
        self.assertEqual(shown, "[dbg] game: %s | serial %s | verdict 1" % (PAL, PAL_SERIAL), err)
        self.assertIn("(serial %s)" % PAL_SERIAL, ran)
        self.assertEqual(saved_disc(settings), PAL)

    def test_a_pick_in_the_launcher_runs_over_the_command_line_disc(self):
        shown, ran, settings, err, picked = launch(disc=PAL, pick=NTSC)
        self.assertIn("--file-selection", picked)
        self.assertTrue(shown.startswith("[dbg] game: %s |" % PAL), shown)
        self.assertIn("(serial %s)" % NTSC_SERIAL, ran, err)
        self.assertEqual(saved_disc(settings), NTSC)

    def test_a_pick_in_the_launcher_runs_over_the_game_tomls_disc(self):
        shown, ran, settings, err, picked = launch(pick=PAL)
        self.assertIn("--file-selection", picked)
        self.assertEqual(shown, "[dbg] game: %s | serial %s | verdict 1" % (NTSC, NTSC_SERIAL), err)
        self.assertIn("(serial %s)" % PAL_SERIAL, ran, err)
        self.assertEqual(saved_disc(settings), PAL)

    def test_a_disc_path_too_long_for_the_launcher_is_refused_with_a_message(self):
        with tempfile.TemporaryDirectory(prefix="launcher_disc_long_") as d:
            deep = d
            while len(os.path.join(deep, "psx_demo_pal.cue")) < 512:
                deep = os.path.join(deep, "d" * 60)
            os.makedirs(deep)
            shutil.copy2(PAL, deep)
            os.symlink(os.path.join(os.path.dirname(PAL), "psx_demo_pal.bin"), os.path.join(deep, "psx_demo_pal.bin"))
            long_cue = os.path.join(deep, "psx_demo_pal.cue")
            shown, ran, settings, err, _ = launch(disc=long_cue)
            self.assertIn("psxvarnok: --disc not used: the path is %d bytes long; the launcher holds at most 511: %s\n"
                          % (len(long_cue), long_cue), err)
            # The launcher shows the game's own disc, and that is what runs and is saved.
            self.assertEqual(shown, "[dbg] game: %s | serial %s | verdict 1" % (NTSC, NTSC_SERIAL), err)
            self.assertIn("(serial %s)" % NTSC_SERIAL, ran)
            self.assertEqual(saved_disc(settings), NTSC)
            # Without the launcher the same disc runs as it always did.
            _, ran, _, err, _ = launch(disc=long_cue, headless=True)
            self.assertIn("(serial %s)" % PAL_SERIAL, ran)
            self.assertNotIn("--disc not used", err)


class LauncherPicksOfSpecialFiles(unittest.TestCase):
    """A disc or a BIOS picked in the launcher that is a FIFO is refused where it is opened, so the
    window goes on: one SIGTERM, which a window waiting in an open never sees, ends it."""

    def pick(self, name, click_at, view=None):
        tmp = tempfile.mkdtemp(prefix="launcher_fifo_")
        self.addCleanup(shutil.rmtree, tmp, True)
        exe, cards = program_folder(tmp, PROGRAM, ASSETS)
        fifo = os.path.join(tmp, name)
        os.mkfifo(fifo)
        script = ("view:%s;" % view if view else "") + REPORT_AND_WAIT
        env = dict(os.environ, HOME=tmp, GALLIUM_DRIVER="llvmpipe", SDL_AUDIODRIVER="dummy", LQT_SCRIPT=script)
        env.pop("PSX_FORCE_INTERP", None)
        env.pop("PSX_TEST_NO_DIALOGS", None)
        log = os.path.join(tmp, "zenity.log")
        stand_ins = os.path.join(tmp, "stand-ins")
        os.makedirs(stand_ins)
        stand_in_zenity(stand_ins, fifo, log)
        env["PATH"] = stand_ins
        args = [exe, "--window-title", TITLE, "--game", GAME_TOML, "--memcard-dir", cards, "--launcher"]
        p = subprocess.Popen(args, cwd=tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = Lines(p.stdout), Lines(p.stderr)
        status = None
        try:
            wid = find_window(" - Launcher$")[0]
            err.wait_for("[dbg] game: ")
            click(wid, *click_at(wid))
            deadline = time.monotonic() + 60
            while not os.path.exists(log) and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertTrue(os.path.exists(log), "the picker was not started:\n" + err.text())
            # The answer is taken before the next frame; a frozen window never gets there.
            time.sleep(2)
            p.send_signal(signal.SIGTERM)
            status = p.wait(timeout=60)
        except subprocess.TimeoutExpired:
            pass
        finally:
            if p.poll() is None:
                p.kill()
                p.wait(timeout=60)
            out.thread.join(10)
            err.thread.join(10)
            p.stdout.close()
            p.stderr.close()
        self.assertIsNotNone(status, "the launcher froze on the pick of %s:\n%s" % (fifo, err.text()))
        self.assertEqual(status, 0, err.text())
        return fifo, open(log).read(), err.text()

    def test_a_disc_pick_that_is_a_fifo(self):
        _, picked, _ = self.pick("game.bin", lambda wid: (224, window_size(wid)[1] - 249))
        self.assertIn("--file-selection", picked)


if __name__ == "__main__":
    PROGRAM, ASSETS, GAME_TOML, NTSC, PAL = (os.path.abspath(a) for a in sys.argv[1:6])
    unittest.main(argv=sys.argv[:1])
