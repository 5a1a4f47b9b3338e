"""psxvarnok-game headless on disc images cut short. A cue sheet whose MODE2/2352 track file
lacks part of its last sector boots the demo as the whole image does (the same picture) and
says once which file lacks how many bytes; an image cut before what the BIOS must read first
(the first sector of SYSTEM.CNF, the boot file's header and as much as that header says) says
so in one line; the whole image says neither, nor does one whose directory records claim more
than the image holds while what the BIOS reads is there.

    cut_disc_systest.py PROGRAM GAME_TOML DISC_CUE MKDISC
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

PROGRAM = GAME_TOML = DISC = MKDISC = None
RAW, COOKED = 2352, 2048
NEW_LINES = ("short of a whole 2352-byte sector", "is cut short")


def run_until_frame(disc, cwd, frame):
    env = dict(os.environ)
    env["PSX_RUN_STATS"] = str(frame)
    env.pop("PSX_FORCE_INTERP", None)
    p = subprocess.Popen([PROGRAM, "--headless", "--game", GAME_TOML, "--disc", disc, "--memcard-dir",
                          os.path.join(cwd, "cards")], cwd=cwd, env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    lines = []
    for line in p.stdout:
        lines.append(line)
        if "[run stats] frame=" in line:
            break
    p.send_signal(signal.SIGTERM)
    out, err = p.communicate(timeout=120)
    return p.returncode, "".join(lines) + out, err


def vram_crc(out):
    m = re.search(r"\[run stats\] frame=\d+ vram_crc32=([0-9A-F]{8})", out)
    assert m, out
    return m.group(1)


def root_records(image, sector_bytes, user_offset):
    """{name: (first sector, bytes, offset of the record in the image)} of the root directory, read
    straight from the image."""
    def at(lba):
        return lba * sector_bytes + user_offset

    def sector(lba):
        at = lba * sector_bytes + user_offset
        return image[at:at + COOKED]
    pvd = sector(16)
    assert pvd[1:6] == b"CD001"
    lba, size = struct.unpack_from("<I", pvd, 156 + 2)[0], struct.unpack_from("<I", pvd, 156 + 10)[0]
    data = b"".join(sector(lba + i) for i in range((size + COOKED - 1) // COOKED))
    files, i = {}, 0
    while i < len(data):
        n = data[i]
        if n == 0:
            i = (i // COOKED + 1) * COOKED
            continue
        first, length = struct.unpack_from("<I", data, i + 2)[0], struct.unpack_from("<I", data, i + 10)[0]
        name = data[i + 33:i + 33 + data[i + 32]].decode("latin-1").split(";")[0]
        files[name] = (first, length, at(lba + i // COOKED) + i % COOKED)
        i += n
    return files


def root_files(image, sector_bytes, user_offset):
    """{name: (first sector, sectors)} of the root directory, read straight from the image."""
    return {name: (first, (length + COOKED - 1) // COOKED)
            for name, (first, length, _) in root_records(image, sector_bytes, user_offset).items()}


def with_record_size(iso, name, size):
    """The 2048-byte-sector image with the root directory record of name claiming size bytes."""
    out = bytearray(iso)
    at = root_records(iso, COOKED, 0)[name][2]
    struct.pack_into("<I", out, at + 10, size)
    struct.pack_into(">I", out, at + 14, size)
    return bytes(out)


def exe_header(text_bytes):
    """A boot file's 2048-byte header whose size field (0x1C) says text_bytes follow it."""
    head = bytearray(COOKED)
    head[0:8] = b"PS-X EXE"
    struct.pack_into("<I", head, 0x1C, text_bytes)
    return bytes(head)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def cue_for(folder, stem, image):
    write(os.path.join(folder, stem + ".bin"), image)
    return write(os.path.join(folder, stem + ".cue"),
                 ('FILE "%s.bin" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n' % stem).encode())


