#!/usr/bin/env python3
"""The Lumensnap extension, as shipped, in real Firefox ESR on an X display.

A fresh account gets the host from the installer, as the Helper installs it, and
Firefox finds it through the manifest the installer wrote in
~/.mozilla/native-messaging-hosts; no manifest is placed here. Firefox runs headless
with Marionette (its own remote protocol, spoken over a socket by marionette.py, no
geckodriver); the extension folder is installed as a temporary add-on. Its keyboard
shortcuts are fired from the browser's own key elements, as a key press fires them,
and its popup page, opened in a background tab of the same window, is driven by
clicks. Two local pages of known colours are captured through the shortcut (each left
with the shortcut's note), and a
region through its shortcut and a drag of the pointer; then "Whole page" captures a
page 11,000 CSS pixels tall as one image and one 22,000 CSS pixels tall (with a fixed
header, scrolled down) as the two images the host's limit of 16,000,000 pixels an
image needs, without scrolling it. Alt+Down, typed in the popup, moves the first
screenshot down. The copy shortcut puts the files on the X clipboard, which xclip
reads: the files in the tray's order, each with the pixels of its page from top to
bottom. A region is then dragged over a page that covers the picker with modal dialogs
and styles against it, and one over a page whose Content-Security-Policy allows no
inline style, where the picker still dims the page and the note shows in its place.
"Check connection", pressed with Enter, names the host's version. With the tray filled to
its limit a 41st capture is refused and adds nothing, and the copy of the full tray shows
its progress. After the installer's removal a copy and "Check connection" say to open the
Helper. The popup lists the bound shortcuts and "Change shortcuts" opens Firefox's page of
them, where all three captures are refused. A second Firefox, in a window, in Japanese (its
language pack) and the dark colour scheme, shows the popup's Japanese texts, its dark
palette, a drag of the X pointer that reorders the tray, and the Japanese Helper sentence.
"""

import argparse
import base64
import json
import math
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import uuid

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import TestFailure, require, say, wait_for  # noqa: E402
from extension_session import COPY_TIMEOUT, STEP_TIMEOUT, sentence  # noqa: E402
from extension_test import LINES_OF_HINT, UNBROKEN_WORDS  # noqa: E402
from marionette import Marionette, MarionetteError  # noqa: E402

PAGE_COLOURS = {"red": (220, 30, 40), "blue": (30, 70, 200)}
HEADER = (10, 10, 10)  # the tall page's fixed header, 40 CSS pixels
HEADER_HEIGHT = 40
# Pages drawn at once: bands of known colours, top to bottom, each BAND CSS pixels tall.
BAND = 2750
LONG_BANDS = [(240, 200, 0), (0, 180, 180), (150, 60, 160), (90, 140, 20)]  # 11,000 px
TALL_BANDS = [(200, 120, 40), (40, 40, 160), (230, 230, 230), (20, 120, 90), (170, 20, 90),
              (100, 100, 100), (60, 200, 220), (250, 150, 180)]  # 22,000 px
SCROLLED_TO = 3000  # where the tall page is when "Whole page" is pressed
REGION = {"left": 100, "top": 120, "width": 320, "height": 200}  # a green block
REGION_COLOUR = (20, 160, 60)
FILLER_SIDE = 720  # noise PNGs that fill the tray and make its copy long enough to watch
DRAG = ((150, 150), (370, 270))  # inside the block: 220 x 120 CSS pixels

REPORT_SCRIPT = """
<script>
addEventListener('load', () => fetch('/report', {method: 'POST', body: JSON.stringify({
  kind: 'loaded', page: location.pathname, width: innerWidth, height: innerHeight,
  contentWidth: document.documentElement.clientWidth, ratio: devicePixelRatio})}));
</script>"""


def solid_page(colour):
    return ("<!doctype html><title>Lumensnap test %s</title>"
            "<body style='margin:0;height:100vh;background:rgb%s'>" % (colour,
                                                                      PAGE_COLOURS[colour]))


def banded_page(name, bands, header=False):
    fixed = (f"<header style='position:fixed;top:0;left:0;right:0;height:{HEADER_HEIGHT}px;"
             f"background:rgb{HEADER}'></header>" if header else "")
    return (f"<!doctype html><title>Lumensnap test {name}</title><style>body{{margin:0}}"
            f"div{{height:{BAND}px}}</style>{fixed}" +
            "".join(f"<div style='background:rgb{band}'></div>" for band in bands))


def region_page():
    box = REGION
    return ("<!doctype html><title>Lumensnap test region</title><body style='margin:0;"
            "height:100vh;background:rgb(250,250,250)'><div style='position:absolute;"
            f"left:{box['left']}px;top:{box['top']}px;width:{box['width']}px;"
            f"height:{box['height']}px;background:rgb{REGION_COLOUR}'></div>")


def pages():
    served = {f"/{name}": solid_page(name) + REPORT_SCRIPT for name in PAGE_COLOURS}
    served["/region"] = region_page() + REPORT_SCRIPT
    served["/long"] = banded_page("long", LONG_BANDS) + REPORT_SCRIPT
    served["/tall"] = banded_page("tall", TALL_BANDS, header=True) + REPORT_SCRIPT
    served["/covering"] = session.COVERING_PAGE + REPORT_SCRIPT
    served.update(session.strict_pages(REGION, REGION_COLOUR))
    return served


