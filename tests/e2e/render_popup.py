#!/usr/bin/env python3
"""Renders the extension's popup, as shipped, in English and Japanese, light and dark,
to PNG files for the README: headless Chromium loads the extension, three drawn
screenshots go into its tray with its own store, and the popup shows the state after
a copy. Usage: tests/with-display python3 tests/e2e/render_popup.py --out docs
"""

import argparse
import base64
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402

SHOTS = [{"width": 1600, "height": 900, "colour": [36, 86, 200], "title": "Release notes"},
         {"width": 1600, "height": 900, "colour": [232, 121, 28], "title": "Dashboard"},
         {"width": 640, "height": 360, "colour": [20, 160, 60], "title": "Chart"}]
WIDTH = 380


def render(args, language, scratch, cleanup):
    env = dict(os.environ, HOME=scratch, LANGUAGE=language)
    browser = session.ExtensionBrowser(args.chromium, args.extension,
                                       os.path.join(scratch, f"profile-{language}"), scratch,
                                       cleanup, flags=common.CHROMIUM_FLAGS + [f"--lang={language}"],
                                       env=env)
    browser.add_shots(SHOTS)
    # The popup as it is right after a copy: the stored outcome it reads when it opens.
    browser.pipe.evaluate(browser.reader, """
      import('/shared/tray-store.js').then((store) => store.writeState('status',
        {kind: 'copied', count: 3, choose: true, at: Date.now()}))""")
    for scheme in ("light", "dark"):
        pipe, page = browser.pipe, browser.reader
        pipe.send("Emulation.setEmulatedMedia",
                  {"features": [{"name": "prefers-color-scheme", "value": scheme}]}, page)
        pipe.send("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": 900, "deviceScaleFactor": 2, "mobile": False}, page)
        pipe.send("Page.reload", session=page)
        common.wait_for(lambda: pipe.evaluate(page, "document.body?.dataset.ready === 'true' && "
                                              "[...document.images].every((i) => i.complete)"),
                        session.STEP_TIMEOUT, "the popup")
        height = pipe.evaluate(page, "Math.ceil(document.querySelector('main')"
                                     ".getBoundingClientRect().bottom)")
        shot = pipe.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": 0, "y": 0, "width": WIDTH, "height": height, "scale": 1}}, page)
        path = os.path.join(args.out, f"extension-{language}-{scheme}.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        common.say(f"wrote {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--extension", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "extension"))
    parser.add_argument("--out", required=True)
    parser.add_argument("--chromium", default="chromium")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="lumensnap-popup-")
    cleanup = []
    try:
        for language in ("en", "ja"):
            render(args, language, scratch, cleanup)
            for step in reversed(cleanup):
                step()
            cleanup.clear()
    finally:
        for step in reversed(cleanup):
            step()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
