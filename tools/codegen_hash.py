#!/usr/bin/env python3
"""Independent reference for the overlay code-generation hash of a game TOML.

Reads the file with tomllib and feeds the byte stream (tags, little-endian words, flags) into
32-bit FNV-1a seeded with 0x8FA669A6. Prints the hash as eight lower-case hex digits.
Usage: codegen_hash.py GAME_TOML   (or --vectors to print the three fixed records' hashes)
"""
import re
import sys
import tomllib

SEED = 0x8FA669A6
PRIME = 0x01000193
M32 = 0xFFFFFFFF


class Hash:
    def __init__(self):
        self.state = SEED

    def byte(self, b):
        self.state = ((self.state ^ b) * PRIME) & M32

    def tag(self, name):
        for b in name.encode("ascii"):
            self.byte(b)
        self.byte(0)

    def word(self, w):
        w &= M32
        for i in range(4):
            self.byte((w >> (8 * i)) & 0xFF)

    def flag(self, v):
        self.word(1 if v else 0)

    def words(self, name, values):
        self.tag(name)
        uniq = sorted(set(v & M32 for v in values))
        self.word(len(uniq))
        for v in uniq:
            self.word(v)


def hexval(text):
    m = re.match(r"\s*([+-]?)(0[xX](?=[0-9a-fA-F]))?([0-9a-fA-F]+)", text)
    if not m:
        raise ValueError("not hex: %r" % text)
    v = int(m.group(3), 16)
    if v > M32:
        raise ValueError("out of range: %r" % text)
    return (-v) & M32 if m.group(1) == "-" else v


def hexlist(table, key):
    return [hexval(s) for s in table.get(key, [])]


CULL_LISTS = [
    ("cull_bias", "bias_sites"), ("cull_range", "range_sites"), ("cull_a1", "a1_sites"),
    ("cull_screen_x", "screen_x_sites"), ("cull_slti", "slti_sites"),
    ("cull_slti_lower", "slti_lower_sites"), ("cull_bltz", "bltz_sites"),
    ("cull_negsub", "negsub_sites"), ("cull_vxrange", "vxrange_sites"),
    ("cull_depth", "depth_sites"), ("cull_plane_nx", "plane_nx_sites"),
    ("cull_xclip_load", "xclip_load_sites"), ("cull_nclip_keep", "nclip_keep_sites"),
    ("cull_nclip_exact", "nclip_exact_sites"), ("cull_branch_keep", "branch_keep_sites"),
]


def record_from_toml(doc):
    ws = doc.get("widescreen", {})
    cull = ws.get("cull", {})
    rc = doc.get("recompiler", {})
    r = {}
    r["sprite_tag_funcs"] = hexlist(ws, "sprite_tag_funcs")
    r["mod_function_entry_funcs"] = hexlist(rc, "mod_function_entry_funcs")
    for tag, key in CULL_LISTS:
        r[tag] = hexlist(cull, key)
    r["cull_w_imms"] = hexlist(cull, "screen_w_imms") if "screen_w_imms" in cull else [0x140, 0x141]
    r["cull_h_imms"] = hexlist(cull, "screen_h_imms") if "screen_h_imms" in cull else [0xE0, 0xF1]
    bd = ws.get("backdrop", {})
    r["backdrop_x"] = hexlist(bd, "x_sites")
    r["backdrop_unsquash"] = hexlist(bd, "unsquash_funcs")
    r["auto_screen_x"] = bool(cull.get("auto_screen_x", False))
    r["auto_backdrop"] = bool(cull.get("auto_backdrop", False))
    bg = ws.get("bg2d", {})
    r["bg2d_init_func"] = hexval(bg["init_func"]) if "init_func" in bg else 0
    r["guard"] = cull.get("guard_pixels", 0)
    r["activation_guard"] = cull.get("activation_guard_pixels", 0)
    r["signed_x_bounds"] = [(hexval(e["address"]), hexval(e["expected"])) for e in ws.get("signed_x_bound", [])]
    r["keep"] = [(hexval(e["address"]), hexval(e["expected"]), e["result"]) for e in cull.get("keep", [])]
    r["angle"] = [(hexval(e["address"]), hexval(e["expected"])) for e in cull.get("angle", [])]
    cone = cull.get("aspect_cone")
    sites, settings = [], [0] * 17
    if cone is not None:
        def lenient(t, k):
            v = t.get(k)
            return v if isinstance(v, int) and not isinstance(v, bool) else None
        regs = [cone["object_reg"], cone["x_reg"], cone["z_reg"], cone["y_reg"]]
        settings = ([hexval(cone["forward_addr"]), cone["object_type_offset"]] + regs +
                    [lenient(cone, "hysteresis_pixels") or 0, lenient(cone, "queue_reserve") or 0] +
                    [hexval(s) for s in cone["queue_count_addrs"]] + list(cone["queue_capacities"]) +
                    [hexval(s) for s in cone["queue_type_masks"]])
        for e in cone.get("sites", []):
            addr, exp = hexval(e["address"]), hexval(e["expected"])
            thr = lenient(e, "cosine_threshold")
            if thr is None:
                thr = (exp & 0xFFFF) if (exp >> 26) == 0x0A else -1
            site_regs = [lenient(e, k) if lenient(e, k) is not None else regs[i]
                         for i, k in enumerate(["object_reg", "x_reg", "z_reg", "y_reg"])]
            guard = e.get("queue_guard", True)
            if not isinstance(guard, bool):
                guard = True
            sites.append((addr, exp, thr, *site_regs, guard))
    r["cone_sites"] = sites
    r["cone_settings"] = settings
    r["patches"] = [(hexval(p["address"]), hexval(p["expected"]), hexval(p["replacement"]))
                    for p in rc.get("patch", [])]
    r["load_charge_batch"] = bool(rc.get("load_charge_batch", False))
    funcs = hexlist(rc, "load_charge_batch_funcs")
    if r["load_charge_batch"] and not funcs:
        funcs = hexlist(rc, "hot_funcs")
    r["load_charge_batch_funcs"] = funcs
    return r


