#!/usr/bin/env python3
"""Fails when C++ code outside config/toml_input calls the TOML library's parser directly.

Every TOML read goes through config/toml_input.h, which checks the bytes are UTF-8 before the
library sees them (the library reads past its buffer on some ill-formed sequences).
Usage: toml_entry_check.py SOURCE_DIR
"""
import os
import re
import sys

ENTRY = {os.path.join("config", "toml_input.h"), os.path.join("config", "toml_input.cpp")}
SKIP_DIRS = {".git", "third_party"}
CALL = re.compile(r"\btoml::(?:try_)?parse(?:_str)?\s*[<(]")
STRING = re.compile(r'"(?:\\.|[^"\\])*"')


def offenders(root):
    found = []
    for base, dirs, files in os.walk(root):
        # Build trees (anything holding a CMakeCache.txt) are not sources.
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS
                   and not os.path.exists(os.path.join(base, d, "CMakeCache.txt"))]
        for name in files:
            if not name.endswith((".cpp", ".h", ".hpp", ".cc", ".c")):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            if rel in ENTRY:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    code = STRING.sub('""', line.split("//", 1)[0])
                    if CALL.search(code):
                        found.append(f"{rel}:{number}: {line.strip()}")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = offenders(sys.argv[1])
    for line in found:
        print(f"direct toml parse outside config/toml_input: {line}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
