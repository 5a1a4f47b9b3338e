#!/bin/sh
# Seeds of the mod package fuzz targets: manifests, selection files, small archives and
# translation files.
#   make_seeds.sh SOURCE_DIR SEEDS_DIR      (writes SEEDS_DIR/manifest, SEEDS_DIR/zip, SEEDS_DIR/xlate and SEEDS_DIR/resolution)
set -eu
OUT=$2
mkdir -p "$OUT/manifest" "$OUT/zip" "$OUT/xlate"
printf '[[entry]]\nsrc_hex = "8341834a"\nen = "Hi\\nthere"\nit = "Ciao"\nterm = "ffff"\nram_addr = 0x80010000\n[[entry]]\nsrc_hex = "414243"\nen = "\357\274\241 \303\251"\nterm = "none"\n' > "$OUT/xlate/entries"
printf '[[glyph_label]]\naddr = 0x80040000\nsrc_hex = "41424344"\nen = "AB"\nwidth = 7\n[[msg_sep]]\naddr = 0x80050000\n[[msg_sep]]\n[[vram_patch]]\nx = 4\ny = 2\nw = 2\nh = 1\nsrc_hex = "01000200"\nen_hex = "1100"\nit_hex = "11001200"\n' > "$OUT/xlate/fixed"
printf 'entry = [1, 2]\n[other]\nkey = "v"\n' > "$OUT/xlate/odd"
python3 - "$OUT/manifest" "$OUT/zip" <<'PY'
import io, os, sys, zipfile, zlib
m, z = sys.argv[1], sys.argv[2]
head = 'format_version = 6\nid = "pkg"\nversion = "1.0.0-rc.1"\nname = "P"\n[[target]]\ngame_id = "g"\ndisc_sha256 = "%s"\n' % ('2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824')
feat = '[[feature]]\nid = "f"\nname = "F"\n[[feature]]\nid = "g"\nname = "G"\nchannel = "developer"\n'
opts = ('[[option]]\nfeature = "f"\nid = "n"\nlabel = "N"\ntype = "integer"\nmin = 0\nmax = 255\nstep = 1\ndefault = 3\n'
        '[[option]]\nfeature = "f"\nid = "m"\nlabel = "M"\ntype = "integer"\nmin = 0\nmax = 255\ndefault = 9\n'
        '[[option]]\nfeature = "f"\nid = "b"\nlabel = "B"\ntype = "boolean"\ndefault = "true"\n'
        '[[option]]\nfeature = "g"\nid = "c"\nlabel = "C"\ntype = "choice"\ndefault = "x"\n[[option.choice]]\nvalue = "x"\nlabel = "X"\n')
cons = ('[[constraint]]\nfeature = "f"\nkind = "ordered_integer"\ndirection = "nondecreasing"\noptions = ["n", "m"]\n'
        '[[constraint]]\nfeature = "f"\nkind = "requires_feature"\nrequires_feature = "g"\nrequires_option = "c"\nrequires_value = "x"\n')
patches = ('[[patch]]\nfeature = "f"\ntarget = "main_exe"\naddress = 0x80010000\nexpected = "0000083C00000835"\n'
           'fields = [{ offset = 0, option = "n", encoding = "mips_lui_ori_u32" }, { offset = 2, replace = "FFFF" }]\nwhen = { b = "true" }\n'
           '[[patch]]\nfeature = "f"\ntarget = "disc_user"\noffset = 2040\nexpected = "00112233"\nreplace_from = { option = "m", encoding = "u16le", offset = 1, omit_when_default = true }\n'
           'when_integer = { option = "n", op = "ge", value = 2 }\n'
           '[[overlay]]\nfeature = "f"\ntarget = "disc_raw"\noffset = 0\nfile = "hello.bin"\nsha256 = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824"\n'
           'when_feature = { package = "pkg", feature = "g", enabled = true }\n'
           '[[plugin]]\nfeature = "g"\nid = "builtin.plugin"\n[[resource]]\nfeature = "g"\nid = "r"\nlabel = "R"\nformat = "folder"\n')
open(os.path.join(m, 'feature'), 'w').write(head + feat + opts + cons + patches)
open(os.path.join(m, 'legacy'), 'w').write(head.replace('6', '2', 1) + '[[option]]\nid = "o"\nlabel = "O"\ntype = "boolean"\n'
    '[[derived_disc]]\npatch = "d.vcdiff"\npatch_sha256 = "%s"\noutput_size = 1\noutput_sha256 = "%s"\nwhen_option = "o"\nwhen_value = "true"\n' % ('a' * 64, 'b' * 64))
open(os.path.join(m, 'state'), 'w').write('format_version = 2\n[[package]]\nid = "p"\nversion = "1.0.0"\nenabled = true\n[package.values]\n"x.y" = "a\\"b"\n'
    '[[feature]]\npackage_id = "p"\nid = "f"\nenabled = false\n[feature.values]\nn = 3\n[feature.resources]\nr = "/x"\n')
for method, name in ((zipfile.ZIP_STORED, 'stored'), (zipfile.ZIP_DEFLATED, 'deflated')):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, 'w', compression=method) as a:
        a.writestr('manifest.toml', head)
        a.writestr('data/', b'')
        a.writestr('data\\x.bin', bytes(range(256)) * 20)
        a.writestr('empty', b'')
        a.comment = b'seed'
    open(os.path.join(z, name), 'wb').write(buf.getvalue())
c = zlib.compressobj(9, zlib.DEFLATED, -15)
open(os.path.join(z, 'raw_dynamic'), 'wb').write(c.compress(b'abcabcabd' * 500 + bytes(range(256))) + c.flush())
c = zlib.compressobj(1, zlib.DEFLATED, -15, 9, zlib.Z_FIXED)
open(os.path.join(z, 'raw_fixed'), 'wb').write(c.compress(b'fixed huffman ' * 40) + c.flush())
PY
# Resolution: choices read by the target's generator, from a few fixed byte strings.
mkdir -p "$OUT/resolution"
printf '\003\001\002\003\004\005\006\007\010\011\012\013\014\015\016\017\020\021\022\023\024\025\026\027\030' > "$OUT/resolution/counting"
head -c 400 /dev/zero | tr '\0' '\377' > "$OUT/resolution/ones"
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) & 255 for i in range(600)))" > "$OUT/resolution/mixed"