def close_enough(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Image:
    """A PNG's pixels, decoded by netpbm's pngtopnm (the alpha channel dropped)."""

    def __init__(self, path):
        data = subprocess.run(["pngtopnm", path], capture_output=True, check=True,
                              timeout=60).stdout
        fields, position = [], 0
        while len(fields) < 4:  # magic, width, height, maximum
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        require(fields[0] == b"P6" and fields[3] == b"255", f"{path}: not 8-bit RGB")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[position + 1:]

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])


def addon_id(extension):
    with open(os.path.join(extension, "manifest.json")) as f:
        return json.load(f)["browser_specific_settings"]["gecko"]["id"]


def registered_for_firefox(args, home, addon):
    """The manifest the installer wrote for Firefox, where Firefox looks for it."""
    path = os.path.join(home, ".mozilla", "native-messaging-hosts", f"{args.host_name}.json")
    require(os.path.isfile(path), f"no Firefox manifest at {path}")
    with open(path) as f:
        manifest = json.load(f)
    require(manifest.get("name") == args.host_name and
            manifest.get("allowed_extensions") == [addon], f"{path} says {manifest}")
    say(f"the installer registered the host for {addon} in {path}")


# What Firefox's add-on manager says of an add-on, read in the browser's own chrome.
ADDON_STATE = """
const [id, done] = arguments;
const {AddonManager} = ChromeUtils.importESModule('resource://gre/modules/AddonManager.sys.mjs');
AddonManager.getAddonByID(id).then((addon) => done(addon && {
  active: addon.isActive, userDisabled: addon.userDisabled, appDisabled: addon.appDisabled,
  temporary: addon.temporarilyInstalled, scope: addon.scope,
  systemScope: AddonManager.SCOPE_SYSTEM, path: addon.getResourceURI().spec}),
  (error) => done({error: String(error)}));"""


