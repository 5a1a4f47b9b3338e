"""The launcher as a person meets it: psxvarnok-game starts with its launcher window on the demo disc
(run under Xvfb, OpenGL on llvmpipe); a mouse click on PLAY (xdotool) ends the launcher and the game
runs in its own window until it is stopped.

    launcher_play_systest.py PROGRAM ASSETS GAME_TOML DISC_CUE
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = ASSETS = GAME_TOML = DISC = None
TITLE = "psxvarnok launcher play test"


def xdo(*args, timeout=60):
    return subprocess.run(["xdotool"] + list(args), check=True, timeout=timeout, capture_output=True, text=True).stdout


def find_window(pattern, timeout=60):
    """The ids of the windows named by pattern, once there is one. A search made while another
    window goes away (the launcher's, closing) can fail on it, so a failed search is made again."""
    deadline = time.monotonic() + timeout
    while True:
        r = subprocess.run(["xdotool", "search", "--name", pattern], capture_output=True, text=True, timeout=timeout)
        if r.returncode == 0 and r.stdout.split():
            return r.stdout.split()
        if time.monotonic() > deadline:
            raise AssertionError("no window named %r: %s" % (pattern, r.stderr))
        time.sleep(0.1)


class LauncherPlay(unittest.TestCase):
    def test_click_on_play_starts_the_game(self):
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "bios"))
            exe = os.path.join(tmp, "psxvarnok-game")
            shutil.copy2(PROGRAM, exe)
            shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(tmp, "bios"))
            os.symlink(ASSETS, os.path.join(tmp, "assets"))
            cards = os.path.join(tmp, "cards")
            os.makedirs(cards)
            # No dialog program may start: a message box would wait for a click.
            env = dict(os.environ, HOME=tmp, GALLIUM_DRIVER="llvmpipe", PSX_RUN_STATS="1", SDL_AUDIODRIVER="dummy",
                       PSX_TEST_NO_DIALOGS="1")
            env.pop("PSX_FORCE_INTERP", None)
            p = subprocess.Popen([exe, "--launcher", "--window-title", TITLE, "--game", GAME_TOML, "--disc", DISC,
                                  "--memcard-dir", cards], cwd=tmp, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, text=True)
            try:
                wid = find_window(" - Launcher$")[0]
                time.sleep(1.0)  # a few frames: the layout has measured its panels
                geo = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", wid).split())
                w, h = int(geo["WIDTH"]), int(geo["HEIGHT"])
                # PLAY: 210 x 46 at the footer's right end (24 units of window padding), its row
                # 84.25 above the bottom edge.
                xdo("mousemove", "--window", wid, str(w - 24 - 105), str(h - 61), "click", "1")
                find_window("^" + TITLE + "$")  # the game's window
                time.sleep(4.0)
            finally:
                p.send_signal(signal.SIGTERM)
                out, err = p.communicate(timeout=60)
            self.assertNotIn("launcher closed", out, out + err)
            stats = [l for l in out.splitlines() if "[run stats] frames=" in l]
            self.assertTrue(stats, out + err)
            frames = int(stats[-1].split("frames=")[1].split()[0])
            self.assertGreater(frames, 30, stats[-1])


if __name__ == "__main__":
    PROGRAM, ASSETS, GAME_TOML, DISC = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1])
