#!/usr/bin/env python3
"""Writes mod package trees (manifests, payloads, state.toml) into OUT/<case> and prints, per
case, "<case> <fingerprint>": the SHA-256 of the plan's canonical text built here from the
fixture's own data by the written rules, or "<case> refused" when no plan may be made."""
import hashlib
import os
import sys

OUT = sys.argv[1]
DISC = "d" * 64
PAYLOAD = b"xyz\x00\xff"


def sha(data):
    return hashlib.sha256(data).hexdigest()


def put(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def toml_str(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") + '"'


def build(case, extra_level="5", art="/pics/art.png", derived_patch="p/d.vcdiff", with_packages=True):
    root = os.path.join(OUT, case)
    os.makedirs(root, exist_ok=True)
    lines = ["source_disc=" + DISC]
    if not with_packages:
        return lines
    # "leg": a legacy package with one option and a derived disc.
    leg = os.path.join(root, "installed", "leg", "0.1.0")
    put(os.path.join(leg, derived_patch), b"VCD")
    put(os.path.join(leg, "manifest.toml"),
        'format_version = 6\nid = "leg"\nversion = "0.1.0"\nname = "Leg"\n'
        '[[target]]\ngame_id = "game"\n'
        '[[option]]\nid = "mode"\nlabel = "Mode"\ntype = "boolean"\ndefault = "false"\n'
        '[[derived_disc]]\npatch = "%s"\npatch_sha256 = "%s"\noutput_size = 4096\noutput_sha256 = "%s"\n'
        % (derived_patch, "a" * 64, "b" * 64))
    # "fx": features, options, a plain and a sparse patch, an overlay, a plugin and a resource.
    fx = os.path.join(root, "installed", "fx", "1.2.3")
    put(os.path.join(fx, "o.bin"), PAYLOAD)
    put(os.path.join(fx, "manifest.toml"),
        'format_version = 6\nid = "fx"\nversion = "1.2.3"\nname = "Fx"\n'
        '[[target]]\ngame_id = "game"\ndisc_sha256 = "%s"\n'
        '[[dependency]]\nid = "leg"\n'
        '[[feature]]\nid = "main"\nname = "Main"\ndefault_enabled = true\n'
        '[[feature]]\nid = "extra"\nname = "Extra"\n'
        '[[option]]\nfeature = "main"\nid = "speed"\nlabel = "S"\ntype = "integer"\nmin = 0\nmax = 9\ndefault = 2\n'
        '[[option]]\nfeature = "extra"\nid = "level"\nlabel = "L"\ntype = "integer"\nmin = 0\nmax = 9\ndefault = 3\n'
        '[[patch]]\nfeature = "main"\ntarget = "main_exe"\naddress = 0x1f0\nexpected = "000aff"\nreplace = "010203"\n'
        '[[patch]]\nfeature = "main"\ntarget = "main_exe"\naddress = 0\nexpected = "00000000"\n'
        'fields = [{ offset = 2, replace = "ab" }]\n'
        '[[overlay]]\nfeature = "main"\ntarget = "disc_user"\noffset = 2048\nfile = "o.bin"\nsha256 = "%s"\n'
        '[[plugin]]\nfeature = "main"\nid = "psx.bezel"\n'
        '[[resource]]\nfeature = "main"\nid = "art"\nlabel = "Art"\n'
        % (DISC, sha(PAYLOAD)))
    put(os.path.join(root, "state.toml"),
        'format_version = 2\n'
        '[[package]]\nid = "leg"\nenabled = true\n[package.values]\nmode = "true"\n'
        '[[feature]]\npackage_id = "fx"\nid = "main"\nenabled = true\n[feature.values]\nspeed = 4\n'
        '[feature.resources]\nart = %s\n'
        '[[feature]]\npackage_id = "fx"\nid = "extra"\nenabled = false\n[feature.values]\nlevel = %s\n'
        % (toml_str(art), extra_level))
    # The canonical text: packages in dependency order, then writes, overlays, derived discs,
    # plugins and resources, hex numbers without leading zeros.
    lines += [
        "leg@0.1.0",
        "feature:legacy=enabled",
        "feature:legacy:mode=true",
        "fx@1.2.3",
        "feature:main=enabled",
        "feature:main:speed=4",
        "feature:extra=disabled",
        "feature:extra:level=" + extra_level,
        "main_exe@%x:%s>%s:fx:main" % (0x1F0, bytes([0, 10, 255]).hex(), bytes([1, 2, 3]).hex()),
        "sparse_main_exe@%x:guard=%s:owned=%x=%s,:fx:main" % (0, "00000000", 2, "ab"),
        "disc_user_overlay@%x:%s:%s:fx:main" % (2048, sha(PAYLOAD), ""),
        "derived_disc:vcdiff:%s:%d:%s:leg" % ("a" * 64, 4096, "b" * 64),
        "plugin:psx.bezel:fx:main",
        "resource:fx:main:art=" + art,
    ]
    return lines


def fingerprint(lines):
    return sha(("\n".join(lines) + "\n").encode())


cases = [
    ("empty", build("empty", with_packages=False)),
    ("full", build("full")),
    ("disabled_option", build("disabled_option", extra_level="6")),
    ("other_art", build("other_art", art="/pics/other.png")),
    ("moved_patch", build("moved_patch", derived_patch="q/elsewhere.vcdiff")),
]
for name, lines in cases:
    print(name, fingerprint(lines))
build("line_break", art="/pics/a\nb.png")
print("line_break refused")
