# cmake -DIN=openbios.toml -DROM=openbios.bin -DSEEDS=ob_seeds.txt -DOUT=profile.toml -P profile.cmake
# The build's copy of the BIOS profile: the ROM's SHA-256 filled in, rom and seeds pointing at
# this build's files (absolute paths).
file(READ ${IN} _text)
file(SHA256 ${ROM} _sha)
string(REPLACE "[program.image]\n" "[program.image]\nsha256 = \"${_sha}\"\n" _text "${_text}")
string(REGEX REPLACE "\nrom = \"[^\"]*\"" "\nrom = \"${ROM}\"" _text "${_text}")
string(REGEX REPLACE "\nseeds = \"[^\"]*\"" "\nseeds = \"${SEEDS}\"" _text "${_text}")
file(WRITE ${OUT}.tmp "${_text}")
file(RENAME ${OUT}.tmp ${OUT})
