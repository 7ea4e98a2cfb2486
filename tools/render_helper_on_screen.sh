#!/usr/bin/env bash
# Captures the Helper as shown on a private 1920x1080 X screen, for review of its scaling:
#   tools/render_helper_on_screen.sh BUILD OUT.png VAR=VALUE... -- HELPER OPTIONS...
# e.g. QT_SCALE_FACTOR=2 (200 %), or QT_FONT_DPI=192 (a large desktop font).
set -euo pipefail
build=$1 out=$2
shift 2
settings=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do settings+=("$1"); shift; done
[ $# -gt 0 ] && shift
helper="$build/Lumensnap Helper.app/Contents/MacOS/Lumensnap Helper"

fd_file=$(mktemp)
exec 9>"$fd_file"
Xvfb -displayfd 9 -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
exec 9>&-
for _ in $(seq 100); do [ -s "$fd_file" ] && break; sleep 0.05; done
display=":$(tr -dc '0-9' <"$fd_file")"
rm -f "$fd_file"
home=$(mktemp -d)
env DISPLAY="$display" HOME="$home" "${settings[@]}" "$helper" "$@" 2>/dev/null &
app=$!
sleep 3
DISPLAY="$display" xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$out"
kill "$app" "$xvfb"
wait 2>/dev/null || true
rm -rf "$home"
