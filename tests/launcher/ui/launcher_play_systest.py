"""The launcher as a person meets it: psxvarnok-game starts with its launcher window on the demo disc
(run under Xvfb, OpenGL on llvmpipe); a mouse click on PLAY (xdotool) ends the launcher and the game
runs in its own window until it has shown 31 frames.

    launcher_play_systest.py PROGRAM ASSETS GAME_TOML DISC_CUE
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

from launcher_window_drive import Lines, click_play, find_window, program_folder

PROGRAM = ASSETS = GAME_TOML = DISC = None
TITLE = "psxvarnok launcher play test"


class LauncherPlay(unittest.TestCase):
    def test_click_on_play_starts_the_game(self):
        with tempfile.TemporaryDirectory() as tmp:
            exe, cards = program_folder(tmp, PROGRAM, ASSETS)
            # No dialog program may start: a message box would wait for a click. The run reports
            # frame 31 when it presents it.
            env = dict(os.environ, HOME=tmp, GALLIUM_DRIVER="llvmpipe", PSX_RUN_STATS="31", SDL_AUDIODRIVER="dummy",
                       PSX_TEST_NO_DIALOGS="1", LQT_SCRIPT="wait:20;game;wait:1000000000")
            env.pop("PSX_FORCE_INTERP", None)
            p = subprocess.Popen([exe, "--launcher", "--window-title", TITLE, "--game", GAME_TOML, "--disc", DISC,
                                  "--memcard-dir", cards], cwd=tmp, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            out, err = Lines(p.stdout), Lines(p.stderr)
            try:
                wid = find_window(" - Launcher$")[0]
                err.wait_for("[dbg] game: ")  # the layout has measured its panels
                click_play(wid)
                find_window("^" + TITLE + "$")  # the game's window
                out.wait_for("[run stats] frame=31 ")
            finally:
                p.send_signal(signal.SIGTERM)
                p.wait(timeout=60)
                out.thread.join(10)
                err.thread.join(10)
            self.assertNotIn("launcher closed", out.text(), out.text() + err.text())
            stats = [l for l in out.lines if "[run stats] frames=" in l]
            self.assertTrue(stats, out.text() + err.text())
            frames = int(stats[-1].split("frames=")[1].split()[0])
            self.assertGreater(frames, 30, stats[-1])


if __name__ == "__main__":
    PROGRAM, ASSETS, GAME_TOML, DISC = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1])
