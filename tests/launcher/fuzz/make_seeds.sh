#!/bin/sh
# Seeds of the launcher's fuzz targets: binding files, the netplay settings file and scripts.
#   make_seeds.sh SOURCE_DIR SEEDS_DIR
# The input_ini and keymap targets read two and five bytes of choices before the file's text.
set -eu
OUT=$2
mkdir -p "$OUT/keybinds" "$OUT/input_ini" "$OUT/keymap" "$OUT/script" "$OUT/netplay_settings"
printf '# keys\n[player1]\nup        = Up\ncross     = X, Mouse1\ncircle    = ,, Comma\nsquare    = None\n\n[player2]\ntriangle  = Keypad 8\nl1 = Left Shift,Right Ctrl\n[player5]\nrs_up = Mouse5\n[player9]\nup = A\n' > "$OUT/keybinds/psx"
printf '[player1]\na = X\nb = Return\nselect = Right Shift\n[player2]\nstart = enter\nl2 = lctrl\nr3 = Backslash\n[other]\nx = y\n' > "$OUT/keybinds/pair"
printf '\r\n[player3]\r\n  ls_left=Left ;x\r\nrs_down = Mouse2 , Q\r\n' > "$OUT/keybinds/crlf"
printf '\002\003; mapping\n[controller]\nenabled = true\n\n[gamepads]\n03000000de280000ff11000001000000 = Steam Pad\nabc = My = Pad\n\n[mapping]\nup = dpup, dpdown\ncross = none\n\n[mapping.03000000de280000ff11000001000000]\ndeadzone = 25\nname_custom = 1\nleft = leftx-\nls_up = disabled\n\n[mapping.ABC]\nname = Old\nl2 = lefttrigger\n' > "$OUT/input_ini/store"
printf '\004\001[mapping]\nup = a\n[Mapping.x]\nrs_up = righty-\n[user]\nkeep = me\n' > "$OUT/input_ini/user"
printf '\001\122\000\001\000[Video]\nScale = 2\n\n[KeyMap]\n# Reset = Ctrl+R\nFullscreen = Alt+Return # comment\nPause=Shift+P\n[keymap]\nTurbo = Tab\n' > "$OUT/keymap/two"
printf '\016\072\200\003\002[Audio]\nVolume = 3\n' > "$OUT/keymap/none"
printf 'view:settings; player:3;wait:2;caphk:4;capbtn:6;key:escape;key:Nope;text:hello;click:10,20;size:640x480;shot:x.png;quit' > "$OUT/script/all"
printf ';;  view:lobby;;player:-4;wait:-1;;unknown;view:netplay' > "$OUT/script/odd"
printf 'lobby_url=wss://lobby.example/x\npreferred_ip=192.168.1.7\npreferred_port=7000\n' > "$OUT/netplay_settings/full"
printf 'lobby_url=\r\npreferred_ip=\377\376abc\r\nnoequals\npreferred_port=1=2\nlobby_url=a=b\n' > "$OUT/netplay_settings/odd"