class CutDiscs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="psxvarnok_cut_")
        with open(os.path.join(os.path.dirname(DISC), "psx_demo.bin"), "rb") as f:
            cls.image = f.read()
        assert len(cls.image) % RAW == 0
        cls.files = root_files(cls.image, RAW, 24)
        cls.whole = cls.run_in("whole", DISC, 150)

    @classmethod
    def run_in(cls, name, disc, frame):
        folder = os.path.join(cls.dir, name)
        os.makedirs(folder, exist_ok=True)
        rc, out, err = run_until_frame(disc, folder, frame)
        with open(os.path.join(folder, "psx_guest_tty.txt"), "rb") as f:
            tty = f.read().decode("latin-1")
        return rc, out, err, tty

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def new_lines(self, err):
        return [l for l in err.splitlines() if any(s in l for s in NEW_LINES)]

    def test_whole_image_says_nothing_new(self):
        rc, out, err, tty = self.whole
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.new_lines(err), [])
        self.assertIn("psxvarnok demo: booted from disc\r\n", tty)

    def test_track_file_short_of_a_sector_boots_and_names_the_bytes(self):
        for missing, said in ((608, "608 bytes"), (1, "1 byte"), (2351, "2351 bytes")):
            with self.subTest(said):
                name = "short%d" % missing
                folder = os.path.join(self.dir, name)
                os.makedirs(folder)
                # The same stem as the demo's disc, so that the game's disc list knows it.
                cue = cue_for(folder, "psx_demo", self.image[:-missing])
                rc, out, err, tty = self.run_in(name, cue, 150)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.new_lines(err), [
                    "psxvarnok: disc image file %s is %s short of a whole 2352-byte sector; its partial last "
                    "sector is left out" % (os.path.join(folder, "psx_demo.bin"), said)])
                self.assertNotIn("Disc Image Warning", err)
                self.assertIn("psxvarnok demo: booted from disc\r\n", tty)
                self.assertIn("demo: running\r\n", tty)
                self.assertEqual(vram_crc(out), vram_crc(self.whole[1]), "not the whole image's picture")

    def test_records_claiming_more_than_the_image_holds(self):
        # The demo's image as 2048-byte sectors, made raw again by the disc tool with its XA
        # stream, after a root directory record is made to claim 4 GiB less one byte: the BIOS
        # reads only SYSTEM.CNF's first sector and as much of the boot file as its header says.
        iso = b"".join(self.image[i + 24:i + 24 + COOKED] for i in range(0, len(self.image), RAW))
        for name in ("SYSTEM.CNF", "SLUS_990.01"):
            with self.subTest(name):
                folder = os.path.join(self.dir, "claims_" + name)
                os.makedirs(folder)
                write(os.path.join(folder, "claims.iso"), with_record_size(iso, name, 0xFFFFFFFF))
                subprocess.run([MKDISC, "claims.iso", ".", "psx_demo", "--xa", "DEMO/STREAM.XA:1"], cwd=folder,
                               check=True, timeout=60)
                with open(os.path.join(folder, "psx_demo.bin"), "rb") as f:
                    made = f.read()
                self.assertEqual(len(made), len(self.image))
                self.assertEqual(root_records(made, RAW, 24)[name][1], 0xFFFFFFFF)
                rc, out, err, tty = self.run_in("claims_" + name, os.path.join(folder, "psx_demo.cue"), 150)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.new_lines(err), [])
                self.assertIn("psxvarnok demo: booted from disc\r\n", tty)
                self.assertEqual(vram_crc(out), vram_crc(self.whole[1]), "not the whole image's picture")

    def test_image_cut_before_the_first_file_the_bios_loads(self):
        # The demo's disc holds its boot file before SYSTEM.CNF; a second disc, made here, holds
        # SYSTEM.CNF first and PSX.EXE, the boot file it names, after it.
        stage = os.path.join(self.dir, "stage")
        os.makedirs(os.path.join(stage, "files"))
        write(os.path.join(stage, "files", "SYSTEM.CNF"), b"BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\n")
        write(os.path.join(stage, "files", "PSX.EXE"), exe_header(8 * COOKED) + bytes(8 * COOKED))
        write(os.path.join(stage, "sort.txt"), b"files/PSX.EXE -10\n")
        subprocess.run(["genisoimage", "-quiet", "-V", "CUTTEST", "-sysid", "PLAYSTATION", "-sort", "sort.txt",
                        "-o", "boot.iso", "files"], cwd=stage, check=True, timeout=60)
        with open(os.path.join(stage, "boot.iso"), "rb") as f:
            iso = f.read()
        iso_files = root_files(iso, COOKED, 0)
        cnf, exe = iso_files["SYSTEM.CNF"], iso_files["PSX.EXE"]
        self.assertLess(cnf[0], exe[0])
        demo_cnf, demo_boot = self.files["SYSTEM.CNF"], self.files["SLUS_990.01"]
        self.assertLess(demo_boot[0], demo_cnf[0])
        self.assertEqual(exe[1], 9)
        # The boot file's record says one sector while its header says 0x01020801 bytes follow
        # (8258 sectors, the last of them holding one byte).
        one = bytearray(with_record_size(iso, "PSX.EXE", COOKED))
        one[exe[0] * COOKED:exe[0] * COOKED + COOKED] = exe_header(0x01020801)
        # A first sector the BIOS cannot read stops the game; a program whose header runs on past
        # the end is only loaded short.
        cannot, short = "so the game cannot start", "so the program the BIOS loads from it lacks the part past the " \
                                                     "image's end"
        cuts = [
            # name, disc, sectors kept, the line
            ("boot file", write(os.path.join(stage, "cut.iso"), iso[:(exe[0] + 2) * COOKED]), exe[0] + 2,
             "the boot file PSX.EXE that SYSTEM.CNF names lies at sectors %d-%d" % (exe[0], exe[0] + exe[1] - 1), short),
            ("boot file header", write(os.path.join(stage, "one.iso"), one[:(exe[0] + 2) * COOKED]), exe[0] + 2,
             "the boot file PSX.EXE that SYSTEM.CNF names lies at sectors %d-%d" % (exe[0], exe[0] + 8258), short),
            ("boot file from its first sector", write(os.path.join(stage, "none.iso"), iso[:exe[0] * COOKED]), exe[0],
             "the boot file PSX.EXE that SYSTEM.CNF names lies at sector %d" % exe[0], cannot),
            ("SYSTEM.CNF", None, demo_cnf[0], "SYSTEM.CNF lies at sector %d" % demo_cnf[0], cannot),
        ]
        for name, disc, kept, what, why in cuts:
            with self.subTest(name):
                if disc is None:
                    folder = os.path.join(self.dir, "cnf")
                    os.makedirs(folder)
                    disc = cue_for(folder, "psx_demo", self.image[:kept * RAW])
                rc, out, err, tty = self.run_in(name.replace(" ", "_"), disc, 20)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.new_lines(err), [
                    "psxvarnok: disc image %s is cut short: %s, beyond the image's %d sectors, %s" % (disc, what, kept,
                                                                                                      why)])

    def test_whole_images_whose_boot_record_names_no_program(self):
        # The demo's raw image with SYSTEM.CNF's BOOT line naming a folder or a data file, or the
        # boot file's record pointing at sector 16 (the volume descriptor): what lies there is no
        # program's header, so nothing is said of its size words (each reads as more sectors than
        # the image has: a folder's volume sequence word, a data word set so, the system name's
        # blanks).
        image = bytearray(self.image)
        records = root_records(self.image, RAW, 24)
        cnf_at = records["SYSTEM.CNF"][0] * RAW + 24
        folder_lba = records["DEMO"][0]  # the DEMO folder's own records, read for DEMO.DAT
        dat_lba = None
        data = self.image[folder_lba * RAW + 24:folder_lba * RAW + 24 + COOKED]
        i = 0
        while i < len(data) and data[i]:
            if data[i + 33:i + 33 + data[i + 32]].decode("latin-1").split(";")[0] == "DEMO.DAT":
                dat_lba = struct.unpack_from("<I", data, i + 2)[0]
            i += data[i]
        self.assertIsNotNone(dat_lba)

        def with_boot(line):
            out = bytearray(image)
            text = line.ljust(records["SYSTEM.CNF"][1], b" ")
            out[cnf_at:cnf_at + len(text)] = text
            return out

        def with_word(out, lba, word):
            out = bytearray(out)
            struct.pack_into("<I", out, lba * RAW + 24 + 0x1C, word)
            return out

        boot_at = records["SLUS_990.01"][2]
        at16 = bytearray(image)
        struct.pack_into("<I", at16, boot_at + 2, 16)
        struct.pack_into(">I", at16, boot_at + 6, 16)
        end = len(self.image) // RAW
        cases = [
            ("a BOOT line naming a folder", with_boot(b"BOOT = cdrom:\\DEMO;1\r\n"), folder_lba),
            ("a BOOT line naming a data file", with_word(with_boot(b"BOOT = cdrom:\\DEMO\\DEMO.DAT;1\r\n"), dat_lba,
                                                         0x7FFFFFFF), dat_lba),
            ("a boot record pointing at sector 16", at16, 16),
        ]
        for name, made, lba in cases:
            with self.subTest(name):
                # What the check would have taken for a program's size: far past the image's end.
                word = struct.unpack_from("<I", made, lba * RAW + 24 + 0x1C)[0]
                self.assertGreater(lba + (word + COOKED - 1) // COOKED, end)
                folder = os.path.join(self.dir, "named_" + name.replace(" ", "_"))
                os.makedirs(folder)
                rc, out, err, tty = self.run_in(os.path.basename(folder), cue_for(folder, "psx_demo", bytes(made)), 20)
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.new_lines(err), [])

    def test_image_cut_in_its_last_text_sector_boots_and_is_not_said_to_stop(self):
        # The demo's files on a disc made here with its boot file last, then cut by that file's
        # last sector: the header and all but the last text sector are there, and the game boots.
        stage = os.path.join(self.dir, "last")
        files = os.path.join(os.path.dirname(DISC), "files")
        shutil.copytree(files, os.path.join(stage, "files"))
        write(os.path.join(stage, "sort.txt"), b"files/SLUS_990.01 -10\n")
        subprocess.run(["genisoimage", "-quiet", "-no-pad", "-V", "PSXDEMO", "-sysid", "PLAYSTATION", "-sort",
                        "sort.txt", "-o", "last.iso", "files"], cwd=stage, check=True, timeout=60)
        subprocess.run([MKDISC, "last.iso", ".", "psx_demo", "--xa", "DEMO/STREAM.XA:1"], cwd=stage, check=True,
                       timeout=60)
        with open(os.path.join(stage, "psx_demo.bin"), "rb") as f:
            made = f.read()
        first, sectors = root_files(made, RAW, 24)["SLUS_990.01"]
        self.assertEqual(first + sectors, len(made) // RAW, "the boot file is not the image's last file")
        folder = os.path.join(self.dir, "last_cut")
        os.makedirs(folder)
        disc = cue_for(folder, "psx_demo", made[:-RAW])
        rc, out, err, tty = self.run_in("last_cut", disc, 150)
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.new_lines(err), [
            "psxvarnok: disc image %s is cut short: the boot file SLUS_990.01 that SYSTEM.CNF names lies at sectors "
            "%d-%d, beyond the image's %d sectors, so the program the BIOS loads from it lacks the part past the "
            "image's end" % (disc, first, first + sectors - 1, first + sectors - 1)])
        self.assertIn("psxvarnok demo: booted from disc\r\n", tty)


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC, MKDISC = (os.path.abspath(a) for a in sys.argv[1:5])
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
