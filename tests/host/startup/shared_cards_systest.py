"""Two psxvarnok-game programs on one card folder, headless on the demo disc: the first has the
cards and saves to card 1; the second, started while the first runs, says in one line per card
that the card is in use, runs with no card (the demo sees an empty port) and never writes the
card files; the first's save is whole afterwards, and the run after both has the cards again.
One program given one card file for both slots, in whatever spelling, says that card 2's file is
card 1's and saves to card 1 alone.

    shared_cards_systest.py PROGRAM GAME_TOML DISC_CUE CARD_TOOL
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

PROGRAM = GAME_TOML = DISC = CARD_TOOL = None
DEMO_SAVE = "BASLUS-99001DEMO"  # the demo's save file on the card
SAVED_BY_FRAME = 200  # the demo saves at its own frame 60, some 140 frames after reset


def start(cwd, cards, frame, program=None):
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = str(frame)
    env.pop("PSX_FORCE_INTERP", None)
    args = [program or PROGRAM, "--headless", "--game", GAME_TOML, "--disc", DISC]
    if cards:
        args += ["--memcard-dir", cards]  # which puts both cards in that folder, whatever settings.toml says
    return subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def install_copy(folder):
    """The program and its built-in BIOS copied into folder, where it reads its settings.toml."""
    os.makedirs(os.path.join(folder, "bios"))
    exe = os.path.join(folder, "psxvarnok-game")
    shutil.copy2(PROGRAM, exe)
    shutil.copy2(os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"), os.path.join(folder, "bios"))
    return exe


def wait_frame(p):
    """Reads the program's output up to the line of its statistics frame; the lines read."""
    lines = []
    for line in p.stdout:
        lines.append(line)
        if "[run stats] frame=" in line:
            return lines
    raise AssertionError("the run ended before its statistics frame:\n" + "".join(lines))


def stop(p, lines, timeout=120):
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=timeout)
    return p.returncode, "".join(lines) + out, err


def stamp(path):
    """What tells that nobody wrote or replaced the file: inode, modification time, bytes."""
    st = os.stat(path)
    with open(path, "rb") as f:
        return st.st_ino, st.st_mtime_ns, f.read()


def tty(folder):
    with open(os.path.join(folder, "psx_guest_tty.txt"), "rb") as f:
        return f.read().decode("latin-1")


