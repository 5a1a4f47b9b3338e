#!/usr/bin/env python3
"""Reads a TOML file with tomllib and compares it with the expected values in a JSON file.

Usage: settings_tomllib_check.py FILE.toml EXPECTED.json
Exit status 0 when every table and value matches, 1 otherwise (differences on stdout)."""
import json
import math
import sys
import tomllib


def diff(path, got, want, out):
    if isinstance(want, dict):
        if not isinstance(got, dict):
            out.append(f"{path}: expected a table, got {got!r}")
            return
        for k in sorted(set(got) | set(want)):
            if k not in got:
                out.append(f"{path}.{k}: missing")
            elif k not in want:
                out.append(f"{path}.{k}: unexpected {got[k]!r}")
            else:
                diff(f"{path}.{k}", got[k], want[k], out)
    elif isinstance(want, bool) or isinstance(got, bool):
        if type(got) is not type(want) or got != want:
            out.append(f"{path}: {got!r} != {want!r}")
    elif isinstance(want, float):
        if not isinstance(got, float) or not math.isclose(got, want, rel_tol=1e-9):
            out.append(f"{path}: {got!r} != {want!r}")
    elif type(got) is not type(want) or got != want:
        out.append(f"{path}: {got!r} != {want!r}")


def main():
    with open(sys.argv[1], "rb") as f:
        got = tomllib.load(f)
    with open(sys.argv[2], "r", encoding="utf-8") as f:
        want = json.load(f)
    problems = []
    diff("", got, want, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
