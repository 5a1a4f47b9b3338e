#!/usr/bin/env python3
"""Checks the capture history of a demo run: every file parses with json as a list of capture
windows of the v2 schema with consistent sizes and lists, and at least one window starts at the
second part's load address and holds, byte for byte, the part's loaded code page.

    check_capture.py HISTORY_DIR PART2_EXE
"""
import base64
import json
import os
import struct
import sys


def main(history, exe_path):
    with open(exe_path, "rb") as f:
        exe = f.read()
    load, size = struct.unpack_from("<II", exe, 0x18)
    image = exe[2048:2048 + size]
    code_page = image[:4096]
    seen = False
    names = sorted(n for n in os.listdir(history) if n.endswith(".json"))
    if not names:
        print("no capture in", history)
        return 1
    for name in names:
        with open(os.path.join(history, name), "rb") as f:
            doc = json.load(f)
        assert isinstance(doc, list), name
        for w in doc:
            assert w["schema"] == "psxvarnok overlay capture v2", name
            start = int(w["load_addr"], 16)
            data = base64.b64decode(w["bytes_b64"], validate=True)
            assert len(data) == w["size"], name
            assert w["guard_bytes"] == (4 if (start & 0x1FFFFF) + w["size"] < 0x200000 else 0), name
            assert (w["size"] - w["guard_bytes"]) % 4096 == 0, name
            assert w["seeds"] == w["dispatch_entry_pcs"] and w["function_entry_pcs"] == [], name
            for key in ("executed_pcs", "dispatch_entry_pcs"):
                pcs = [int(p, 16) for p in w[key]]
                assert pcs == sorted(pcs) and all(start <= p < start + w["size"] for p in pcs), (name, key)
            if start == load:
                if data[:4096] != code_page:
                    print("%s: the window at 0x%08X differs from the loaded part" % (name, start))
                    return 1
                if load not in [int(p, 16) for p in w["dispatch_entry_pcs"]]:
                    print("%s: the part's entry is not among the dispatch entries" % name)
                    return 1
                seen = True
    if not seen:
        print("no capture holds a window at 0x%08X" % load)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
