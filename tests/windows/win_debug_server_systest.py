"""The debug server of the Windows build under wine, answered over loopback to this (Linux)
side's client: ping on the I/O thread, a malformed line, and quit through the poll.

    win_debug_server_systest.py WINE_RUN SERVER_EXE
"""
import json
import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "diagnostics", "server"))
import debug_client  # noqa: E402

WINE_RUN = SERVER = None


class WinDebugServer(unittest.TestCase):
    def test_answers_the_linux_client(self):
        with socket.socket() as s:  # a port free right now on this side's loopback
            s.bind(("127.0.0.1", 0))
            want = s.getsockname()[1]
        p = subprocess.Popen([WINE_RUN, SERVER, str(want)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            seen = []
            for line in p.stdout:
                seen.append(line)
                if line.startswith("listening "):
                    break
            self.assertTrue(seen and seen[-1].startswith("listening "), "".join(seen))
            port = int(seen[-1].split()[1])
            self.assertEqual(port, want)
            self.assertEqual(debug_client.request(port, '{"id":0,"cmd":"ping"}').decode().strip(), debug_client.PONG)
            bad = json.loads(debug_client.request(port, "not json").decode().splitlines()[0])
            self.assertFalse(bad["ok"])
            reply = json.loads(debug_client.request(port, '{"id":7,"cmd":"quit"}').decode().splitlines()[0])
            self.assertEqual((reply["id"], reply["ok"]), (7, True))
            out, err = p.communicate(timeout=60)
            self.assertEqual(p.returncode, 0, out + err)
        finally:
            if p.poll() is None:
                p.kill()
                p.communicate()


if __name__ == "__main__":
    WINE_RUN, SERVER = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0]])