def demo_save(card, folder):
    """(runs, frame) of the demo's save on the card, read by the card tests' own reader."""
    out = os.path.join(folder, "save.bin")
    r = subprocess.run([sys.executable, CARD_TOOL, "read", card, DEMO_SAVE, out], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    with open(out, "rb") as f:
        data = f.read()
    magic, runs, frame = struct.unpack_from("<8sII", data, 256)
    assert magic == b"DEMOSAVE", data[256:272]
    return runs, frame


class TwoProgramsOnOneCardFolder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_cards_")
        cls.cards = os.path.join(cls.dir, "cards")
        cls.card = [os.path.join(cls.cards, "card%d.mcd" % n) for n in (1, 2)]
        runs = {}
        for name in ("first", "second", "after"):
            runs[name] = os.path.join(cls.dir, name)
            os.makedirs(runs[name])
        first = start(runs["first"], cls.cards, SAVED_BY_FRAME)
        first_lines = []
        try:
            first_lines = wait_frame(first)
            cls.saved_by_first = demo_save(cls.card[0], cls.dir)
            cls.before = [stamp(c) for c in cls.card]
            cls.locks_while_first = [os.path.exists(c + ".lock") for c in cls.card]
            second = start(runs["second"], cls.cards, SAVED_BY_FRAME)
            second_lines = wait_frame(second)
            cls.second = stop(second, second_lines)
            cls.second_tty = tty(runs["second"])
            cls.after_second = [stamp(c) for c in cls.card]
        finally:
            cls.first = stop(first, first_lines) if first.poll() is None else (first.returncode, "", "ended early")
        cls.first_tty = tty(runs["first"])
        cls.after_first = [stamp(c) for c in cls.card]
        cls.lock_files_after = [c + ".lock" for c in cls.card if os.path.exists(c + ".lock")]
        cls.saved_after_first = demo_save(cls.card[0], cls.dir)
        # The run after both has the cards again.
        after = start(runs["after"], cls.cards, 90)
        cls.after = stop(after, wait_frame(after))
        cls.after_tty = tty(runs["after"])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_first_saves_and_holds_the_locks(self):
        self.assertEqual(self.first[0], 0, self.first[2])
        self.assertIn("demo: memory card: no save yet\r\n", self.first_tty)
        self.assertEqual(self.saved_by_first, (1, 60))
        self.assertEqual(self.locks_while_first, [True, True])
        self.assertNotIn("in use", self.first[2])

    def test_the_second_says_so_once_per_card(self):
        rc, out, err = self.second
        self.assertEqual(rc, 0, err)
        said = [l for l in err.splitlines() if "memory card" in l]
        self.assertEqual(said, ["psxvarnok: memory card %d (%s): is in use by another running program (it holds "
                                "card%d.mcd.lock); the card stays absent" % (n, self.card[n - 1], n) for n in (1, 2)])

    def test_the_second_runs_without_the_cards(self):
        self.assertIn("psxvarnok demo: booted from disc\r\n", self.second_tty)
        self.assertIn("demo: memory card: no card in port 1\r\n", self.second_tty)
        self.assertNotIn("saved at frame", self.second_tty)

    def test_the_second_never_writes_the_card_files(self):
        self.assertEqual(self.after_second, self.before)
        self.assertEqual(self.after_first, self.before, "changed at the first's end")

    def test_the_first_save_is_whole_and_the_next_run_reads_it(self):
        self.assertEqual(self.saved_after_first, (1, 60))
        self.assertEqual(self.lock_files_after, [], "the first run removes its lock files at its end")
        self.assertEqual(self.after[0], 0, self.after[2])
        self.assertNotIn("in use", self.after[2])
        self.assertIn("demo: memory card: save of run 1 at frame 60\r\n", self.after_tty)


class OneCardFileForBothSlots(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_onecard_")
        cls.exe = install_copy(os.path.join(cls.dir, "inst"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_card_2_is_said_to_be_card_1s_file_in_any_spelling(self):
        cards = os.path.join(self.dir, "cards")
        os.makedirs(os.path.join(cards, "sub"))
        card = os.path.join(cards, "same.mcd")
        for name, second in (("same spelling", card), ("with ./", os.path.join(cards, ".", "same.mcd")),
                             ("with sub/..", os.path.join(cards, "sub", "..", "same.mcd"))):
            with self.subTest(name):
                if os.path.exists(card):
                    os.remove(card)
                with open(os.path.join(self.dir, "inst", "settings.toml"), "w") as f:
                    f.write('[memcard]\ndir = "%s"\ncard1 = "%s"\ncard2 = "%s"\n' % (cards, card, second))
                run = os.path.join(self.dir, name.replace(" ", "_").replace("/", "_"))
                os.makedirs(run)
                p = start(run, None, SAVED_BY_FRAME, self.exe)
                rc, out, err = stop(p, wait_frame(p))
                self.assertEqual(rc, 0, err)
                said = [l for l in err.splitlines() if "memory card" in l]
                self.assertEqual(said, ["psxvarnok: memory card 2 (%s): is the card file of memory card 1 too; the "
                                        "card stays absent" % second])
                self.assertIn("psxvarnok demo: booted from disc\r\n", tty(run))
                self.assertEqual(demo_save(card, run), (1, 60))
                self.assertEqual([f for f in os.listdir(cards) if f.endswith(".lock")], [], "lock files left behind")


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC, CARD_TOOL = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
