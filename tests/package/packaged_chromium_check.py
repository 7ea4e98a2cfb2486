#!/usr/bin/env python3
"""The plain package's extension in Debian's Chromium on a fresh profile: Chromium, started as
the menu starts it (/usr/bin/chromium, with Debian's start scripts), has the extension by
itself, enabled, without Developer mode, under the ID the manifest's key gives, as
chrome://extensions reports it; a copy through it reaches the host the Helper installed and
puts the tray's PNGs on the clipboard in order, as xclip reads it.
Usage: packaged_chromium_check.py HOME SOURCE_EXTENSION   (under an X display)
"""

import os
import subprocess
import sys
import tempfile
import urllib.parse

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import require, say  # noqa: E402

SHIPPED = "/usr/share/lumensnap-helper/extension"
SHOTS = [{"width": 400, "height": 300}, {"width": 320, "height": 200, "colour": [36, 86, 200]}]

# What chrome://extensions itself knows of the extension and of Developer mode, with the
# warnings it would show under the extension's card.
EXTENSIONS_PAGE = """
Promise.all([chrome.developerPrivate.getExtensionInfo(%r),
             chrome.developerPrivate.getProfileConfiguration()]).then(([info, profile]) => ({
  state: info.state, location: info.location, path: info.prettifiedPath,
  warnings: info.installWarnings, developerMode: profile.inDeveloperMode}))"""


def extensions_page_says(browser):
    created = browser.pipe.send("Target.createTarget", {"url": "chrome://extensions",
                                                        "background": True})
    page = browser.pipe.attach(created["targetId"])
    return session.wait_for(
        lambda: browser.pipe.evaluate(page, EXTENSIONS_PAGE % browser.id),
        session.STEP_TIMEOUT, "chrome://extensions' account of the extension")


def run(home, source, scratch, cleanup):
    identifier = session.extension_identity(source)[0]
    require(session.extension_identity(SHIPPED)[0] == identifier,
            "the shipped folder has another ID than the manifest's key gives")
    cleanup.append(lambda: common.kill_leftovers(
        os.path.join(home, ".local/share/LumensnapStore/NativeBridge/lumensnap-host")))
    browser = session.ExtensionBrowser(
        "/usr/bin/chromium", SHIPPED, os.path.join(home, ".config", "chromium"),
        scratch, cleanup, flags=session.WINDOW_FLAGS, env=session.account_environment(home),
        load=False)
    said = extensions_page_says(browser)
    require(said["state"] == "ENABLED" and not said["developerMode"] and said["warnings"] == [],
            f"chrome://extensions says {said}")
    say(f"Chromium on a fresh profile has the extension {identifier} by itself: {said}")

    browser.add_shots(SHOTS)
    digests = browser.tray_digests()
    outcome = browser.copy()
    require(outcome["kind"] == "copied" and outcome["count"] == 2, f"the copy ended {outcome}")
    stored = session.cached_batch(os.path.join(home, ".cache", "LumensnapStore", "Clipboard"),
                                  digests, described=True)
    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=common.CLIPBOARD_TIMEOUT)
    paths = [urllib.parse.unquote(urllib.parse.urlparse(uri).path)
             for uri in read.stdout.decode().split("\r\n") if uri]
    require(paths == stored, f"the clipboard holds {paths}")
    say("its copy put the tray's PNGs on the clipboard in order")


def main():
    home, source = sys.argv[1], sys.argv[2]
    scratch = tempfile.mkdtemp(prefix="lumensnap-packaged-chromium-")
    cleanup = []
    try:
        run(home, source, scratch, cleanup)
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
