#!/usr/bin/env bash
# The Linux edition as a user gets it, and its upgrade: `make package`, an older package made
# from it installed with `dpkg -i`, the Helper started by its desktop entry's Exec line on an
# X display with a fresh home, Install pressed from the keyboard, the browsers registered;
# then the newer package installed over it, Return pressed twice in the Helper (Check status
# finds the update ready and makes Install / Update the action, which the second Return
# presses), and the user's host is the newer package's; Chromium and Firefox ESR, each on a
# fresh profile, have the plain package's extension by themselves, enabled, and copy through
# it; `dpkg --purge` then leaves nothing of the package behind. The extension's part of a
# package built with a throwaway key is checked on its own: its signed copy has the key's ID.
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

installed=$(mktemp)
home=$(mktemp -d)
older=$(mktemp -d)
signed=$(mktemp -d)
helper_pid=
cleanup() {
    [ -n "$helper_pid" ] && kill "$helper_pid" 2>/dev/null || true
    dpkg -s "$package" >/dev/null 2>&1 && dpkg --purge "$package" >/dev/null || true
    rm -rf "$home" "$installed" "$older" "$signed"
}
trap cleanup EXIT

# With the extension's private key (here a throwaway one), the package also carries the
# extension signed for Google Chrome, under the key's ID.
key=$signed/throwaway-extension-key.pem
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$key" 2>/dev/null
key_id=$(openssl pkey -in "$key" -pubout -outform DER | sha256sum | cut -c1-32 | tr 0-9a-f a-p)
[ "$("$repo/tools/package_extension.sh" "$signed/root" "$key")" = "$key_id" ] ||
    fail "the signed extension does not take the key's ID"
python3 "$repo/tests/package/signed_extension_check.py" "$signed/root" "$key_id" ||
    fail "the signed extension's files disagree"

# The older release the user had before: the same package as 0.4.0, its host changed by a
# section of its own (so its digest differs) and its release.json vouching for that host.
dpkg-deb -R "$deb" "$older/root"
older_host=$older/root/usr/lib/$package/Resources/lumensnap-host
echo "an older build" >"$older/note"
objcopy --add-section .note.lumensnap-older="$older/note" "$older_host"
older_digest=$(sha256sum "$older_host" | cut -d' ' -f1)
sed -i -e 's/"version": *"[^"]*"/"version": "0.4.0"/' \
    -e "s/\"hostSHA256\": *\"[0-9a-f]*\"/\"hostSHA256\": \"$older_digest\"/" \
    "$older/root/usr/lib/$package/Resources/release.json"
