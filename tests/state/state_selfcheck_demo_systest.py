"""The determinism self-check in psxvarnok-game on the demo disc, headless (PSX_RB_SELFCHECK=1,
PSX_RB_SELFCHECK_INTERVAL=120): every window PASSes, and replay 1 starts on the recorded run.
Its clock and devices agree with the recording at once; what still differs is the restore's own
steps, each in the SPU/MDEC digest ("aux") alone:
- the first window: the MDEC has never decoded, which its snapshot keeps as 1000 cycles ago, so
  from row 0 on the restored MDEC reads as one that decoded just before the snapshot;
- every window: the rollback hook restarts the audio pump's cycle bookkeeping, so the first pump
  after the load renders no SPU frames where the recording rendered a frame's worth: the rows
  agree up to that pump (row 0) and differ in the SPU from row 1 on.

    state_selfcheck_demo_systest.py PROGRAM GAME_TOML DISC_CUE
"""
import os
import re
import subprocess
import sys
import tempfile
import threading
import unittest

PROGRAM = GAME_TOML = DISC = None
REPORT = re.compile(r"psxvarnok: selfcheck win#(\d+) (PASS|FAIL) .*; (restore-drift [^;]*?) \(pass=")


class SelfcheckOnTheDemo(unittest.TestCase):
    def test_restore_drift_is_the_restore_steps_alone(self):
        env = dict(os.environ)
        env.pop("PSX_FORCE_INTERP", None)
        env.update({"PSX_RB_SELFCHECK": "1", "PSX_RB_SELFCHECK_INTERVAL": "120", "SDL_AUDIODRIVER": "dummy"})
        with tempfile.TemporaryDirectory() as cwd:
            p = subprocess.Popen([PROGRAM, "--no-launcher", "--headless", "--game", GAME_TOML, "--disc", DISC,
                                  "--memcard-dir", cwd], cwd=cwd, env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
            guard = threading.Timer(400, p.kill)  # a stuck run ends; the windows themselves end the run
            guard.start()
            reports, tail = [], []
            try:
                for line in p.stdout:
                    tail = (tail + [line])[-40:]
                    m = REPORT.match(line)
                    if m:
                        reports.append((int(m.group(1)), m.group(2), m.group(3)))
                        if len(reports) == 3:
                            break
            finally:
                guard.cancel()
                p.kill()
                p.wait()
        self.assertEqual(len(reports), 3, "".join(tail))
        self.assertEqual([r[1] for r in reports], ["PASS"] * 3)
        self.assertEqual(reports[0][2], "restore-drift 32/32 (first idx=0 parts=aux)")
        for r in reports[1:]:
            self.assertEqual(r[2], "restore-drift 31/32 (first idx=1 parts=aux)", "window %d" % r[0])


if __name__ == "__main__":
    PROGRAM, GAME_TOML, DISC = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1])
