#!/usr/bin/env python3
"""The packaged extension on a fresh profile: Chromium, started as a user starts it
(/usr/bin/chromium, with Debian's start scripts), has the extension by itself; its
ID is the signing key's, as are the signed CRX's and Chrome's preference file; a
copy through it reaches the host the Helper installed and puts the tray's PNGs
on the clipboard in order.
Usage: packaged_extension_check.py HOME EXTENSION_ID   (under an X display)
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import require, say  # noqa: E402

SHARE = "/usr/share/lumensnap-helper"
SHOTS = [{"width": 400, "height": 300}, {"width": 320, "height": 200, "colour": [36, 86, 200]}]


def crx_id(path):
    """The ID a CRX3 file declares in its signed header (field 10000, crx_id)."""
    with open(path, "rb") as f:
        data = f.read()
    require(data[:4] == b"Cr24" and struct.unpack("<I", data[4:8])[0] == 3, f"{path} is no CRX3")
    header = data[12:12 + struct.unpack("<I", data[8:12])[0]]
    signed = header[header.index(b"\x82\xf1\x04") + 3:]
    signed = signed[1:1 + signed[0]]
    require(signed[:2] == b"\x0a\x10", f"{path}: unexpected signed header")
    return "".join(chr(ord("a") + int(c, 16)) for c in signed[2:18].hex())


def run(home, identifier, scratch, cleanup):
    with open(f"/usr/share/google-chrome/extensions/{identifier}.json") as f:
        preference = json.load(f)
    require(preference == {"external_crx": f"{SHARE}/lumensnap.crx",
                           "external_version": "1.0.0"}, f"Chrome's preference: {preference}")
    require(crx_id(preference["external_crx"]) == identifier, "the CRX has another ID")
    require(session.extension_identity(f"{SHARE}/extension")[0] == identifier,
            "the shipped folder has another ID")
    say(f"the signed CRX, Chrome's preference file and the folder all say {identifier}")

    browser = session.ExtensionBrowser(
        "/usr/bin/chromium", f"{SHARE}/extension", os.path.join(home, ".config", "chromium"),
        scratch, cleanup, flags=session.WINDOW_FLAGS, env=session.account_environment(home),
        load=False)
    say(f"Chromium on a fresh profile has the extension {browser.id} by itself")
    browser.add_shots(SHOTS)
    digests = browser.tray_digests()
    outcome = browser.copy()
    require(outcome["kind"] == "copied" and outcome["count"] == 2, f"the copy ended {outcome}")
    stored = session.cached_batch(os.path.join(home, ".cache", "LumensnapStore", "Clipboard"),
                                  digests, described=True)
    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=10)
    paths = [urllib.parse.unquote(urllib.parse.urlparse(uri).path)
             for uri in read.stdout.decode().split("\r\n") if uri]
    require(paths == stored, f"the clipboard holds {paths}")
    for pid, _ in common.processes_running(os.path.join(
            home, ".local/share/LumensnapStore/NativeBridge/lumensnap-host")):
        cleanup.append(lambda pid=pid: os.kill(pid, 9))
    say("its copy put the tray's PNGs on the clipboard in order")


def main():
    home, identifier = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="lumensnap-packaged-extension-")
    cleanup = []
    try:
        run(home, identifier, scratch, cleanup)
        return 0
    except Exception as failure:  # any failure is this check's failure
        say(f"FAIL: {failure}")
        return 1
    finally:
        for step in reversed(cleanup):
            try:
                step()
            except Exception:
                pass
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    sys.exit(main())