grep -q "$older_digest" "$older/root/usr/lib/$package/Resources/release.json"
sed -i 's/^Version: .*/Version: 0.4.0/' "$older/root/DEBIAN/control"
(cd "$older/root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -Zxz --build "$older/root" "$older/${package}_0.4.0.deb" >/dev/null

dpkg -i "$older/${package}_0.4.0.deb" >/dev/null

entry=/usr/share/applications/$package.desktop
desktop-file-validate "$entry" || fail "the installed desktop entry is not valid"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
[ -n "$exec_line" ] || fail "no Exec line in $entry"

# A fresh account: nothing below the home, the environment a desktop session gives.
chmod 0755 "$home"
start_helper() {
    # shellcheck disable=SC2086 # the Exec line is a command with its arguments
    env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 \
        $exec_line --light >/dev/null 2>&1 &
    helper_pid=$!
    window=$(timeout 30 xdotool search --sync --pid "$helper_pid" --name '^Lumensnap Helper 0\.4\.2$' |
        head -n 1)
    [ -n "$window" ] || fail "the Helper's window did not appear"
    xdotool windowfocus --sync "$window"
    sleep 1
}
stop_helper() {
    kill "$helper_pid"
    wait "$helper_pid" 2>/dev/null || true
    helper_pid=
}
start_helper
# The window carries its own icon for the window manager. The window can be found by its title
# a moment before its other properties are written: on a busy machine the icon is waited for.
has_icon() { xprop -id "$window" _NET_WM_ICON 2>/dev/null | grep -q '_NET_WM_ICON(CARDINAL) = '; }
for _ in $(seq 100); do
    has_icon && break
    sleep 0.2
done
has_icon || fail "the Helper's window has no icon (_NET_WM_ICON) after 20 seconds"
# "Check status" holds the focus at start; the button before it is "Install / Update".
xdotool key --clearmodifiers shift+Tab space

receipt=$home/.local/share/LumensnapStore/NativeBridge/install.json
for _ in $(seq 100); do
    [ -f "$receipt" ] && break
    sleep 0.1
done
[ -f "$receipt" ] || fail "Install wrote no receipt"
sleep 1
for folder in .config/google-chrome/NativeMessagingHosts .config/chromium/NativeMessagingHosts \
    .mozilla/native-messaging-hosts; do
    [ -f "$home/$folder/com.lumensnap.bridge.json" ] || fail "no manifest in ~/$folder"
    grep -q "${folder//./\\.}/com.lumensnap.bridge.json" "$receipt" ||
        fail "the receipt does not list ~/$folder"
done
[ "$(stat -c %a "$home/.local")" = 700 ] || fail "~/.local was not made private"
user_host=$home/.local/share/LumensnapStore/NativeBridge/lumensnap-host
[ "$(sha256sum <"$user_host" | cut -d' ' -f1)" = "$older_digest" ] ||
    fail "the installed host is not the older package's"
stop_helper

# The upgrade reaches the package only; the user's host stays the older one until Update.
dpkg -i "$deb" >/dev/null
dpkg -L "$package" >"$installed"
newer_digest=$(sha256sum "/usr/lib/$package/Resources/lumensnap-host" | cut -d' ' -f1)
[ "$newer_digest" != "$older_digest" ] || fail "the two packages carry the same host"
[ "$(sha256sum <"$user_host" | cut -d' ' -f1)" = "$older_digest" ] ||
    fail "the package upgrade changed the user's host"
start_helper
# Return presses "Check status"; only an update found ready makes "Install / Update" the action
# that the next Return presses. The next key waits until the window has changed and then
# settled: the button's press shows first, Check's answer after it.
window_image() { xwd -silent -id "$window" | md5sum; }
before=$(window_image)
xdotool key --clearmodifiers Return
for _ in $(seq 100); do
    [ "$(window_image)" != "$before" ] && break
    sleep 0.1
done
shown=$(window_image)
for _ in $(seq 50); do
    sleep 0.5
    now=$(window_image)
    [ "$now" = "$shown" ] && break
    shown=$now
done
[ "$(sha256sum <"$user_host" | cut -d' ' -f1)" = "$older_digest" ] || fail "Check changed the host"
if [ -n "$screenshot" ]; then
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"${screenshot%.png}-update-ready.png"
fi
# Check's answer takes the focus for a screen reader to read it out; Tab leads on to
# "Install / Update", and Return presses the focused button.
xdotool key --clearmodifiers Tab Return
for _ in $(seq 100); do
    [ "$(sha256sum <"$user_host" | cut -d' ' -f1)" = "$newer_digest" ] && break
    sleep 0.1
done
[ "$(sha256sum <"$user_host" | cut -d' ' -f1)" = "$newer_digest" ] ||
    fail "Update from the keyboard did not bring the newer package's host"
grep -q "\"hostSHA256\":\"$newer_digest\"" "$receipt" || fail "the receipt does not name the newer host"
grep -q '"version":"0.4.2"' "$receipt" || fail "the receipt does not name the newer version"
sleep 1
if [ -n "$screenshot" ]; then
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot"
fi
stop_helper

python3 "$repo/tests/package/packaged_chromium_check.py" "$home" "$repo/extension" ||
    fail "Chromium did not have the packaged extension by itself, or it did not copy"
python3 "$repo/tests/package/packaged_firefox_check.py" "$home" ||
    fail "Firefox ESR did not install the packaged extension by itself, or it did not copy"

dpkg --purge "$package" >/dev/null
! dpkg -s "$package" >/dev/null 2>&1 || fail "the package is still known to dpkg"
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        # Shared folders (/usr/share/icons/...) stay; the package's own must go.
        case "$path" in
        /usr/lib/$package* | /usr/share/doc/$package* | /usr/share/$package*) fail "left behind: $path" ;;
        esac
    elif [ -e "$path" ] || [ -L "$path" ]; then
        fail "left behind: $path"
    fi
done <"$installed"
echo "package test: installed, registered Chrome, Chromium and Firefox, updated from the keyboard after" \
    "the package upgrade, the extension installed itself in Chromium and in Firefox ESR and copied" \
    "in each, purged without a trace"
echo "1 passed, 0 failed"
