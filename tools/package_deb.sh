#!/usr/bin/env bash
# Builds the Linux edition's Debian package from a build folder configured with
# LUMENSNAP_LAYOUT=linux: the Helper, its host payload and release.json under
# /usr/lib/lumensnap-helper/, a command in /usr/bin, the desktop entry and the icons, and
# the extension (tools/package_extension.sh; EXTENSION_KEY in the environment signs it).
# Usage: tools/package_deb.sh BUILD_DIR   (writes BUILD_DIR/lumensnap-helper_<version>_<arch>.deb)
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
package=lumensnap-helper
bundle="$build/Lumensnap Helper.app/Contents"
desktop="$source_dir/installer/desktop"

version=$(sed -n 's/.*"version": *"\([^"]*\)".*/\1/p' "$bundle/Resources/release.json")
architecture=$(dpkg --print-architecture)
work="$build/package"
root="$work/root"
rm -rf "$work"
mkdir -p "$root"

# The private files: the Helper finds its resources in ../Resources beside its own folder.
lib="$root/usr/lib/$package"
install -D -m 0755 "$bundle/MacOS/Lumensnap Helper" "$lib/bin/$package"
install -D -m 0755 "$bundle/Resources/lumensnap-host" "$lib/Resources/lumensnap-host"
strip --strip-unneeded --remove-section=.comment --remove-section=.note \
    "$lib/bin/$package" "$lib/Resources/lumensnap-host"
# release.json vouches for the host as shipped, that is after stripping.
old_digest=$(sha256sum "$bundle/Resources/lumensnap-host" | cut -d' ' -f1)
new_digest=$(sha256sum "$lib/Resources/lumensnap-host" | cut -d' ' -f1)
sed "s/$old_digest/$new_digest/" "$bundle/Resources/release.json" >"$lib/Resources/release.json"
chmod 0644 "$lib/Resources/release.json"
grep -q "$new_digest" "$lib/Resources/release.json"

mkdir -p "$root/usr/bin"
ln -s "../lib/$package/bin/$package" "$root/usr/bin/$package"

install -D -m 0644 "$desktop/$package.desktop" "$root/usr/share/applications/$package.desktop"
install -D -m 0644 "$desktop/$package.svg" "$root/usr/share/icons/hicolor/scalable/apps/$package.svg"
for size in 16 22 24 32 48 64 128 256; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/$package.png"
    mkdir -p "$(dirname "$icon")"
    rsvg-convert -w "$size" -h "$size" "$desktop/$package.svg" -o "$icon"
    chmod 0644 "$icon"
done
install -D -m 0644 "$desktop/$package.1" "$root/usr/share/man/man1/$package.1"
gzip -9n "$root/usr/share/man/man1/$package.1"

doc="$root/usr/share/doc/$package"
install -D -m 0644 "$desktop/copyright" "$doc/copyright"
install -D -m 0644 "$desktop/README.Debian" "$doc/README.Debian"
date=$(date -R -d "@${SOURCE_DATE_EPOCH:-$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || date +%s)}")
printf '%s (%s) unstable; urgency=medium\n\n  * Linux desktop edition of the Lumensnap Helper.\n\n -- Lumensnap <support@lumensnap.example>  %s\n' \
    "$package" "$version" "$date" | gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

# The extension, and with EXTENSION_KEY its signed copy that the browsers install themselves;
# a key's ID must be the one the host was built for.
extension_id=$("$source_dir/tools/package_extension.sh" "$root" "${EXTENSION_KEY:-}")
if [ -n "${EXTENSION_KEY:-}" ] && ! grep -q "\"extensionID\": \"$extension_id\"" "$lib/Resources/release.json"; then
    echo "package_deb: the host was not built for the key's extension $extension_id" >&2
    exit 1
fi

# Shared-library dependencies as dpkg-shlibdeps finds them; it wants a debian/control.
mkdir -p "$work/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/debian/control"
# (It warns that the binaries are not yet where they will be installed; that is expected here.)
depends=$(cd "$work" && dpkg-shlibdeps -O "$lib/bin/$package" "$lib/Resources/lumensnap-host" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ]

mkdir -p "$root/DEBIAN"
cat >"$root/DEBIAN/control" <<CONTROL
Package: $package
Version: $version
Architecture: $architecture
Maintainer: Lumensnap <support@lumensnap.example>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends, fonts-noto-cjk
Section: utils
Priority: optional
Homepage: https://lumensnap.example/
Description: installer for the Lumensnap clipboard bridge
 Lumensnap Helper registers the Lumensnap native-messaging host for the
 current user with Firefox, Chrome, Chromium and the other Chromium-family
 browsers it finds, so that the Lumensnap browser extension can put several
 screenshots on the clipboard together, in reading order.
 .
 Each user installs the host into their own home by pressing Install /
 Update in the Helper, and that registration stays until the same user
 presses Uninstall: upgrading or removing this package does not change it.
 After an upgrade, Check status in the Helper says when an update is ready;
 before removing the package, each user presses Uninstall. See
 /usr/share/doc/lumensnap-helper/README.Debian.
CONTROL

# Folders 0755 and files as installed above, whatever the umask.
find "$root" -type d -exec chmod 0755 {} +
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 0644 "$root/DEBIAN/md5sums"
output="$build/${package}_${version}_${architecture}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$output" >/dev/null
echo "$output"
