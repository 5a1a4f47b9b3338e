"""Every embedded SPIR-V module passes spirv-val for Vulkan 1.1, and the seven are all there.

    spirv_val_all.py SPIRV_VAL MODULE...
"""
import os
import subprocess
import sys

EXPECTED = {"spv_geo_vert", "spv_geo_frag", "spv_geo_tex_vert", "spv_geo_tex_frag", "spv_blit_vert",
            "spv_blit_frag", "spv_pack_comp"}


def main():
    tool, modules = sys.argv[1], sys.argv[2:]
    names = {os.path.splitext(os.path.basename(m))[0] for m in modules}
    if names != EXPECTED:
        print("modules differ from the seven expected:", sorted(names))
        return 1
    for m in modules:
        with open(m, "rb") as f:
            head = f.read(4)
        if head != b"\x03\x02\x23\x07":
            print("not a SPIR-V module:", m)
            return 1
        r = subprocess.run([tool, "--target-env", "vulkan1.1", m], capture_output=True, text=True)
        if r.returncode != 0:
            print("spirv-val rejected", m, r.stdout, r.stderr)
            return 1
        print("valid:", m)
    return 0


sys.exit(main())