class Firefox:
    """Headless Firefox ESR for the account, with Marionette, the extension installed as a
    temporary add-on (or, with install=False, the one Firefox installed by itself), the tab
    that shows the test pages and the extension's popup page in a background tab of the
    same window."""

    def __init__(self, args, home, scratch, cleanup, install=True, prefs=None, headless=True):
        self.addon = addon_id(args.extension)
        self.max_images = session.extension_constant(args.extension, "shared/limits.js",
                                                     "maxImages")
        self.base = f"moz-extension://{uuid.uuid4()}/"
        # Firefox ESR was seen to crash now and then while starting, before Marionette
        # answers and before anything of Lumensnap runs: a second start gets a fresh profile.
        for attempt in (1, 2):
            process, port = self.start(args, home, scratch, cleanup, attempt, prefs or {},
                                       headless)
            try:
                self.marionette = Marionette(port, alive=lambda: process.poll() is None)
                break
            except MarionetteError:
                if attempt == 2 or process.poll() is None:
                    raise
                say(f"Firefox ended while starting (status {process.returncode}); once more")
        self.process = process
        cleanup.append(self.marionette.close)
        self.marionette.new_session()
        if install:
            installed = self.marionette.value("Addon:Install",
                                              {"path": os.path.abspath(args.extension),
                                               "temporary": True})
            require(installed == self.addon, f"the add-on was installed as {installed}")
        else:
            wait_for(lambda: (self.addon_state() or {}).get("active"), STEP_TIMEOUT,
                     f"the add-on {self.addon} installed by Firefox itself")
        self.page = self.marionette.value("WebDriver:GetWindowHandle")
        self.reader = self.marionette.command("WebDriver:NewWindow",
                                              {"type": "tab", "focus": False})["handle"]
        self.in_popup()
        self.marionette.command("WebDriver:Navigate", {"url": self.base + "popup/popup.html"})
        wait_for(lambda: self.marionette.script("return document.body?.dataset.ready"),
                 STEP_TIMEOUT, "the popup's tray")

    def start(self, args, home, scratch, cleanup, attempt, extra_prefs, headless):
        # A profile of its own for each start, a second browser's too.
        profile = tempfile.mkdtemp(prefix=f"profile-{attempt}-", dir=scratch)
        port = free_port()
        internal = self.base[len("moz-extension://"):-1]
        prefs = {
            "marionette.port": port,
            # The extension's pages get a known address.
            "extensions.webextensions.uuids": f'{{"{self.addon}":"{internal}"}}',
            "browser.shell.checkDefaultBrowser": False,
            "browser.startup.homepage_override.mstone": "ignore",
            "browser.aboutwelcome.enabled": False,
            "datareporting.policy.dataSubmissionEnabled": False,
            "toolkit.telemetry.reportingpolicy.firstRun": False,
            **extra_prefs,
        }
        with open(os.path.join(profile, "user.js"), "w") as f:
            for name, value in prefs.items():
                text = ("true" if value else "false") if isinstance(value, bool) else (
                    str(value) if isinstance(value, int) else '"%s"' % value.replace('"', '\\"'))
                f.write(f'user_pref("{name}", {text});\n')
        log = open(os.path.join(scratch, "firefox.log"), "a")
        cleanup.append(log.close)
        env = session.account_environment(home)
        env["MOZ_CRASHREPORTER_DISABLE"] = "1"  # no minidumps left in /tmp
        process = subprocess.Popen(
            [args.firefox, *(["--headless"] if headless else []), "--no-remote", "--profile",
             profile, "--marionette", "--remote-allow-system-access"],
            env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        cleanup.append(lambda: common.stop_session(process))
        return process, port

    def addon_state(self):
        """The add-on manager's account of the extension, None when it has none."""
        self.marionette.set_context("chrome")
        return self.marionette.script(ADDON_STATE, [self.addon], asynchronous=True)

    def in_popup(self):
        self.marionette.set_context("content")
        self.marionette.command("WebDriver:SwitchToWindow", {"handle": self.reader,
                                                             "focus": False})

    def in_page(self):
        self.marionette.set_context("content")
        self.marionette.command("WebDriver:SwitchToWindow", {"handle": self.page,
                                                             "focus": False})

    def open_page(self, server, path):
        self.in_page()
        self.marionette.command("WebDriver:Navigate", {"url": server.url(path)})
        return server.next("loaded")

    def press(self, letter):
        """Fires the extension's shortcut Alt+Shift+letter in the window, as the key would:
        Firefox turns each shortcut into a key element of the browser's own."""
        self.marionette.set_context("chrome")
        fired = self.marionette.script("""
            const [id, letter] = arguments;
            const keyset = document.getElementById(id);
            for (const key of keyset?.children ?? []) {
              if (key.getAttribute('key') === letter &&
                  key.getAttribute('modifiers') === 'alt,shift') {
                key.doCommand();
                return true;
              }
            }
            return false;""", ["ext-keyset-id-" + "".join(c if c.isalnum() else "_"
                                                          for c in self.addon), letter])
        require(fired, f"no shortcut Alt+Shift+{letter} in the browser window")

    def close_popup(self):
        """Closes the action's popup that Alt+Shift+L opened: pressed again while the popup
        is open, the shortcut would close it instead of letting the extension capture."""
        self.marionette.set_context("chrome")
        self.marionette.script("""
            for (const panel of document.querySelectorAll('panel')) {
              if (panel.state === 'open' || panel.state === 'showing') panel.hidePopup();
            }""")

    def popup_text(self, element):
        self.in_popup()
        return self.marionette.script(f"return document.getElementById('{element}').textContent")

    def click(self, button):
        self.in_popup()
        self.marionette.script(f"document.getElementById('{button}').click()")

    def wait_count(self, texts, count, what):
        expected = sentence(texts, "countLabel", count=count, max=self.max_images)
        try:
            wait_for(lambda: self.popup_text("count") == expected, STEP_TIMEOUT, what)
        except TestFailure as failure:
            raise TestFailure(f"{failure}; the popup says {self.popup_text('count')!r}, "
                              f"{self.popup_text('status')!r}") from None

    def wait_status(self, expected, what, timeout=STEP_TIMEOUT):
        try:
            return wait_for(lambda: self.popup_text("status") == expected, timeout, what)
        except TestFailure as failure:
            raise TestFailure(f"{failure}; the popup says {self.popup_text('status')!r}") from None


def capture_visible(browser, server, texts, colour, count):
    page = browser.open_page(server, f"/{colour}")
    browser.press("S")
    browser.wait_count(texts, count, f"the capture of the {colour} page")
    # The shortcut's note: a small popover whose inside (a closed shadow root) no page
    # script, and so no Marionette script, can read.
    browser.in_page()
    wait_for(lambda: browser.marionette.script(
        "return [...document.querySelectorAll(':popover-open')].some("
        "(e) => e.getBoundingClientRect().height > 0 && "
        "e.getBoundingClientRect().height < innerHeight / 2)"), STEP_TIMEOUT,
        f"the note of the {colour} capture")
    say(f"Alt+Shift+S captured the {colour} page ({page['width']}x{page['height']} CSS px) "
        "and left a note on it")
    return page


def capture_region(browser, server, texts, count):
    """Alt+Shift+G, then a drag with the pointer over the page, as a mouse does it."""
    browser.open_page(server, "/region")
    browser.press("G")
    browser.in_page()
    wait_for(lambda: browser.marionette.script(
        "return !!document.querySelector(':popover-open')"), STEP_TIMEOUT,
        "the region picker")
    drag(browser)
    browser.wait_count(texts, count, "the region capture")
    say("Alt+Shift+G and a drag captured a region")


def region_over_covering_page(browser, server, texts, count):
    """Two modal dialogs, one opened once the picker shows, and styles that would hide it:
    the drag still reaches the picker."""
    browser.open_page(server, "/covering")
    browser.press("G")
    server.next("covered")
    browser.in_page()
    drag(browser)
    browser.wait_count(texts, count, "the region over two modal dialogs")
    say("over two modal dialogs and styles that hide anything added, a drag captured a region")


# The newest screenshot as the popup lists it: its size, and how many pixels of its
# thumbnail stray from a colour.
NEWEST_THUMBNAIL = """
const [colour, done] = arguments;
const items = document.querySelectorAll('#tray li');
const item = items[items.length - 1];
const image = item.querySelector('img');
image.decode().then(() => {
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  context.drawImage(image, 0, 0);
  const {data} = context.getImageData(0, 0, canvas.width, canvas.height);
  let off = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (colour.some((value, channel) => Math.abs(data[i + channel] - value) > 6)) ++off;
  }
  done({details: item.querySelector('.details').textContent, off});
}, (error) => done({error: String(error)}));"""


def screen_colour(browser, scratch, x, y, ratio):
    """The colour the page shows at a point in CSS pixels, as Firefox painted it."""
    png = browser.marionette.value("WebDriver:TakeScreenshot", {"full": False, "hash": False})
    path = os.path.join(scratch, "screen.png")
    with open(path, "wb") as f:
        f.write(base64.b64decode(png))
    return Image(path).at(round(x * ratio), round(y * ratio))


def region_on_strict_page(browser, server, texts, count, ratio, scratch):
    """A page whose policy lets in no inline style or script and wants Trusted Types: the
    picker dims the page, a drag gives the block's own pixels, the note shows in its place,
    and Firefox reports nothing of theirs blocked."""
    browser.open_page(server, "/strict")
    session.wait_strict_reporting(server)
    browser.press("G")
    browser.in_page()
    wait_for(lambda: browser.marionette.script(
        "return [...document.querySelectorAll(':popover-open')].some("
        "(e) => e.getBoundingClientRect().height >= innerHeight - 1)"), STEP_TIMEOUT,
        "the picker on a strict page")
    dimmed = screen_colour(browser, scratch, 20, 20, ratio)
    require(close_enough(dimmed, session.STRICT_DIMMED),
            f"under the picker the strict page shows {dimmed}, not dimmed")
    drag(browser)
    # The popup's tray changes before the note shows.
    browser.wait_count(texts, count, "the region of a strict page")
    browser.in_page()
    place = wait_for(lambda: browser.marionette.script(f"return {session.NOTE_PLACE}"),
                     STEP_TIMEOUT, "the note on a strict page")
    session.require_note_in_place(place, "the strict page")
    browser.in_popup()
    newest = browser.marionette.script(NEWEST_THUMBNAIL, [list(REGION_COLOUR)],
                                       asynchronous=True)
    (x1, y1), (x2, y2) = DRAG
    size = f"{round((x2 - x1) * ratio)} × {round((y2 - y1) * ratio)} "
    require(newest.get("details", "").startswith(size) and newest.get("off") == 0,
            f"the region of the strict page is {newest}, expected {size}all of its block")
    blocked = session.blocked_on_strict_page(server)
    require(not blocked, f"the strict page blocked {blocked}")
    say("on a page that allows no inline style or script the picker dimmed it and took a "
        "drag, the region has the block's pixels, the note showed in its place; Firefox "
        "reported nothing else blocked")


def drag(browser):
    """The drag of the pointer over the page, as a mouse does it."""
    (x1, y1), (x2, y2) = DRAG
    moves = [{"type": "pointerMove", "x": x1 + (x2 - x1) * step // 5,
              "y": y1 + (y2 - y1) * step // 5, "duration": 20} for step in range(1, 6)]
    browser.marionette.command("WebDriver:PerformActions", {"actions": [{
        "type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
        "actions": [{"type": "pointerMove", "x": x1, "y": y1, "duration": 0},
                    {"type": "pointerDown", "button": 0}, *moves,
                    {"type": "pointerUp", "button": 0}]}]})
    browser.marionette.command("WebDriver:ReleaseActions")


def reorder_from_keyboard(browser, texts, count):
    """Alt+Down on the first screenshot of the popup's tray, typed as keys are: the popup's
    tab in front, the focus on the screenshot."""
    browser.marionette.set_context("content")
    browser.marionette.command("WebDriver:SwitchToWindow", {"handle": browser.reader,
                                                            "focus": True})
    browser.marionette.script("document.querySelector('#tray li').focus()")
    alt, down = "\ue00a", "\ue015"
    browser.marionette.command("WebDriver:PerformActions", {"actions": [{
        "type": "key", "id": "keyboard",
        "actions": [{"type": "keyDown", "value": alt}, {"type": "keyDown", "value": down},
                    {"type": "keyUp", "value": down}, {"type": "keyUp", "value": alt}]}]})
    browser.marionette.command("WebDriver:ReleaseActions")
    browser.wait_status(sentence(texts, "movedTo", index=2, count=count),
                        "the announcement of the move")
    focused = browser.marionette.script("return document.activeElement.dataset.index")
    require(focused == "1", f"the focus did not follow the moved screenshot: {focused}")
    browser.marionette.command("WebDriver:SwitchToWindow", {"handle": browser.page,
                                                            "focus": True})
    say("Alt+Down in the popup moved screenshot 1 to 2")


def capture_whole(browser, server, path, count, texts, scroll=0):
    page = browser.open_page(server, path)
    if scroll:
        browser.in_page()
        browser.marionette.script(f"window.scrollTo(0, {scroll})")
    # The popup's own shortcut, which also lets the extension capture this tab; its
    # "Whole page" is then pressed in the popup page, which acts on the tab shown.
    browser.press("L")
    browser.click("capture-page")
    browser.wait_count(texts, count, f"the whole-page capture of {path}")
    browser.close_popup()
    browser.in_page()
    where = browser.marionette.script("return scrollY")
    require(where == scroll, f"{path} was left at {where}, not at {scroll}")
    return page


def expect_bands(images, bands, ratio, header, what):
    """Requires that the images, stacked in order, are the page from top to bottom: each
    band's colour at its top and bottom rows and across its width, the header once."""
    width = images[0].width
    rows = []
    for index, image in enumerate(images):
        require(image.width == width, f"{what}: image {index + 1} is {image.width} wide")
        rows.extend((index, y) for y in range(image.height))
    require(len(rows) == round(len(bands) * BAND * ratio),
            f"{what}: {len(rows)} rows in all, expected {len(bands) * BAND} CSS px")

    def colour(y, x):
        index, row = rows[y]
        return images[index].at(x, row)

    scaled = lambda css: round(css * ratio)
    for number, band in enumerate(bands):
        top, bottom = scaled(number * BAND), scaled((number + 1) * BAND) - 1
        if header and number == 0:
            for y in (0, scaled(HEADER_HEIGHT) - 2):
                require(close_enough(colour(y, width // 2), HEADER),
                        f"{what}: the header is not at row {y}: {colour(y, width // 2)}")
            top = scaled(HEADER_HEIGHT)
        for y in (top + 1, (top + bottom) // 2, bottom - 1):
            for x in (2, width // 2, width - 3):
                require(close_enough(colour(y, x), band),
                        f"{what}: row {y}, column {x} is {colour(y, x)}, expected band "
                        f"{number + 1} {band}")
    # Drawn once, with the page at its top: the fixed header is not repeated below it.
    for index, image in enumerate(images[1:], start=1):
        row = sum(i.height for i in images[:index])
        require(not close_enough(colour(row, width // 2), HEADER),
                f"{what}: the header repeats at the top of image {index + 1}")


def solid_check(colour, page):
    """A check of one image: the visible part of the solid page of this colour, as loaded."""
    def check(images):
        (image,) = images
        size = (round(page["width"] * page["ratio"]), round(page["height"] * page["ratio"]))
        require((image.width, image.height) == size,
                f"the {colour} capture is {image.width}x{image.height}, expected {size}")
        for x, y in ((2, 2), (image.width // 2, image.height // 2),
                     (image.width - 3, image.height - 3)):
            require(close_enough(image.at(x, y), PAGE_COLOURS[colour]),
                    f"the {colour} capture is {image.at(x, y)} at {x},{y}")
    return check


def check_clipboard(home, expected):
    """The X clipboard as another program reads it: the files in order, each with its
    page's pixels."""
    listed = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"],
                            capture_output=True, timeout=common.CLIPBOARD_TIMEOUT)
    require(listed.returncode == 0, f"xclip failed: {listed.stderr.decode().strip()}")
    uris = listed.stdout.decode().split("\r\n")
    require(uris[-1] == "", f"text/uri-list does not end with CRLF: {listed.stdout!r}")
    files = [urllib.parse.unquote(urllib.parse.urlparse(uri).path) for uri in uris[:-1]]
    cache = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    require(len(files) == sum(len(parts) for _, parts in expected) and
            all(os.path.dirname(f).startswith(cache) for f in files),
            f"the clipboard holds {files}")
    images = [Image(path) for path in files]
    at = 0
    for check, parts in expected:
        check(images[at:at + len(parts)])
        at += len(parts)
    say(f"xclip read {len(files)} files in the tray's order, each with its page's pixels: "
        + ", ".join(f"{os.path.basename(f)} {i.width}x{i.height}" for f, i in zip(files, images)))


def add_shots(browser, specs):
    """Adds drawn PNGs to the tray with the extension's own store, as captures would."""
    browser.in_popup()
    return browser.marionette.script(
        "const done = arguments[arguments.length - 1];"
        f"({session.ADD_SHOTS})(arguments[0]).then(done, (e) => done(String(e)));",
        [specs], asynchronous=True, timeout_ms=180000)


def tray_ids(browser):
    browser.in_popup()
    return browser.marionette.script(
        "const done = arguments[arguments.length - 1];"
        "import('/shared/tray-store.js').then((store) => store.listSummaries())"
        ".then((tray) => done(tray.map((shot) => shot.id)), (e) => done(String(e)));",
        asynchronous=True)


def press_in_popup(browser, element, key):
    """A key typed on an element of the popup's tab, brought to the front, as the keyboard
    types it. A new window's first tab puts the focus in the address bar a moment after it
    starts, which would take the key: the focus goes back to the page first."""
    browser.in_popup()
    browser.marionette.command("WebDriver:SwitchToWindow", {"handle": browser.reader,
                                                            "focus": True})

    def focused():
        browser.marionette.set_context("chrome")
        browser.marionette.script("gBrowser.selectedBrowser.focus()")
        browser.in_popup()
        return browser.marionette.script(
            "const element = document.getElementById(arguments[0]); element.focus();"
            "return document.hasFocus() && document.activeElement === element", [element])

    wait_for(focused, STEP_TIMEOUT, f"the focus on {element} in the popup's tab")
    browser.marionette.command("WebDriver:PerformActions", {"actions": [{
        "type": "key", "id": "keyboard",
        "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})
    browser.marionette.command("WebDriver:ReleaseActions")


def host_version(args, home, addon):
    """The version the installed host gives in its "hello", started by hand as Firefox
    starts it: the manifest's path, then the add-on's ID, in the host's folder."""
    manifest = os.path.join(home, ".mozilla", "native-messaging-hosts", f"{args.host_name}.json")
    with open(manifest) as f:
        binary = json.load(f)["path"]
    return session.host_version([binary, manifest, addon], home, cwd=os.path.dirname(binary))


def check_connection(browser, expected, what):
    """"Check connection" in the popup, pressed with Enter: the status line says
    `expected` and the focus stays on the button."""
    before = browser.popup_text("status")
    require(before != expected, f"the popup says {before!r} before the check: it proves nothing")
    press_in_popup(browser, "check-connection", "\ue007")  # Enter
    browser.wait_status(expected, what)
    focus = browser.marionette.script("return document.activeElement.id")
    require(focus == "check-connection", f"after the check the focus is on {focus!r}")
    browser.in_page()
    browser.marionette.command("WebDriver:SwitchToWindow", {"handle": browser.page,
                                                            "focus": True})
    return expected


def connected(args, browser, texts, home):
    version = host_version(args, home, browser.addon)
    shown = check_connection(browser, sentence(texts, "connectedHelper", version=version),
                             "the host's version after \"Check connection\"")
    say(f"\"Check connection\" pressed with Enter says {shown!r}")


def palette(extension, scheme):
    """The popup's background colour in the light or the dark scheme, as its style sheet
    gives it (#rrggbb), as a computed style writes it."""
    with open(os.path.join(extension, "popup", "popup.css"), encoding="utf-8") as f:
        css = f.read()
    dark_at = css.index("prefers-color-scheme: dark")
    block = css[dark_at:] if scheme == "dark" else css[:dark_at]
    found = re.search(r"--background:\s*#([0-9a-fA-F]{6});", block)
    require(found, f"popup.css gives no {scheme} --background")
    red, green, blue = (int(found.group(1)[i:i + 2], 16) for i in (0, 2, 4))
    return f"rgb({red}, {green}, {blue})"


def popup_background(browser):
    browser.in_popup()
    return browser.marionette.script("return getComputedStyle(document.body).backgroundColor")


def refuse_41st(browser, server, texts):
    """A full tray: Alt+Shift+S says so and adds nothing."""
    before = tray_ids(browser)
    require(len(before) == browser.max_images, f"the tray holds {len(before)}, not a full tray")
    browser.open_page(server, "/red")
    browser.press("S")
    expected = sentence(texts, "errorTrayFull", max=browser.max_images)
    browser.wait_status(expected, "the refusal of the 41st capture")
    after = tray_ids(browser)
    require(after == before, f"the tray changed: {len(before)} before, {len(after)} after")
    browser.wait_count(texts, browser.max_images, "the count of a full tray")
    say(f"a capture beyond {browser.max_images} was refused: {expected!r}; the tray is as it "
        "was")


def copy_with_progress(browser, texts, count):
    """Alt+Shift+Y on a full tray: the popup's progress bar shows a value on the way, and
    the status ends with the copied sentence."""
    browser.in_popup()
    browser.marionette.script("document.getElementById('progress').value = 0")
    browser.press("Y")
    browser.in_popup()
    seen = wait_for(lambda: browser.marionette.script("""
        const bar = document.getElementById('progress');
        return !bar.hidden && bar.value > 0 && bar.value < 100 && bar.value"""),
        COPY_TIMEOUT, "the copy's progress", pause=0.02)
    expected = sentence(texts, "copiedMany", count=count, keys="Ctrl+V")
    browser.wait_status(expected, "the end of the copy", COPY_TIMEOUT)
    hidden = browser.marionette.script("return document.getElementById('progress').hidden")
    require(hidden, "the progress bar stays after the copy")
    say(f"the copy of {count} showed its progress ({seen:.0f} %) and ended {expected!r}")


def host_missing(args, browser, texts, home, scratch):
    """After the installer's removal, a copy and "Check connection" both give the Helper
    sentence."""
    removed = subprocess.run([args.installer, "--remove", home], capture_output=True, text=True,
                             timeout=common.INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    require(removed.returncode == 0, f"removal failed: {removed.stderr.strip()}")
    browser.click("copy")
    expected = sentence(texts, "errorHostNotFound")
    browser.wait_status(expected, "the Helper sentence")
    say(f"without the host the popup says {expected!r}")
    browser.marionette.script("document.getElementById('status').textContent = ''")
    check_connection(browser, expected, "the Helper sentence after \"Check connection\"")
    say("without the host \"Check connection\" gives the Helper sentence too")


def shortcut_settings(args, browser):
    """The popup lists the keys Firefox bound, the manifest's; "Change shortcuts" opens
    Firefox's own page of the add-on's shortcuts."""
    with open(os.path.join(args.extension, "manifest.json")) as f:
        keys = sorted(command["suggested_key"]["default"]
                      for command in json.load(f)["commands"].values())
    browser.in_popup()
    listed = sorted(browser.marionette.script(
        "return [...document.querySelectorAll('#shortcuts dd')].map((dd) => dd.textContent)"))
    require(listed == keys, f"the popup lists the shortcuts {listed}, not {keys}")
    browser.click("change-shortcuts")
    browser.marionette.set_context("chrome")
    view = wait_for(lambda: browser.marionette.script("""
        const tab = [...gBrowser.tabs].find(
            (t) => t.linkedBrowser.currentURI.spec === 'about:addons');
        return tab?.linkedBrowser.contentWindow?.gViewController?.currentViewId"""),
        STEP_TIMEOUT, "Firefox's page of shortcuts")
    require(view.startswith("addons://shortcuts/"), f"about:addons shows {view}")
    say(f"the popup lists {', '.join(listed)}; \"Change shortcuts\" opened {view}")


def browser_page_refused(browser, texts):
    """On a page of Firefox's own (the shortcuts' page just opened), the visible part, a
    region and the whole page are all refused with the same sentence, the action's title
    says so and its badge marks it; the tray is left as it was."""
    before = tray_ids(browser)
    expected = sentence(texts, "errorCaptureRestricted")

    def whole_page():
        browser.press("L")
        browser.click("capture-page")

    for what, act in (("the visible part", lambda: browser.press("S")),
                      ("a region", lambda: browser.press("G")), ("the whole page", whole_page)):
        browser.in_popup()
        browser.marionette.script("document.getElementById('status').textContent = ''")
        act()
        browser.wait_status(expected, f"the refusal of {what} on about:addons")
        browser.close_popup()
    require(tray_ids(browser) == before, "a browser page changed the tray")
    browser.in_popup()
    action = browser.marionette.script("""
        const done = arguments[arguments.length - 1];
        chrome.tabs.query({active: true, currentWindow: true}).then(async ([tab]) => done({
          url: tab.url, title: await chrome.action.getTitle({tabId: tab.id}),
          badge: await chrome.action.getBadgeText({tabId: tab.id})}));""", asynchronous=True)
    require(action == {"url": "about:addons", "title": f"{texts['extensionName']}: {expected}",
                       "badge": "!"}, f"after the refusals the action shows {action}")
    say(f"about:addons: the visible part, a region and the whole page all say {expected!r}; "
        "the action's title says so and its badge shows !")


def drag_in_tray(browser):
    """Screenshot 3 dragged onto the top half of screenshot 1 with the X pointer, as a
    mouse drags it (Marionette's own pointer starts a drag but never drops it)."""
    before = tray_ids(browser)
    browser.marionette.command("WebDriver:SwitchToWindow", {"handle": browser.reader,
                                                            "focus": True})
    browser.in_popup()
    boxes = browser.marionette.script("""
        return [...document.querySelectorAll('#tray li')].slice(0, 3).map((li) => {
          const box = li.getBoundingClientRect();
          return {x: (mozInnerScreenX + box.left + box.width / 2) * devicePixelRatio,
                  y: (mozInnerScreenY + box.top + box.height / 2) * devicePixelRatio,
                  height: box.height * devicePixelRatio};
        })""")
    source, over = boxes[2], boxes[0]
    target = over["y"] - over["height"] / 4

    def pointer(*words):
        subprocess.run(["xdotool", *map(str, words)], check=True, timeout=10)
        time.sleep(0.05)

    pointer("mousemove", round(source["x"]), round(source["y"]))
    pointer("mousedown", 1)
    for step in range(1, 11):
        pointer("mousemove", round(source["x"]), round(source["y"] + (target - source["y"]) *
                                                       step / 10))
    pointer("mouseup", 1)
    expected = [before[2], before[0], before[1]] + before[3:]
    wait_for(lambda: tray_ids(browser) == expected, STEP_TIMEOUT,
             "the move of the dragged screenshot")
    say("screenshot 3 dragged above screenshot 1 became the first")


def japanese_dark_popup(args, english, home, scratch, cleanup):
    """Firefox again, in Japanese (its language pack) and the dark colour scheme: the
    popup's texts and language are Japanese, its hint wraps between phrases, it uses its
    dark palette, and without the host it gives the Japanese Helper sentence."""
    common.stop_session(english.process)
    texts = session.messages(args.extension, "ja")
    # In a window on the display, for the pointer's drag.
    browser = Firefox(args, home, scratch, cleanup, headless=False,
                      prefs={"intl.locale.requested": "ja", "ui.systemUsesDarkTheme": 1})
    require(add_shots(browser, [{"width": 64 + i, "height": 64, "colour": [90, 90, 90]}
                                for i in range(3)]) == 3, "the screenshots were not added")
    browser.wait_count(texts, 3, "the screenshots, counted in Japanese")
    shown = browser.marionette.script("""
        return {lang: document.documentElement.lang,
                copy: document.getElementById('copy').textContent,
                texts: [...document.querySelectorAll('[data-i18n]')].map(
                    (e) => [e.dataset.i18n, e.textContent])}""")
    wrong = [(key, text) for key, text in shown["texts"] if text != texts[key]]
    require(shown["lang"] == "ja" and shown["copy"] == sentence(texts, "copyMany", count=3)
            and not wrong,
            f"the popup's language is {shown['lang']!r}, Copy says {shown['copy']!r}, and "
            f"these texts are not the Japanese ones: {wrong[:5]}")
    lines = browser.marionette.script(f"return {LINES_OF_HINT}")
    split = [word for word in UNBROKEN_WORDS if word in texts["trayHelp"]
             and not any(word in line for line in lines)]
    require(len(lines) > 1 and not split, f"the hint's lines are {lines}: {split} broken inside")
    say(f"the popup is in Japanese ({len(shown['texts'])} texts); its hint breaks between "
        f"phrases: {lines}")
    dark = palette(args.extension, "dark")
    background = popup_background(browser)
    require(background == dark, f"in the dark scheme the popup's background is {background}, "
                                f"not {dark}")
    say(f"in the dark scheme the popup's background is {background}")
    drag_in_tray(browser)
    browser.click("copy")
    expected = sentence(texts, "errorHostNotFound")
    browser.wait_status(expected, "the Helper sentence in Japanese")
    say(f"without the host the popup says {expected!r}")


def failing_on_marionette(steps):
    """`steps(args, scratch, cleanup)` as a test's run, where an error of Marionette's fails
    the test in its own words."""
    def run(args, scratch, cleanup):
        try:
            steps(args, scratch, cleanup)
        except MarionetteError as error:
            raise TestFailure(f"Marionette: {error}") from error
    return run


def run_steps(args, scratch, cleanup):
    texts = session.messages(args.extension)
    home = session.fresh_home(scratch)
    host_binary = session.install(args.installer, home, scratch)
    registered_for_firefox(args, home, addon_id(args.extension))
    server = session.PageServer(pages())
    cleanup.append(server.stop)
    cleanup.append(lambda: common.kill_leftovers(host_binary))
    browser = Firefox(args, home, scratch, cleanup)
    say(f"Firefox runs the add-on {browser.addon} from {args.extension} at {browser.base}")
    light, background = palette(args.extension, "light"), popup_background(browser)
    require(background == light, f"in the light scheme the popup's background is {background}, "
                                 f"not {light}")
    connected(args, browser, texts, home)

    visible = [capture_visible(browser, server, texts, colour, count)
               for count, colour in enumerate(PAGE_COLOURS, start=1)]

    capture_region(browser, server, texts, 3)
    # The host takes at most this many pixels in one image.
    host_pixels = session.extension_constant(args.extension, "shared/limits.js", "maxPixelArea")
    long_page = capture_whole(browser, server, "/long", 4, texts)
    ratio = long_page["ratio"]
    long_pixels = long_page["contentWidth"] * ratio * len(LONG_BANDS) * BAND * ratio
    require(long_pixels <= host_pixels, "the long page no longer fits one image")
    say(f"\"Whole page\" captured the page {len(LONG_BANDS) * BAND} CSS px tall as one image")

    tall_height = len(TALL_BANDS) * BAND
    # The fewest images that hold the page within the host's pixels an image.
    tall_parts = math.ceil(long_page["contentWidth"] * ratio * tall_height * ratio / host_pixels)
    tall = capture_whole(browser, server, "/tall", 4 + tall_parts, texts, scroll=SCROLLED_TO)
    say(f"\"Whole page\" captured the page {tall_height} CSS px tall, scrolled to "
        f"{SCROLLED_TO}, as {tall_parts} images without moving it")

    reorder_from_keyboard(browser, texts, 4 + tall_parts)
    browser.press("Y")
    expected = sentence(texts, "copiedMany", count=4 + tall_parts, keys="Ctrl+V")
    browser.wait_status(expected, "the copy", COPY_TIMEOUT)
    say(f"Alt+Shift+Y copied: {expected!r}")

    def region(images):
        (image,) = images
        (x1, y1), (x2, y2) = DRAG
        size = (round((x2 - x1) * ratio), round((y2 - y1) * ratio))
        require((image.width, image.height) == size,
                f"the region is {image.width}x{image.height}, expected {size}")
        for x, y in ((1, 1), (image.width // 2, image.height // 2),
                     (image.width - 2, image.height - 2)):
            require(close_enough(image.at(x, y), REGION_COLOUR),
                    f"the region is {image.at(x, y)} at {x},{y}")

    check_clipboard(home, [
        (solid_check("blue", visible[1]), [1]),
        (solid_check("red", visible[0]), [1]),
        (region, [1]),
        (lambda images: expect_bands(images, LONG_BANDS, ratio, False, "the long page"), [1]),
        (lambda images: expect_bands(images, TALL_BANDS, ratio, True, "the tall page"),
         [1] * tall_parts),
    ])

    region_over_covering_page(browser, server, texts, 5 + tall_parts)
    region_on_strict_page(browser, server, texts, 6 + tall_parts, ratio, scratch)

    filler = browser.max_images - (6 + tall_parts)
    added = add_shots(browser, [{"width": FILLER_SIDE, "height": FILLER_SIDE, "copies": filler}])
    require(added == browser.max_images, f"the tray holds {added} after filling it")
    refuse_41st(browser, server, texts)
    copy_with_progress(browser, texts, browser.max_images)
    host_missing(args, browser, texts, home, scratch)
    shortcut_settings(args, browser)
    browser_page_refused(browser, texts)
    japanese_dark_popup(args, browser, home, scratch, cleanup)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--extension", required=True, help="the extension folder as shipped")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--firefox", default="firefox-esr")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return common.run_cleaning_up(failing_on_marionette(run_steps), args,
                                  "lumensnap-firefox-e2e-", ["firefox.log"],
                                  "captured two pages, a region and two whole pages drawn at "
                                  "once, reordered by keys, copied by the shortcut, read back in "
                                  "order with their pixels; a region over modal dialogs and on a "
                                  "strict page; connection checked; 41st refused; a copy's "
                                  "progress; host missing; shortcuts listed and their page "
                                  "opened; browser page refused; Japanese and dark, reordered by "
                                  "a drag")


if __name__ == "__main__":
    sys.exit(main())