def empty_record(imms=True):
    r = {"sprite_tag_funcs": [], "mod_function_entry_funcs": []}
    for tag, _ in CULL_LISTS:
        r[tag] = []
    r["cull_w_imms"] = [0x140, 0x141] if imms else []
    r["cull_h_imms"] = [0xE0, 0xF1] if imms else []
    r.update(backdrop_x=[], backdrop_unsquash=[], auto_screen_x=False, auto_backdrop=False, bg2d_init_func=0,
             guard=0, activation_guard=0, signed_x_bounds=[], keep=[], angle=[], cone_sites=[],
             cone_settings=[0] * 17, patches=[], load_charge_batch=False, load_charge_batch_funcs=[])
    return r


def digest(r):
    h = Hash()
    h.words("sprite_tag_funcs", r["sprite_tag_funcs"])
    h.words("mod_function_entry_funcs", r["mod_function_entry_funcs"])
    for tag, _ in CULL_LISTS:
        h.words(tag, r[tag])
    h.words("cull_w_imms", r["cull_w_imms"])
    h.words("cull_h_imms", r["cull_h_imms"])
    h.words("backdrop_x", r["backdrop_x"])
    h.words("backdrop_unsquash", r["backdrop_unsquash"])
    h.tag("flags")
    h.flag(r["auto_screen_x"])
    h.flag(r["auto_backdrop"])
    h.word(r["bg2d_init_func"])
    h.word(r["guard"])
    h.word(r["activation_guard"])
    for tag, key in (("signed_x_bounds", "signed_x_bounds"), ("cull_keep", "keep"), ("cull_angle", "angle")):
        entries = sorted(r[key], key=lambda e: tuple(x & M32 for x in e))
        h.tag(tag)
        h.word(len(entries))
        for e in entries:
            for x in e:
                h.word(x)
    sites = sorted(r["cone_sites"], key=lambda s: (s[0], s[1]))
    h.tag("aspect_cone")
    h.word(len(sites))
    for s in sites:
        for x in s[:7]:
            h.word(x)
        h.flag(s[7])
    for x in r["cone_settings"]:
        h.word(x)
    patches = sorted(r["patches"], key=lambda p: (p[0] & 0x1FFFFFFF, p[1], p[2]))
    h.tag("instruction_patches")
    h.word(len(patches))
    for p in patches:
        for x in p:
            h.word(x)
    h.tag("load_charge_batch")
    h.flag(r["load_charge_batch"])
    funcs = sorted(r["load_charge_batch_funcs"])
    h.word(len(funcs))
    for f in funcs:
        h.word(f)
    return h.state


def main(argv):
    if len(argv) == 2 and argv[1] == "--vectors":
        tagged = empty_record()
        tagged["sprite_tag_funcs"] = [0x80012340, 0x80012340, 0x80010000]
        for r in (empty_record(), tagged, empty_record(imms=False)):
            print("%08x" % digest(r))
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], "rb") as f:
        doc = tomllib.load(f)
    print("%08x" % digest(record_from_toml(doc)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
