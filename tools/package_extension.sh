#!/usr/bin/env bash
# The extension's part of the Debian package, under the package's root folder ROOT:
# the extension folder in /usr/share/lumensnap-helper/extension, which Debian's Chromium and
# Firefox ESR load by themselves; and, given the extension's private key, a signed CRX3 that
# Google Chrome installs by itself. Prints the extension's ID (the key's, else the one the
# shipped manifest's key gives).
# Usage: tools/package_extension.sh ROOT [PRIVATE_KEY.pem]
set -euo pipefail
root=$1
key=${2:-}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
share=/usr/share/lumensnap-helper
shipped="$root$share/extension"

# Chromium's ID of a DER public key: the first 16 bytes of its SHA-256, hex digits as a-p.
id_of_der() { sha256sum | cut -c1-32 | tr '0-9a-f' 'a-p'; }

mkdir -p "$root$share"
cp -r "$source_dir/extension" "$shipped"
find "$shipped" -type d -exec chmod 0755 {} +
find "$shipped" -type f -exec chmod 0644 {} +
version=$(sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$shipped/manifest.json")

# Debian's firefox-esr installs an unsigned add-on unpacked in its application scope, named
# after the add-on ID, enabled in every new profile (an existing one after a restart), as
# Debian's own webext packages do. Mozilla's own builds want it signed (make xpi).
addon=$(sed -n 's/^ *"id": *"\([^"]*\)".*/\1/p' "$shipped/manifest.json")
[ -n "$addon" ] || { echo "package_extension: no gecko add-on ID in the manifest" >&2; exit 1; }
firefox_scope="$root/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}"
mkdir -p "$firefox_scope"
ln -s "../../../lumensnap-helper/extension" "$firefox_scope/$addon"

# Debian's start script for Chromium (/etc/chromium.d/extensions) passes every entry of
# /usr/share/chromium/extensions to --load-extension, so each new profile has the folder,
# enabled, without Developer mode, under the ID its manifest's key gives. A preference file
# or a policy installs only a CRX, which takes the private key to sign, and a .json in that
# folder would stop the browser with a "Failed to load extension" dialog: the unpacked
# folder is the way in, as for Debian's own webext packages.
mkdir -p "$root/usr/share/chromium/extensions"
ln -s "../../lumensnap-helper/extension" "$root/usr/share/chromium/extensions/lumensnap"

if [ -z "$key" ]; then
    sed -n 's/^ *"key": *"\([^"]*\)".*/\1/p' "$shipped/manifest.json" | base64 -d | id_of_der
    exit 0
fi

# The key's public half replaces the manifest's, so that the unpacked folder has the
# same ID as the signed copy.
public=$(openssl pkey -in "$key" -pubout -outform DER | base64 -w0)
id=$(openssl pkey -in "$key" -pubout -outform DER | id_of_der)
sed -i "s|^\( *\"key\": *\"\)[^\"]*\"|\1$public\"|" "$shipped/manifest.json"
grep -q "$public" "$shipped/manifest.json"

# Chromium packs and signs the CRX3 itself (headless, on a throwaway profile).
work=$(mktemp -d)
# The browser's helper processes may still be writing into its profile when it ends.
trap 'rm -rf "$work" 2>/dev/null || true' EXIT
cp -r "$shipped" "$work/extension"
chromium=/usr/lib/chromium/chromium
[ -x "$chromium" ] || chromium=$(command -v chromium)
"$chromium" --headless=new --no-sandbox --disable-gpu --disable-crash-reporter \
    --user-data-dir="$work/profile" \
    --pack-extension="$work/extension" --pack-extension-key="$key" >/dev/null 2>&1 || true
[ -s "$work/extension.crx" ] || { echo "package_extension: packing the CRX failed" >&2; exit 1; }
install -D -m 0644 "$work/extension.crx" "$root$share/lumensnap.crx"

# Google Chrome on Linux installs a CRX named by a preference file in its folder,
# enabled and without a prompt; a user's removal sticks.
printf '{\n  "external_crx": "%s",\n  "external_version": "%s"\n}\n' "$share/lumensnap.crx" \
    "$version" >"$work/preference.json"
install -D -m 0644 "$work/preference.json" "$root/usr/share/google-chrome/extensions/$id.json"
echo "$id"
