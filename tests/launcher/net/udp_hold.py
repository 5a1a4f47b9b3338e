#!/usr/bin/env python3
"""Holds UDP ports for the port-search test: binds an ephemeral port and, when it can, 7778
(both on 0.0.0.0), writes "EPHEMERAL HELD7778" (HELD7778 is 0 when 7778 was taken) to READY,
then waits until STOP exists (at most 60 s).

  udp_hold.py READY STOP
"""
import os
import socket
import sys
import time

ready, stop = sys.argv[1], sys.argv[2]
a = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
a.bind(("0.0.0.0", 0))
b = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
try:
    b.bind(("0.0.0.0", 7778))
    held = 7778
except OSError:
    held = 0
with open(ready + ".tmp", "w") as f:
    f.write("%d %d\n" % (a.getsockname()[1], held))
os.rename(ready + ".tmp", ready)
end = time.time() + 60
while not os.path.exists(stop) and time.time() < end:
    time.sleep(0.02)
