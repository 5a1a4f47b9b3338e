"""Lays the BIOS fixture's three flat binaries into a 512 KiB ROM and writes two profiles:
one with the ROM's SHA-256 and one whose SHA-256 does not match."""
import hashlib
import sys

rom_path, reset, kernel, shell, profile, bad_profile, seeds = sys.argv[1:8]
rom = bytearray(0x80000)
parts = [(reset, 0x0), (kernel, 0x1E4D4), (shell, 0xA500)]
sizes = {}
for path, off in parts:
    data = open(path, "rb").read()
    rom[off:off + len(data)] = data
    sizes[off] = len(data)
with open(rom_path, "wb") as f:
    f.write(rom)
digest = hashlib.sha256(rom).hexdigest()


def profile_text(sha):
    k_hi = 0x1FC1E4D4 + sizes[0x1E4D4] - 1
    s_hi = 0x1FC0A500 + sizes[0xA500] - 1
    return f'''[program]
name = "FixtureBIOS"
id = "FIXTUREBIOS"
rom = "{rom_path}"
load_address = "0xBFC00000"
text_size = "0x80000"

[program.image]
sha256 = "{sha}"
redistributable = true

[recompiler]
seeds = "{seeds}"

[recompiler.address_model]
normalize_mask = "0x1FFFFFFF"
copy = [
  {{ name = "kernel", rom_lo = "0x1FC1E4D4", rom_hi = "0x{k_hi:08X}", ram_lo = "0x500", runtime_base = "0x80000500", dispatch_key = "ram", kernel_bless = true }},
  {{ name = "shell", rom_lo = "0x1FC0A500", rom_hi = "0x{s_hi:08X}", ram_lo = "0x30000", runtime_base = "0x80030000", dispatch_key = "rom" }},
]
'''


with open(profile, "w") as f:
    f.write(profile_text(digest))
wrong = ("0" if digest[0] != "0" else "1") + digest[1:]
with open(bad_profile, "w") as f:
    f.write(profile_text(wrong))
