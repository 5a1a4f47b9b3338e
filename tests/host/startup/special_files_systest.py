"""psxvarnok-game headless with a file it opens replaced, at each name in turn, by a FIFO, a
socket, or a link to a FIFO, to a socket or to /dev/zero. No open waits on any of them and
nothing reads one: a run that cannot go on without the file ends with its status and says why
in one line; a run that can goes on, says once what it left aside, and ends on one SIGTERM. A
run still starting after its time is sent one SIGTERM, which must end it.

    special_files_systest.py PROGRAM GAME_TOML DISC_CUE
"""
import concurrent.futures
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM = GAME_TOML = DISC = None
# Generous on a loaded machine; a run that waits on a file never gets there at all.
START_SECONDS = 90


def install_copy(folder):
    """The program and its built-in BIOS in folder (the executable's own folder): hard links where
    the file system allows (sixty copies of the program would be large), else copies."""
    os.makedirs(os.path.join(folder, "bios"), exist_ok=True)
    exe = os.path.join(folder, "psxvarnok-game")
    for source, target in ((PROGRAM, exe),
                           (os.path.join(os.path.dirname(PROGRAM), "bios", "openbios.bin"),
                            os.path.join(folder, "bios", "openbios.bin"))):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    return exe


def toml_with(path, **game):
    """The demo's game TOML with [game] keys replaced (a value of None drops the key)."""
    with open(GAME_TOML) as f:
        lines = f.read().splitlines(True)
    out = []
    for line in lines:
        key = line.split("=")[0].strip()
        if key in game:
            if game[key] is not None:
                out.append('%s = %s\n' % (key, game[key]))
            continue
        out.append(line)
    with open(path, "w") as f:
        f.write("".join(out))
    return path


def make_fifo(path):
    os.mkfifo(path)


def make_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(path)
    s.close()  # the socket file stays; opening it fails at once (ENXIO)


def link_to(make):
    def made(path):
        target = path + ".target"
        make(target)
        os.symlink(target, path)
    return made


def link_to_zero(path):
    os.symlink("/dev/zero", path)


KINDS = [
    ("a FIFO", make_fifo, "a FIFO"),
    ("a socket", make_socket, "a socket"),
    ("a link to a FIFO", link_to(make_fifo), "a FIFO"),
    ("a link to a socket", link_to(make_socket), "a socket"),
    ("a link to /dev/zero", link_to_zero, "a character device"),
]


def run(program, args, cwd, goes_on, windowed):
    """Runs the program; a run that goes on is stopped with SIGTERM once its first statistics frame
    is out. A run still starting after START_SECONDS gets one SIGTERM. Returns (status, stdout,
    stderr, whether it got there by itself)."""
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = "2"
    env.pop("PSX_FORCE_INTERP", None)
    if windowed:
        env.update(GALLIUM_DRIVER="llvmpipe", SDL_AUDIODRIVER="dummy", SDL_RENDER_DRIVER="software")
    p = subprocess.Popen([program] + args, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, errors="replace")
    out, err, framed = [], [], threading.Event()

    def pump(stream, into, watch):
        for line in stream:
            into.append(line)
            if watch and "[run stats] frame=" in line:
                framed.set()
    readers = [threading.Thread(target=pump, args=(p.stdout, out, True)),
               threading.Thread(target=pump, args=(p.stderr, err, False))]
    for t in readers:
        t.start()
    on_time = True
    if goes_on:
        on_time = framed.wait(START_SECONDS)
        p.send_signal(signal.SIGTERM)
    else:
        try:
            p.wait(START_SECONDS)
        except subprocess.TimeoutExpired:
            on_time = False
            p.send_signal(signal.SIGTERM)
    try:
        p.wait(60)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
        on_time = False
        err.append("\n[one SIGTERM did not end the run]\n")
    for t in readers:
        t.join()
    p.stdout.close()
    p.stderr.close()
    return p.returncode, "".join(out), "".join(err), on_time


