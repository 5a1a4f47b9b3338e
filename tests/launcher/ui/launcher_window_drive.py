"""Driving psxvarnok-game's launcher window from a test under Xvfb: a copy of the program in a
folder of its own (BIOS and assets beside it), xdotool for the window and the mouse, and the
program's output read line by line while it runs."""
import os
import shutil
import subprocess
import threading
import time

# PLAY: 210 x 46 at the footer's right end (24 units of window padding), its row 84.25 above the
# bottom edge.
PLAY_FROM_RIGHT, PLAY_FROM_BOTTOM = 24 + 105, 61
# A script that lets the layout measure its panels over 20 frames, reports the game file shown
# ("[dbg] game: ...") and then waits, so that the mouse decides how the launcher ends.
REPORT_AND_WAIT = "wait:20;game;wait:1000000000"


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


def window_size(wid):
    geo = dict(l.split("=") for l in xdo("getwindowgeometry", "--shell", wid).split())
    return int(geo["WIDTH"]), int(geo["HEIGHT"])


def click(wid, x, y):
    xdo("mousemove", "--window", wid, str(x), str(y), "click", "1")


def click_play(wid):
    w, h = window_size(wid)
    click(wid, w - PLAY_FROM_RIGHT, h - PLAY_FROM_BOTTOM)


def program_folder(tmp, program, assets):
    """Copies the program into tmp with the open BIOS and the launcher's assets beside it; returns
    the program's path and a memory-card folder."""
    os.makedirs(os.path.join(tmp, "bios"))
    exe = os.path.join(tmp, "psxvarnok-game")
    shutil.copy2(program, exe)
    shutil.copy2(os.path.join(os.path.dirname(program), "bios", "openbios.bin"), os.path.join(tmp, "bios"))
    os.symlink(assets, os.path.join(tmp, "assets"))
    cards = os.path.join(tmp, "cards")
    os.makedirs(cards)
    return exe, cards


class Lines:
    """A pipe read into a list of lines by a thread of its own."""

    def __init__(self, pipe):
        self.lines = []
        self.thread = threading.Thread(target=self._read, args=(pipe,), daemon=True)
        self.thread.start()

    def _read(self, pipe):
        for line in pipe:
            self.lines.append(line.rstrip("\n"))

    def wait_for(self, text, timeout=120):
        """The first line holding text, once there is one."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in list(self.lines):
                if text in line:
                    return line
            time.sleep(0.1)
        raise AssertionError("no line with %r in:\n%s" % (text, self.text()))

    def text(self):
        return "\n".join(self.lines)
