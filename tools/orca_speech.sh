#!/usr/bin/env bash
# What Orca says while keys are pressed in the Helper: the Helper (release-ready copy, fresh
# home) and Orca are started on the current X display and session bus, the keys are typed
# with xdotool, and the "SPEECH OUTPUT" lines of Orca's debug log are printed. Needs Orca
# (apt-get install orca); run as
#   env -u DISPLAY tests/with-display dbus-run-session -- tools/orca_speech.sh BUILD KEY...
# e.g. "shift+Tab space" presses Install from the first focus on "Check status".
set -euo pipefail
build=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$build/Lumensnap Helper.app" "$work/"
sed -i 's/"production": false/"production": true/; s/"distributionReady": false/"distributionReady": true/' \
    "$work/Lumensnap Helper.app/Contents/Resources/release.json"
mkdir "$work/home"
export HOME="$work/home" QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$work/Lumensnap Helper.app/Contents/MacOS/Lumensnap Helper" ${HELPER_OPTIONS:-} 2>/dev/null &
helper=$!
sleep 2
orca -u "$work/orca" --debug-file="$work/orca.log" >/dev/null 2>&1 &
orca=$!
sleep 10
for key in "$@"; do
    xdotool key --clearmodifiers "$key"
    sleep 1.5
done
sleep 12  # Orca with its debug log is slow to speak
kill "$orca" "$helper"
wait 2>/dev/null || true
grep -a "SPEECH OUTPUT" "$work/orca.log" | sed 's/^.*SPEECH OUTPUT: //'
