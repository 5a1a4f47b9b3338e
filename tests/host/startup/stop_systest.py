"""Stopping psxvarnok-game as a person or a service manager does: Ctrl+C or SIGTERM, once or
twice in a row, whatever is on screen (run under Xvfb, SDL's software renderer, keys by xdotool).

- Each case of the table ends with status 0. A run that reached the game ends cleanly: the exit
  trace, the run report ("atexit", the signal as its origin) and, under PSX_RUN_STATS, the run
  statistics and the guest's TTY text. The launcher closes as its window's close button does.
- Start-up that is waiting ends as well: a message box is closed, also one whose program runs
  another without exec or ignores SIGTERM (nothing of its process group is left running), and
  a disc fingerprint too long to wait for is cut short.
- A signal later than two seconds after the first, while the clean end is held up (a hook only
  tests set), ends the run at once, but only after the card write-back that was still pending
  reached its file and the run report was written; also when every thread runs before its
  creator goes on (a shim preloaded into the program).
- A card that cannot be written until the end, clean or forced, keeps its old content and the
  run says in one line that this run's saves are not in that file, and why.
- Without a display the default start (launcher on) ends with status 1 and says why.

    stop_systest.py PROGRAM GAME_TOML DISC_CUE CARD_TOOL THREAD_SHIM
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = GAME_TOML = DISC = CARD_TOOL = THREAD_SHIM = None
TITLE = "psxvarnok stop test"
WAIT = 90  # seconds: generous, the suite runs on loaded machines


def wait_for(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        got = check()
        if got:
            return got
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")
    except OSError:
        return ""


def xdo(*args):
    subprocess.run(["xdotool"] + list(args), check=True, timeout=60, capture_output=True)


def key(name):
    xdo("search", "--sync", "--name", "^" + TITLE + "$", "windowfocus", "--sync")
    xdo("search", "--name", "^" + TITLE + "$", "windowfocus", "--sync", "keydown", name, "sleep", "0.1", "keyup", name)


class Run:
    """One start of the program in a folder of its own, its output in files there."""

    def __init__(self, test, args, env_extra=None, settings=None, path_prefix=None, cards=False, disc=None):
        self.dir = tempfile.mkdtemp(prefix="psxvarnok_stop_")
        test.addCleanup(shutil.rmtree, self.dir, True)
        inst = os.path.join(self.dir, "inst")
        os.makedirs(os.path.join(inst, "bios"))
        exe = os.path.join(inst, "psxvarnok-game")
        shutil.copy2(PROGRAM, exe)
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(inst, "bios"))
        if settings is not None:
            with open(os.path.join(inst, "settings.toml"), "w") as f:
                f.write(settings)
        self.cards = os.path.join(self.dir, "cards")
        os.makedirs(self.cards)
        if cards:
            # A formatted card 1 that cannot be written back while a folder sits where its
            # temporary file goes.
            subprocess.run([sys.executable, CARD_TOOL, "format", os.path.join(self.cards, "card1.mcd")], check=True)
            os.makedirs(os.path.join(self.cards, "card1.mcd.tmp"))
        env = dict(os.environ, HOME=self.dir, SDL_RENDER_DRIVER="software", SDL_AUDIODRIVER="dummy",
                   GALLIUM_DRIVER="llvmpipe", PSX_RUN_STATS="60")
        env.pop("PSX_FORCE_INTERP", None)
        if path_prefix:
            env["PATH"] = path_prefix + os.pathsep + env.get("PATH", "")
        env.update(env_extra or {})
        self.out_path, self.err_path = os.path.join(self.dir, "out.txt"), os.path.join(self.dir, "err.txt")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.p = subprocess.Popen([exe, "--window-title", TITLE, "--game", GAME_TOML, "--disc", disc or DISC,
                                       "--memcard-dir", self.cards] + args, cwd=self.dir, env=env, stdout=out,
                                      stderr=err)
        test.addCleanup(self.kill)

    def kill(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()

    def out(self):
        return read(self.out_path)

    def err(self):
        return read(self.err_path)

    def file(self, name):
        return os.path.join(self.dir, name)

    def wait_out(self, text):
        wait_for(repr(text) + " in:\n" + self.out() + self.err(), lambda: text in self.out())

    def frame_count(self):
        try:
            with open(self.file("psx_freeze_heartbeat.json")) as f:
                return json.load(f)["frame_count"]
        except (OSError, ValueError, KeyError):
            return None

    def wait_frozen(self):
        """The guest stops advancing (a modal view holds the frame): two heartbeat readings apart."""
        def frozen():
            a = self.frame_count()
            time.sleep(1.5)
            b = self.frame_count()
            return a is not None and a == b
        wait_for("the guest to stop advancing", frozen)

    def signal(self, count, sig=signal.SIGTERM):
        for i in range(count):
            if i:
                time.sleep(0.001)
            self.p.send_signal(sig)

    def end(self, timeout=WAIT):
        try:
            return self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("still running %d s after the stop:\n%s%s" % (timeout, self.out(), self.err()))

    def report(self):
        with open(self.file("psx_last_run_report.json")) as f:
            return json.load(f)


def ready_game(r):
    r.wait_out("[run stats] frame=")


def ready_window(r):
    ready_game(r)
    xdo("search", "--sync", "--name", "^" + TITLE + "$")
    time.sleep(1.0)


def open_view(key_name):
    def ready(r):
        ready_window(r)
        time.sleep(2.0)  # the rewind view needs snapshots to show
        key(key_name)
        r.wait_frozen()
    return ready


def fast_forward(r):
    ready_window(r)
    key("F9")
    time.sleep(1.0)


def stopped_by_the_terminal(r):
    ready_game(r)
    r.p.send_signal(signal.SIGSTOP)
    time.sleep(0.5)


def continue_after(r):
    time.sleep(0.3)
    r.p.send_signal(signal.SIGCONT)


def launcher_open(r):
    xdo("search", "--sync", "--name", " - Launcher$")
    time.sleep(1.5)


def write_fake_dialog(folder, body="exec sleep 600"):
    """zenity as a message box that stays open: it notes its process id, then that it was shown,
    and waits as body says."""
    os.makedirs(folder)
    path = os.path.join(folder, "zenity")
    with open(path, "w") as f:
        f.write('#!/bin/sh\necho $$ > "$PSX_TEST_DIALOG_SHOWN.pid"\necho "$*" > "$PSX_TEST_DIALOG_SHOWN"\n'
                + body + "\n")
    os.chmod(path, 0o755)
    return folder


def proc_stat(pid):
    """(state, parent) of a process, or None when it is gone."""
    stat = read("/proc/%d/stat" % pid)
    fields = stat[stat.rfind(")") + 2:].split()
    return (fields[0], int(fields[1])) if len(fields) > 1 else None


def running(pid):
    """The process exists and is no zombie waiting to be reaped."""
    st = proc_stat(pid)
    return st is not None and st[0] != "Z"


def children(pid):
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and (proc_stat(int(p)) or ("", 0))[1] == pid]


def read_cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


def image_read_position(r, image):
    """How far the program has read into the file image, or None while it has it not open."""
    fd_dir = "/proc/%d/fd" % r.p.pid
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return None
    for fd in fds:
        try:
            if os.readlink(os.path.join(fd_dir, fd)) == os.path.realpath(image):
                for line in read("/proc/%d/fdinfo/%s" % (r.p.pid, fd)).splitlines():
                    if line.startswith("pos:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


WINDOWED = ["--no-launcher"]
# name, how the message box program waits once it is shown
DIALOGS = [
    ("a message box", "exec sleep 600"),
    ("a message box run by a wrapper without exec", "sleep 600"),
    ("a message box deaf to SIGTERM", "trap '' TERM\nexec sleep 600"),
]
REWIND = "[video]\nrewind = true\nrewind_interval = 15\n"

# name, arguments, settings.toml, ready, signals, signal, after the signals, the run reaches the game
CASES = [
    ("headless", ["--headless"], None, ready_game, 1, signal.SIGTERM, None, True),
    ("headless, two signals", ["--headless"], None, ready_game, 2, signal.SIGTERM, None, True),
    ("headless, Ctrl+C twice", ["--headless"], None, ready_game, 2, signal.SIGINT, None, True),
    ("windowed", WINDOWED, None, ready_window, 1, signal.SIGTERM, None, True),
    ("savestate menu open", WINDOWED, None, open_view("F7"), 1, signal.SIGTERM, None, True),
    ("savestate menu open, two signals", WINDOWED, None, open_view("F7"), 2, signal.SIGTERM, None, True),
    ("rewind view open", WINDOWED, REWIND, open_view("F8"), 1, signal.SIGTERM, None, True),
    ("fast-forward locked", WINDOWED, None, fast_forward, 1, signal.SIGTERM, None, True),
    ("paused by the terminal", WINDOWED, None, stopped_by_the_terminal, 1, signal.SIGTERM, continue_after, True),
    ("launcher open", ["--launcher"], None, launcher_open, 1, signal.SIGTERM, None, False),
    ("launcher open, two signals", ["--launcher"], None, launcher_open, 2, signal.SIGTERM, None, False),
]


class StopCases(unittest.TestCase):
    def test_every_stop_ends_with_zero(self):
        for name, args, settings, ready, count, sig, after, game in CASES:
            with self.subTest(name):
                r = Run(self, args, settings=settings)
                try:
                    self.stop_case(r, ready, count, sig, after, game)
                finally:
                    r.kill()  # a run that did not end must not take the next case's keys

    def stop_case(self, r, ready, count, sig, after, game):
        ready(r)
        self.assertIsNone(r.p.poll(), "ended before the stop:\n" + r.out() + r.err())
        r.signal(count, sig)
        if after:
            after(r)
        rc = r.end()
        out, err = r.out(), r.err()
        self.assertEqual(rc, 0, out + err)
        origin = "signal_sigint" if sig == signal.SIGINT else "signal_sigterm"
        rep = r.report()
        self.assertEqual((rep["reason"], rep["exit_origin"]), ("atexit", origin))
        if not game:
            self.assertIn("psxvarnok: launcher closed; exiting.\n", out)
            self.assertNotIn("executing from PC", out)
            return
        with open(r.file("psx_cps_exit_trace.json")) as f:
            trace = json.load(f)
        self.assertEqual(len(trace["stack"]), 40)
        self.assertIn("[run stats] frames=", out)
        self.assertIn("demo:", read(r.file("psx_guest_tty.txt")))

    def test_start_up_that_waits(self):
        for name, body in DIALOGS:
            with self.subTest(name):
                self.dialog_case(body)
        with self.subTest("a disc fingerprint too long to wait for"):
            tmp = tempfile.mkdtemp(prefix="psxvarnok_large_")
            self.addCleanup(shutil.rmtree, tmp, True)
            image = os.path.join(tmp, "large.iso")
            with open(image, "wb") as f:
                f.truncate(1 << 40)  # sparse: nothing on disk, and far more than a run waits to read
            r = Run(self, ["--headless"], disc=image)
            try:
                # Well past the few sectors the disc check reads: the fingerprint is under way.
                wait_for("the fingerprint to read the image", lambda: (image_read_position(r, image) or 0) > 64 << 20)
                r.signal(1)
                self.assertEqual(r.end(), 0, r.out() + r.err())
                self.assertNotIn("executing from PC", r.out())
                self.assertEqual(r.report()["exit_origin"], "signal_sigterm")
            finally:
                r.kill()

    def dialog_case(self, body):
        tmp = tempfile.mkdtemp(prefix="psxvarnok_dialog_")
        self.addCleanup(shutil.rmtree, tmp, True)
        shown = os.path.join(tmp, "shown")
        bin_dir = write_fake_dialog(os.path.join(tmp, "bin"), body)
        # A settings file that is no TOML: start-up says so in a message box.
        r = Run(self, WINDOWED, {"PSX_TEST_DIALOG_SHOWN": shown}, settings="[video\n", path_prefix=bin_dir)
        dialog = []
        try:
            wait_for("the message box", lambda: read(shown))
            self.assertIn("Settings file ignored", read(shown))
            shell = int(read(shown + ".pid"))
            # The box waits in sleep: the script itself after exec, or its child.
            waiting = lambda: [p for p in (shell,) + tuple(children(shell)) if read_cmdline(p) == b"sleep\x00600\x00"]
            wait_for("the message box to wait", waiting)
            dialog = [shell] + children(shell)
            r.signal(1)
            self.assertEqual(r.end(), 0, r.out() + r.err())
            self.assertNotIn("executing from PC", r.out())
            self.assertEqual(r.report()["exit_origin"], "signal_sigterm")
            wait_for("the message box's processes to end", lambda: not [p for p in dialog if running(p)], 30)
        finally:
            r.kill()
            for p in dialog:
                if running(p):
                    os.kill(p, signal.SIGKILL)


UNWRITTEN = "this run's saves are not in this file"


def card_line(r):
    return "psxvarnok: memory card 1 (%s): %s: it could not be written (Is a directory)\n" % (
        os.path.join(r.cards, "card1.mcd"), UNWRITTEN)


def hold_then_force(r):
    """A stop, then, with the clean end held up, a signal more than two seconds later."""
    r.signal(1)
    first = time.monotonic()
    r.wait_out("[run stats] frames=")  # the clean end is under way, and held up
    return first


def force(test, r, first):
    time.sleep(max(0.0, first + 3.0 - time.monotonic()))
    test.assertIsNone(r.p.poll(), "the clean end was not held up")
    r.signal(1)


class ForcedEnd(unittest.TestCase):
    # name, environment: the program as it starts, and with each thread it starts running before
    # pthread_create returns to its creator
    CASES = [
        ("as it starts", {}),
        ("every new thread running before its creator goes on", {"LD_PRELOAD": None}),
    ]

    def test_a_later_signal_ends_at_once_after_the_card_and_the_report(self):
        for name, env in self.CASES:
            with self.subTest(name):
                env = {k: v or THREAD_SHIM for k, v in env.items()}
                self.forced_case(env)

    def test_without_the_watcher_thread_a_later_signal_still_ends_the_run(self):
        # The stop signals are installed first, so their thread is the first one asked for.
        r = Run(self, ["--headless"], {"LD_PRELOAD": THREAD_SHIM, "THREAD_SHIM_FAIL_FIRST": "1",
                                       "PSX_TEST_HOLD_CLEAN_END": "600"})
        try:
            ready_game(r)
            force(self, r, hold_then_force(r))
            self.assertEqual(r.end(), 0, r.out() + r.err())
        finally:
            r.kill()

    def forced_case(self, env):
        # The card's write-back cannot happen while a folder sits where its temporary file goes:
        # the demo's save (at its frame 60) stays pending in memory.
        r = Run(self, ["--headless"], dict(env, PSX_RUN_STATS="400", PSX_TEST_HOLD_CLEAN_END="600"), cards=True)
        try:
            r.wait_out("[run stats] frame=400")
            self.assertIn("cannot be written", r.err())
            first = hold_then_force(r)
            os.rmdir(os.path.join(r.cards, "card1.mcd.tmp"))
            force(self, r, first)
            self.assertEqual(r.end(), 0, r.out() + r.err())
            rep = r.report()
            self.assertEqual((rep["reason"], rep["exit_origin"]), ("atexit", "signal_sigterm"))
            self.assertNotIn(UNWRITTEN, r.err())
            save = os.path.join(r.dir, "save.bin")
            got = subprocess.run([sys.executable, CARD_TOOL, "read", os.path.join(r.cards, "card1.mcd"),
                                  "BASLUS-99001DEMO", save], capture_output=True, text=True)
            self.assertEqual(got.returncode, 0, got.stderr + r.err())
            with open(save, "rb") as f:
                data = f.read()
            magic, runs, frame = struct.unpack_from("<8sII", data, 256)
            self.assertEqual((magic, runs, frame), (b"DEMOSAVE", 1, 60))
        finally:
            r.kill()


class UnwrittenCard(unittest.TestCase):
    """The folder at the card's temporary name stays: no write-back of the demo's save succeeds."""

    def test_the_end_names_the_card_without_the_saves(self):
        for name, forced in (("clean end", False), ("forced end", True)):
            with self.subTest(name):
                env = {"PSX_RUN_STATS": "400"}
                if forced:
                    env["PSX_TEST_HOLD_CLEAN_END"] = "600"
                r = Run(self, ["--headless"], env, cards=True)
                try:
                    card = os.path.join(r.cards, "card1.mcd")
                    with open(card, "rb") as f:
                        before = f.read()
                    r.wait_out("[run stats] frame=400")
                    self.assertIn("psxvarnok: memory card 1 (%s) cannot be written: Is a directory; kept in memory, "
                                  "tried again later\n" % card, r.err())
                    if forced:
                        force(self, r, hold_then_force(r))
                    else:
                        r.signal(1)
                    self.assertEqual(r.end(), 0, r.out() + r.err())
                    err = r.err()
                    self.assertEqual(err.count(UNWRITTEN), 1, err)
                    self.assertIn(card_line(r), err)
                    with open(card, "rb") as f:
                        self.assertEqual(f.read(), before)
                finally:
                    r.kill()


class NoDisplay(unittest.TestCase):
    def test_the_default_start_ends_and_names_headless(self):
        tmp = tempfile.mkdtemp(prefix="psxvarnok_nodisplay_")
        self.addCleanup(shutil.rmtree, tmp, True)
        inst = os.path.join(tmp, "inst")
        os.makedirs(os.path.join(inst, "bios"))
        exe = os.path.join(inst, "psxvarnok-game")
        shutil.copy2(PROGRAM, exe)
        shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(inst, "bios"))
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
        env["HOME"] = tmp
        try:
            r = subprocess.run([exe, "--game", GAME_TOML, "--disc", DISC, "--memcard-dir", tmp], cwd=tmp, env=env,
                               capture_output=True, text=True, timeout=WAIT)
        except subprocess.TimeoutExpired as e:
            raise AssertionError("the default start without a display did not end: %s" % (e.stderr,))
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(r.stderr.count("SDL_Init failed: "), 1, r.stderr)
        self.assertIn("; --headless runs without a window\n", r.stderr)
        self.assertNotIn("launcher closed", r.stdout)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC, CARD_TOOL, THREAD_SHIM = (os.path.abspath(a) for a in sys.argv[1:6])
    unittest.main(argv=sys.argv[:1] + sys.argv[6:], verbosity=2)
