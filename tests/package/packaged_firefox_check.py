#!/usr/bin/env python3
"""The package's extension in Debian's Firefox ESR on a fresh profile: firefox-esr (the
user's command, with Marionette to drive it) has the add-on by itself, from the package's
folder in Firefox's system scope, permanent and enabled; Alt+Shift+S captures two local
pages of known colours, Alt+Shift+Y copies them through the host the Helper installed, and
xclip reads the files back from the clipboard in the tray's order, each with its page's
pixels.
Usage: packaged_firefox_check.py HOME   (under an X display)
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
import firefox_test as firefox  # noqa: E402
from browser_test import require, say  # noqa: E402
from extension_session import COPY_TIMEOUT, sentence  # noqa: E402

SHIPPED = "/usr/share/lumensnap-helper/extension"
# Debian's Firefox ESR looks here for add-ons of every profile (its application's ID).
SYSTEM_SCOPE = "/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}"


def run_steps(args, scratch, cleanup):
    addon = firefox.addon_id(SHIPPED)
    require(os.path.realpath(os.path.join(SYSTEM_SCOPE, addon)) == SHIPPED,
            f"{SYSTEM_SCOPE}/{addon} is not the shipped folder")
    firefox.registered_for_firefox(args, args.home, addon)
    cleanup.append(lambda: common.kill_leftovers(
        os.path.join(args.home, ".local/share/LumensnapStore/NativeBridge/lumensnap-host")))
    server = session.PageServer(firefox.pages())
    cleanup.append(server.stop)
    browser = firefox.Firefox(args, args.home, scratch, cleanup, install=False)
    state = browser.addon_state()
    require(state["active"] and not state["userDisabled"] and not state["appDisabled"] and
            not state["temporary"] and state["scope"] == state["systemScope"],
            f"the add-on manager says {state}")
    say(f"Firefox on a fresh profile installed {addon} by itself, enabled: {state}")

    texts = session.messages(SHIPPED)
    visible = [firefox.capture_visible(browser, server, texts, colour, count)
               for count, colour in enumerate(firefox.PAGE_COLOURS, start=1)]
    browser.press("Y")
    expected = sentence(texts, "copiedMany", count=len(visible), keys="Ctrl+V")
    browser.wait_status(expected, "the copy", COPY_TIMEOUT)
    say(f"Alt+Shift+Y copied: {expected!r}")
    firefox.check_clipboard(args.home, [(firefox.solid_check(colour, page), [1])
                                        for colour, page in zip(firefox.PAGE_COLOURS, visible)])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("home")
    parser.add_argument("--firefox", default="/usr/bin/firefox-esr")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    args = parser.parse_args()
    args.extension = SHIPPED
    args.keep = False
    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return common.run_cleaning_up(firefox.failing_on_marionette(run_steps), args,
                                  "lumensnap-packaged-firefox-", ["firefox.log"],
                                  "Firefox installed the packaged add-on by itself, enabled; "
                                  "two pages captured, copied, read back in order")


if __name__ == "__main__":
    sys.exit(main())
