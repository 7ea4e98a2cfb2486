#!/usr/bin/env bash
# The Linux edition as a user gets it: `make package`, `dpkg -i`, the Helper started by its
# desktop entry's Exec line on an X display with a fresh home, Install pressed from the
# keyboard, the browsers registered; then `dpkg --purge` leaves nothing of the package behind.
# Usage: tests/package/package_test.sh [SCREENSHOT.png]   (needs root, as CI runs it)
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
screenshot=${1:-}
package=lumensnap-helper

if [ -z "${DISPLAY:-}" ]; then exec "$repo/tests/with-display" "$0" "$@"; fi

fail() {
    echo "package test: $*" >&2
    exit 1
}

deb=$(make -s -C "$repo" package | tail -n 1)
[ -f "$deb" ] || fail "make package did not name a package: $deb"
timeout 600 lintian --fail-on error,warning "$deb" 2>/dev/null || fail "lintian found problems in $deb"

dpkg -i "$deb" >/dev/null
installed=$(mktemp)
home=$(mktemp -d)
helper_pid=
cleanup() {
    [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null || true
    dpkg -s "$package" >/dev/null 2>&1 && dpkg --purge "$package" >/dev/null || true
    rm -rf "$home" "$installed"
}
trap cleanup EXIT
dpkg -L "$package" >"$installed"

entry=/usr/share/applications/$package.desktop
desktop-file-validate "$entry" || fail "the installed desktop entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "no Exec line in $entry"

# A fresh account: nothing below the home, the environment a desktop session gives.
chmod 0755 "$home"
# shellcheck disable=SC2086 # the Exec line is a command with its arguments
env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
    $exec_line --light >/dev/null 2>&1 &
helper_pid=$!
window=$(timeout 30 xdotool search --sync --name '^Lumensnap Helper 0\.4\.2$' | head -n 1)
[ -n "$window" ] || fail "the Helper's window did not appear"
xdotool windowfocus --sync "$window"
sleep 1
# "Check status" holds the focus at start; the button before it is "Install / Update".
xdotool key --clearmodifiers shift+Tab space

receipt=$home/.local/share/LumensnapStore/NativeBridge/install.json
for _ in $(seq 100); do
    [ -f "$receipt" ] && break
    sleep 0.1
done
[ -f "$receipt" ] || fail "Install wrote no receipt"
sleep 1
for browser in google-chrome chromium; do
    manifest=$home/.config/$browser/NativeMessagingHosts/com.lumensnap.bridge.json
    [ -f "$manifest" ] || fail "no manifest for $browser"
    grep -q "\\.config/$browser/NativeMessagingHosts/com.lumensnap.bridge.json" "$receipt" ||
        fail "the receipt does not list $browser"
done
[ "$(stat -c %a "$home/.local")" = 700 ] || fail "~/.local was not made private"
cmp -s "$home/.local/share/LumensnapStore/NativeBridge/lumensnap-host" \
    "/usr/lib/$package/Resources/lumensnap-host" || fail "the installed host is not the packaged one"

if [ -n "$screenshot" ]; then
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot"
fi
kill "$helper_pid"
wait "$helper_pid" 2>/dev/null || true
helper_pid=

dpkg --purge "$package" >/dev/null
! dpkg -s "$package" >/dev/null 2>&1 || fail "the package is still known to dpkg"
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # Shared folders (/usr/share/icons/...) stay; the package's own must go.
        case "$path" in
        /usr/lib/$package* | /usr/share/doc/$package*) fail "left behind: $path" ;;
        esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "left behind: $path"
    fi
done <"$installed"
echo "package test: installed, registered Chrome and Chromium, purged without a trace"
echo "1 passed, 0 failed"
