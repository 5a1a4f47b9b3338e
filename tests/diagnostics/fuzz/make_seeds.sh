#!/bin/sh
# Seeds of the request-reader fuzz target: request lines of the shapes clients send.
#   make_seeds.sh SOURCE_DIR SEEDS_DIR      (writes SEEDS_DIR/request_readers)
set -eu
OUT=$2/request_readers
mkdir -p "$OUT"
printf '{"cmd":"frame_range","id":7,"start":2147483647,"end":"0xFFFFFFFF"}' > "$OUT/range"
printf '{"cmd":"wtrace_arm","ranges":"0x100,0x200; 0x80000300 , 0x80000400","id":"0x10"}' > "$OUT/ranges"
printf '{"cmd":"screenshot_file","path":"out/../a\\\\b\\"c.png","addr":255,"lo":"0X8001"}' > "$OUT/path"
printf '{"cmd":"pc_probe_arm","pcs":"0x80010000, 0x80020000\\t0x1234","count":-5,"seq_lo":"18446744073709551615"}' > "$OUT/probes"
printf '{"cmd":"fn_entry_dump","seq_lo":"0x10","seq_hi":99,"addr_lo":"0x80000000","addr_hi":"0x80100000","count":4096}' > "$OUT/fn"
printf '{"cmd":"xprobe_arm","addr":"0x80010000","frame":1,"x":"\001\002\037","cmd":"cyc_watch","anchor":"0x80010000","end":"0x80010100","max":3}' > "$OUT/odd"
printf '{"cmd":"sio_trace_window","seq":0,"before":2147483647,"after":2147483647}' > "$OUT/window"
