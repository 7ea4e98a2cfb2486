#!/usr/bin/env bash
# make demo: the whole road from screenshots to the clipboard, with the built programs.
#
#   tools/demo.sh [BUILD_FOLDER]
#
# 1. renders the installer window in English and Japanese, light and dark (the "screenshots");
# 2. uses the Wayland clipboard inside a Wayland session whose compositor
#    offers data-control, else the desktop's X display, or starts a private
#    Xvfb when there is neither, and says which clipboard it used;
# 3. sends the four PNGs through the built host with lumensnap-send;
# 4. prints what another application now reads from the clipboard (wl-paste or
#    xclip), and the batch folder;
# 5. ends what it started, by process id; the clipboard holder stays to serve the paste.
#
# Everything runs with HOME set to a demo home inside the build folder, so the
# demo leaves nothing in your own home; `make clean` removes it.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$source_dir/build}" && pwd)
helper="$build/Lumensnap Helper.app/Contents/MacOS/Lumensnap Helper"
send="$build/tools/lumensnap-send"
choose="$build/tools/lumensnap-clipboard-choice"
screenshots="$source_dir/demo-output"
demo_home="$build/demo-home"
started=$(date +%s.%N)

elapsed() { awk -v s="$started" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }'; }
step() { printf '\n== %s\n' "$*"; }
fail() {
    printf 'demo: FAILED: %s\n' "$*" >&2
    exit 1
}

for program in "$helper" "$send" "$choose" "$build/host/app/lumensnap-host"; do
    [ -x "$program" ] || fail "$program is missing; run 'make build' first"
done

xvfb_pid=""
scratch=$(mktemp -d)
cleanup() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

# The host refuses a cache under folders that others can write: the demo home
# and the layout's cache base folder belong to this user alone. The Linux layout
# keeps the cache in ~/.cache (created by the host when missing).
if grep -q '^LUMENSNAP_LAYOUT:STRING=linux$' "$build/CMakeCache.txt" 2>/dev/null; then
    cache_folders=("$demo_home/.cache")
else
    cache_folders=("$demo_home/Library" "$demo_home/Library/Caches")
fi
mkdir -p "${cache_folders[@]}"
chmod 0755 "$demo_home" "${cache_folders[@]}"
export HOME="$demo_home"
echo "Demo home (instead of your own): $demo_home"

step "1. Rendering the installer window: English and Japanese, light and dark"
mkdir -p "$screenshots"
shots=()
for language in en ja; do
    for appearance in light dark; do
        shot="$screenshots/helper-$language-$appearance.png"
        if ! timeout 30 "$helper" --render-preview "$shot" --language "$language" \
            "--$appearance" >"$scratch/render.log" 2>&1; then
            cat "$scratch/render.log" >&2
            fail "the Helper could not render $shot"
        fi
        shots+=("$shot")
        printf '   %s  %s bytes\n' "$shot" "$(stat -c %s "$shot")"
    done
done

step "2. The clipboard"
display_answers() {
    # xclip says "Can't open display" when nothing serves DISPLAY; an empty
    # selection is another error and means the server is there.
    ! timeout 5 xclip -selection primary -o 2>&1 </dev/null | grep -q "Can't open display"
}
# The host's own rule, asked of the built code: Wayland where the session's
# compositor offers data-control, X11 otherwise.
clipboard=$("$choose" | cut -f1)
if [ "$clipboard" = wayland ]; then
    echo "   Wayland session $WAYLAND_DISPLAY with data-control: using the Wayland clipboard;" \
        "a paste there inserts the four screenshots."
    where="the Wayland clipboard of $WAYLAND_DISPLAY"
elif [ -n "${DISPLAY:-}" ] && display_answers; then
    echo "   Using the X11 clipboard of the desktop's display $DISPLAY: a paste there inserts" \
        "the four screenshots."
    where="the X11 clipboard of $DISPLAY"
else
    exec 9>"$scratch/display"
    Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 9>&-
    for _ in $(seq 100); do
        [ -s "$scratch/display" ] && break
        sleep 0.05
    done
    number=$(tr -dc '0-9' <"$scratch/display")
    [ -n "$number" ] || fail "Xvfb did not start"
    export DISPLAY=":$number"
    echo "   No Wayland session and no X display here: using the X11 clipboard of a private" \
        "Xvfb on $DISPLAY (pid $xvfb_pid)."
    where="the X11 clipboard of a private Xvfb"
fi

step "3. Sending the four PNGs through the built host with lumensnap-send"
hello=$(timeout 30 "$send" --hello) || fail "the host did not answer hello"
echo "   hello: $hello"
reply=$(timeout 60 "$send" "${shots[@]}") || fail "lumensnap-send failed"
echo "   commit: $reply"

if [ "$clipboard" = wayland ]; then
    step "4. What another application now reads from the clipboard (wl-paste, text/uri-list)"
    uri_list=$(timeout 10 wl-paste --no-newline --type text/uri-list) ||
        fail "wl-paste could not read the clipboard"
else
    step "4. What another application now reads from the clipboard (xclip, text/uri-list)"
    uri_list=$(timeout 10 xclip -selection clipboard -t text/uri-list -o) ||
        fail "xclip could not read the clipboard"
fi
mapfile -t uris < <(tr -d '\r' <<<"$uri_list" | grep -v '^$')
printf '   %s\n' "${uris[@]}"
[ "${#uris[@]}" -eq 4 ] || fail "expected 4 file URIs on the clipboard, found ${#uris[@]}"
mapfile -t stored < <(python3 -c '
import sys, urllib.parse
for uri in sys.argv[1:]:
    print(urllib.parse.unquote(urllib.parse.urlparse(uri).path))' "${uris[@]}")
for i in "${!shots[@]}"; do
    cmp -s "${shots[$i]}" "${stored[$i]}" ||
        fail "${stored[$i]} is not ${shots[$i]}: the clipboard's order is wrong"
done
echo "   They are the four screenshots, byte for byte, in the order sent."
batch=$(dirname "${stored[0]}")
echo "   Batch folder: $batch"
ls -l "$batch" | sed 's/^/   /'

step "5. Cleaning up"
if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    echo "   Stopped the private Xvfb (pid $xvfb_pid); the clipboard holder ended with its display."
    xvfb_pid=""
    served="read back from $where"
else
    holder=""
    for process in /proc/[0-9]*; do
        [ "$(readlink "$process/exe" 2>/dev/null)" = "$build/host/app/lumensnap-host" ] &&
            holder="${process#/proc/}"
    done
    echo "   Nothing else was started. The clipboard holder${holder:+ (pid $holder)} stays to serve" \
        "your paste; it ends when another program takes the clipboard."
    served="left on $where for a paste"
fi

printf '\nDemo done in %s s: 4 window screenshots rendered into %s, sent through lumensnap-host as %s, and their 4 files %s, in order.\n' \
    "$(elapsed)" "${screenshots#"$source_dir"/}/" "$(basename "$batch")" "$served"