class SpecialFilesAtEveryName(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_special_")
        with open(os.path.join(os.path.dirname(DISC), "psx_demo.bin"), "rb") as f:
            cls.disc_bin = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def names(self):
        """name, prepare(case folder) -> (program, args, the file to replace), whether the run goes
        on, the line it says with {p} the file's path and {k} its kind, the status it ends with."""
        def plain(folder):
            # With a settings.toml that reads, so that a settings file that opens says nothing.
            exe = install_copy(os.path.join(folder, "inst"))
            with open(os.path.join(folder, "inst", "settings.toml"), "w") as f:
                f.write("[launcher]\nskip_launcher = true\n")
            return exe

        def game(folder):
            p = os.path.join(folder, "game.toml")
            return PROGRAM, ["--game", p, "--disc", DISC], p

        def settings(folder):
            exe = plain(folder)
            os.remove(os.path.join(folder, "inst", "settings.toml"))
            return exe, ["--game", GAME_TOML, "--disc", DISC], os.path.join(folder, "inst", "settings.toml")

        def disc_cfg(folder):
            exe = plain(folder)
            toml = toml_with(os.path.join(folder, "nodisc.toml"), discs="[]")
            return exe, ["--game", toml], os.path.join(folder, "inst", "disc.cfg")

        def exe_of_toml(folder):
            p = os.path.join(folder, "game.exe")
            toml = toml_with(os.path.join(folder, "exe.toml"), exe='"%s"' % p)
            return PROGRAM, ["--game", toml, "--disc", DISC], p

        def package(folder, pkg):
            exe = plain(folder)
            d = os.path.join(folder, "inst", "mods", "installed", pkg, "1.0.0")
            os.makedirs(os.path.join(d, "payload"))
            return exe, d

        def manifest(folder):
            exe, d = package(folder, "demo-text")
            return exe, ["--game", GAME_TOML, "--disc", DISC], os.path.join(d, "manifest.toml")

        def payload(folder):
            import hashlib
            exe, d = package(folder, "special-overlay")
            with open(os.path.join(d, "manifest.toml"), "w") as f:
                f.write('format_version = 5\nid = "special-overlay"\nversion = "1.0.0"\nname = "Special"\n'
                        'author = "test"\n\n[[target]]\ngame_id = "SLUS-99001"\ndisc_sha256 = "%s"\n\n'
                        '[[overlay]]\nfeature = "main"\ntarget = "disc_user"\noffset = 0x11800\n'
                        'file = "payload/title.bin"\nsha256 = "%s"\n\n'
                        '[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\n'
                        % (hashlib.sha256(self.disc_bin).hexdigest(), hashlib.sha256(b"FRAME").hexdigest()))
            return exe, ["--game", GAME_TOML, "--disc", DISC], os.path.join(d, "payload", "title.bin")

        def state(folder):
            exe = plain(folder)
            os.makedirs(os.path.join(folder, "inst", "mods"))
            return exe, ["--game", GAME_TOML, "--disc", DISC], os.path.join(folder, "inst", "mods", "state.toml")

        def options_store(folder):
            # The game's options file, read from the card folder at start when game_options.toml
            # lies beside the game TOML.
            toml = toml_with(os.path.join(folder, "game.toml"))
            with open(os.path.join(folder, "game_options.toml"), "w") as f:
                f.write('[[option]]\nname = "vol"\naddr = "801F0000"\nsize = 1\n')
            os.makedirs(os.path.join(folder, "cards"))
            return PROGRAM, ["--game", toml, "--disc", DISC], os.path.join(folder, "cards", "SLUS-99001.options")

        def beside(name):
            def prepare(folder):
                return plain(folder), ["--game", GAME_TOML, "--disc", DISC], os.path.join(folder, "inst", name)
            return prepare

        def in_work(name):
            def prepare(folder):
                return PROGRAM, ["--game", GAME_TOML, "--disc", DISC], os.path.join(folder, "work", name)
            return prepare

        manifest_line = "psxvarnok: mod manifest ignored: {m}: {p} is {k}, not a regular file\n"
        return [
            ("--game", game, False, "psxvarnok: failed to load --game {p}: {p} is {k}, not a regular file\n", 1),
            ("settings.toml", settings, True,
             "psxvarnok: settings file {p} is {k}, not a regular file; its settings are not used\n", 0),
            ("disc.cfg", disc_cfg, False, "psxvarnok: {p} is {k}, not a regular file; not used\n", 1),
            ("the game TOML's exe", exe_of_toml, True,
             "psxvarnok: game executable {p} is {k}, not a regular file; not read\n", 0),
            ("a mod's manifest.toml", manifest, True, manifest_line, 0),
            ("a mod's overlay payload", payload, True, manifest_line, 0),
            ("mods/state.toml", state, True, "psxvarnok: mods unavailable: {p}: {p} is {k}, not a regular file\n", 0),
            ("psx_last_run_report.json", in_work("psx_last_run_report.json"), True,
             "psxvarnok: psx_last_run_report.json is {k}, not a regular file; no run report is written\n", 0),
            ("psx_guest_tty.txt", in_work("psx_guest_tty.txt"), True,
             "psxvarnok: psx_guest_tty.txt is {k}, not a regular file; not written\n", 0),
            ("psx_cps_exit_trace.json", in_work("psx_cps_exit_trace.json"), True,
             "psxvarnok: psx_cps_exit_trace.json is {k}, not a regular file; not written\n", 0),
            ("the game options file", options_store, True, "psxvarnok: {p} is {k}, not a regular file; not read\n", 0),
            # Read (and, when missing, written) by a windowed start without the launcher only.
            ("keybinds.ini (windowed)", beside("keybinds.ini"), True, "psxvarnok: {p} is {k}, not a regular file; not read\n",
             0),
            ("input.ini (windowed)", beside("input.ini"), True, "psxvarnok: {p} is {k}, not a regular file; not read\n", 0),
        ]

    def prepare(self, i, name, prepare, make):
        """The case's folders and its special file; the command that runs it."""
        folder = os.path.join(self.dir, "%02d" % i)
        os.makedirs(os.path.join(folder, "work"))
        program, args, path = prepare(folder)
        make(path)
        windowed = "(windowed)" in name
        mode = ["--no-launcher", "--window-title", "psxvarnok special files"] if windowed else ["--headless"]
        cards = os.path.join(folder, "cards")
        return program, mode + ["--memcard-dir", cards] + args, os.path.join(folder, "work"), windowed, path

    def test_table(self):
        cases = [(name, prepare, goes_on, line, status, kind_name, make, kind)
                 for name, prepare, goes_on, line, status in self.names() for kind_name, make, kind in KINDS]
        # Every copy of the program is made before any run starts (a copy still open for writing
        # in a child started meanwhile could not be run).
        runs = [self.prepare(i, c[0], c[1], c[6]) for i, c in enumerate(cases)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            futures = [pool.submit(run, program, args, cwd, c[2], windowed)
                       for c, (program, args, cwd, windowed, _) in zip(cases, runs)]
            results = [(f.result(), r[4]) for f, r in zip(futures, runs)]
        for (name, _, goes_on, line, status, kind_name, _, kind), ((rc, out, err, on_time), path) in zip(cases,
                                                                                                       results):
            with self.subTest(name=name, kind=kind_name):
                self.assertTrue(on_time, "the run %s in time:\n%s" % ("did not go on" if goes_on else "did not end",
                                                                   err[-3000:]))
                self.assertEqual(rc, status, err[-3000:])
                text = line.format(p=path, k=kind, m=os.path.join(os.path.dirname(path).replace(
                    os.sep + "payload", ""), "manifest.toml"))
                self.assertEqual(err.count(text), 1, "%r not said once:\n%s" % (text, err[-3000:]))
                # No other file is said to be left aside.
                aside = [l + "\n" for l in err.splitlines() if any(w in l for w in (
                    "not a regular file", "; not used", "; not read", "; not written", "are not used"))]
                self.assertEqual(aside, [text], err[-3000:])
                # Nothing of it was read: /dev/zero would have filled memory.
                self.assertNotIn("bad_alloc", err)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
