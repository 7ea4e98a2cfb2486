#!/usr/bin/env python3
"""The Lumensnap extension, as shipped, in real Chromium on an X display.

A fresh account gets the host from the installer, as the Helper installs it; no
manifest is placed here. Chromium loads the extension folder from the source
tree and is driven with real key presses (xdotool) for its shortcuts; the
DevTools protocol (over --remote-debugging-pipe) navigates tabs, clicks in the
extension's own popup and reads its tray from an extension page. Local pages of
known colours are captured: the visible part of three (after which the popup's "Check
connection", pressed with Enter, tells the installed host's version), a whole page three
screens tall with a fixed header (screen by screen, as the popup's setting chooses),
and a region dragged over a fourth (after one cancelled with Escape); after each shortcut's
capture, the 41st capture's refusal and the copy, the page carries a note that the
accessibility tree reads as a polite status with the outcome's sentence, the focus unmoved
and the pointer passing through it; on chrome://settings all three captures are refused
alike, the action's title saying so. The tray is reordered from the keyboard and by a drag in
the popup (the browser's own drag, handed to the test to drop), "Copy" is
pressed through its shortcut, and a real Ctrl+V into a page receives the files
in the tray's order with the pixels of the pages they came from, and one into a rich
editor inserts every screenshot inline in the same order. Then the tray is filled to 40 and a 41st capture
is refused; the service worker is killed in the middle of a copy, the tray is
intact, the popup opened afterwards offers Try again, and the next copy succeeds;
"Clear the tray", remembered, empties it (the focus moving to a capture button);
with that choice a screenshot taken while a copy runs stays in the tray; while another transfer holds the host's storage a copy is refused with Retry
offered, and Retry copies once it has ended; the region picker works over modal
dialogs and a fullscreen element, ignores a page's fake events, survives its swallowing
the user's, recovers when the page removes it, and dims and takes a drag on a page whose
Content-Security-Policy allows no inline style, where the note shows in its place too;
"Whole page" gives a page of more than 12 screens as one image (the sticky header and a sticky heading once), and as the fewest images
past the host's limits, a page with a horizontal scroll bar without lost rows or the bar, a page
whose main element scrolls whole, says when only the visible part could be taken, and refuses
a page that scrolls itself back or navigates, adding nothing; after the host's removal "Check
connection" and a copy both say to open the Helper, and the copy says it in Japanese (its hint
broken between phrases), in the popup and in the copy shortcut's note, when
the browser is restarted in Japanese.
"""

import argparse
import json
import os
import subprocess
import sys
import urllib.parse
import uuid

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import TestFailure, require, say, wait_for  # noqa: E402
from extension_session import COPY_TIMEOUT, STEP_TIMEOUT, sentence  # noqa: E402

PAGE_COLOURS = {"red": (220, 30, 40), "green": (20, 160, 60), "blue": (30, 70, 200)}
BANDS = [(240, 200, 0), (0, 180, 180), (150, 60, 160)]  # the tall page's three screens
HEADER = (10, 10, 10)  # its fixed header, 40 px
REGION = {"left": 100, "top": 120, "width": 320, "height": 200}  # a green block
DRAG = ((150, 150), (370, 270))  # inside the block: 220 x 120 CSS pixels
FILLER_SIDE = 720  # noise PNGs that fill the tray to 40 and make the copy long

# A device pixel ratio of 2: screenshots and regions must come out in device pixels.
CHROMIUM_FLAGS = session.WINDOW_FLAGS + ["--force-device-scale-factor=2"]

REPORT_SCRIPT = """
<script>
addEventListener('load', () => fetch('/report', {method: 'POST', body: JSON.stringify({
  kind: 'loaded', page: location.pathname, width: innerWidth, height: innerHeight,
  ratio: devicePixelRatio})}));
</script>"""

TALL_PAGE = """<!doctype html><title>Lumensnap test tall</title>
<style>body{margin:0} .band{height:100vh} header{position:fixed;top:0;left:0;right:0;
height:40px;background:rgb%s}</style>
<header></header>%s""" % (str(HEADER), "".join(
    f'<div class="band" style="background:rgb{band}"></div>' for band in BANDS))

# Long pages for "Whole page": bands of known colours and heights, top to bottom.
LONG_BANDS = [(200, 40, 40), (40, 160, 60), (40, 70, 200), (220, 180, 0), (0, 170, 170),
              (160, 60, 160), (240, 120, 20), (90, 90, 90), (120, 200, 90), (20, 40, 110),
              (200, 100, 150), (110, 60, 20), (60, 200, 220), (170, 170, 40)]
LONG_BAND = 500  # CSS pixels: 14 of them and the header make more than 12 screens
STICKY = (250, 250, 250)  # a sticky heading halfway down, 30 CSS pixels
WIDE_BAND = 300  # the bands of a page wider than the window, which has a horizontal scroll bar
NARROW_WINDOW = 560  # a window in which the long page fits the host's limits as one image


def bands_html(bands, height, width=None, heading_after=None):
    style = f"height:{height}px" + (f";width:{width}px" if width else "")
    html = ""
    for i, band in enumerate(bands):
        html += f'<div style="{style};background:rgb{band}"></div>'
        if i == heading_after:
            html += "<h2></h2>"
    return html


# A sticky header at the top, and a sticky heading that sticks only once it is scrolled to.
LONG_PAGE = """<!doctype html><title>Lumensnap test long</title>
<style>body{margin:0} header{position:sticky;top:0;height:40px;background:rgb%s}
h2{position:sticky;top:0;margin:0;height:30px;background:rgb%s}</style>
<header></header>%s""" % (HEADER, STICKY, bands_html(LONG_BANDS, LONG_BAND, heading_after=5))

WIDE_PAGE = ("<!doctype html><title>Lumensnap test wide</title><body style='margin:0'>" +
             bands_html(LONG_BANDS[:6], WIDE_BAND, width=2000))

# Scrolls itself back to the top whenever it is scrolled.
RESETTING_PAGE = ("<!doctype html><title>Lumensnap test resetting</title><body style='margin:0'>"
                  + bands_html(LONG_BANDS[:5], LONG_BAND) +
                  "<script>addEventListener('scroll', () => { if (scrollY) scrollTo(0, 0); });"
                  "</script>")

# Goes to another page as soon as it is scrolled.
NAVIGATING_PAGE = ("<!doctype html><title>Lumensnap test navigating</title>"
                   "<body style='margin:0'>" + bands_html(LONG_BANDS[:5], LONG_BAND) +
                   "<script>addEventListener('scroll', () => location.replace('/red'), "
                   "{once: true});</script>")

# The document does not scroll; its main element does.
APP_PAGE = ("<!doctype html><title>Lumensnap test app</title><style>html,body{margin:0;"
            "height:100%;overflow:hidden} main{height:100%;overflow:auto}</style><main>" +
            bands_html(LONG_BANDS[:4], LONG_BAND) + "</main>")

# The same with the body as that element.
BODY_APP_PAGE = ("<!doctype html><title>Lumensnap test body app</title><style>html{height:100%;"
                 "overflow:hidden} body{margin:0;height:100%;overflow:auto}</style>" +
                 bands_html(LONG_BANDS[:4], LONG_BAND))

# Only a small panel in the middle scrolls.
PANEL_PAGE = ("<!doctype html><title>Lumensnap test panel</title><body style='margin:0;"
              "height:100vh;background:rgb%s'><div style='position:absolute;left:calc(50%% - "
              "150px);top:calc(50%% - 100px);width:300px;height:200px;overflow:auto'>%s</div>"
              % (PAGE_COLOURS["blue"], bands_html(LONG_BANDS[:3], 200)))


def solid_page(colour):
    return ("<!doctype html><title>Lumensnap test %s</title>"
            "<body style='margin:0;height:100vh;background:rgb%s'>" % (colour,
                                                                      PAGE_COLOURS[colour]))


def region_page():
    box = REGION
    return ("<!doctype html><title>Lumensnap test region</title><body style='margin:0;"
            "height:100vh;background:rgb(250,250,250)'><div style='position:absolute;"
            f"left:{box['left']}px;top:{box['top']}px;width:{box['width']}px;"
            f"height:{box['height']}px;background:rgb{PAGE_COLOURS['green']}'></div>")


REPORT = session.REPORT
COVERING_PAGE = session.COVERING_PAGE

# An element in fullscreen, which makes the rest of the page inert, restyled as above.
FULLSCREEN_PAGE = """<!doctype html><title>Lumensnap test fullscreen</title>
<style>
body{margin:0;height:100vh}
#stage{width:100%%;height:100%%;background:rgb%s}
#stage>*,[popover],:popover-open{display:none!important;pointer-events:none!important}
</style>
<div id="stage"></div>""" % (PAGE_COLOURS["green"],)

# Swallows every pointer and key event below the window, and fakes the user's own on
# whatever is added to it (the picker) as soon as it is: a drag, then Escape.
FAKING_PAGE = """<!doctype html><title>Lumensnap test faking</title>
<body style="margin:0;height:100vh;background:rgb%s">
<script>
for (const type of ['pointerdown', 'pointermove', 'pointerup', 'pointercancel', 'mousedown',
                    'mouseup', 'click', 'keydown', 'keyup']) {
  document.addEventListener(type, (event) => {
    event.stopImmediatePropagation();
    event.preventDefault();
  }, true);
}
const faked = new WeakSet();
new MutationObserver((records) => {
  const picker = records.flatMap((record) => [...record.addedNodes]).find(
      (node) => node.nodeType === 1 && node.localName !== 'script');
  if (!picker || faked.has(picker)) return;
  faked.add(picker);
  const pointer = (type, x, y) => picker.dispatchEvent(new PointerEvent(type, {
    clientX: x, clientY: y, button: 0, buttons: 1, isPrimary: true, pointerId: 1,
    bubbles: true, composed: true}));
  pointer('pointerdown', 10, 10);
  pointer('pointermove', 300, 300);
  pointer('pointerup', 300, 300);
  for (const target of [window, document, picker]) {
    target.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', code: 'Escape',
                                                        keyCode: 27, bubbles: true}));
  }
  %s
}).observe(document, {childList: true, subtree: true});
</script>""" % (PAGE_COLOURS["green"], REPORT % "{kind: 'faked'}")

# Removes anything added to the page while `removing` holds.
REMOVING_PAGE = """<!doctype html><title>Lumensnap test removing</title>
<body style="margin:0;height:100vh;background:rgb%s">
<script>
window.removing = true;
new MutationObserver((records) => {
  if (!removing) return;
  for (const record of records) {
    for (const node of record.addedNodes) {
      if (node.nodeType !== 1 || node.tagName === 'SCRIPT') continue;
      node.remove();
      %s
    }
  }
}).observe(document, {childList: true, subtree: true});
</script>""" % (PAGE_COLOURS["blue"], REPORT % "{kind: 'removed'}")


def pages():
    served = {f"/{name}": solid_page(name) + REPORT_SCRIPT for name in PAGE_COLOURS}
    served["/tall"] = TALL_PAGE + REPORT_SCRIPT
    served["/region"] = region_page() + REPORT_SCRIPT
    served["/paste"] = session.PASTE_PAGE
    served["/editor"] = session.EDITOR_PAGE
    served["/covering"] = COVERING_PAGE + REPORT_SCRIPT
    served["/fullscreen"] = FULLSCREEN_PAGE + REPORT_SCRIPT
    served["/faking"] = FAKING_PAGE + REPORT_SCRIPT
    served["/removing"] = REMOVING_PAGE + REPORT_SCRIPT
    served.update(session.strict_pages(REGION, PAGE_COLOURS["green"]))
    for name, page in (("long", LONG_PAGE), ("wide", WIDE_PAGE), ("resetting", RESETTING_PAGE),
                       ("navigating", NAVIGATING_PAGE), ("app", APP_PAGE),
                       ("body-app", BODY_APP_PAGE),
                       ("panel", PANEL_PAGE)):
        served[f"/{name}"] = page + REPORT_SCRIPT
    return served


def close_enough(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def page_note(browser):
    """The note a shortcut left on the page as a screen reader meets it in the
    accessibility tree (which sees into closed shadow roots): the text of its status
    region and how it is announced; None while the page has none."""
    nodes = browser.pipe.send("Accessibility.getFullAXTree", {}, browser.tab)["nodes"]
    by_id = {node["nodeId"]: node for node in nodes}

    def text(node):
        if node.get("ignored"):
            return ""
        if node.get("role", {}).get("value") in ("StaticText", "text"):
            return node.get("name", {}).get("value", "")
        return "".join(text(by_id[child]) for child in node.get("childIds", [])
                       if child in by_id)

    for node in nodes:
        if node.get("role", {}).get("value") == "status" and not node.get("ignored"):
            properties = {p["name"]: p["value"].get("value") for p in node.get("properties", [])}
            return {"text": text(node), "live": properties.get("live")}
    return None


def remember_focus(browser):
    """Marks the page's focused element, for focus_kept."""
    browser.pipe.evaluate(browser.tab, "window.lumensnapTestFocus = document.activeElement, 0")


def note_shows(browser, expected, what):
    """Waits until the page's note says `expected`, spoken politely, with the focus where
    remember_focus found it and the pointer passing through the note to the page."""
    seen = [None]

    def shows():
        seen[0] = page_note(browser)
        return seen[0] if seen[0] and seen[0]["text"] == expected else None

    try:
        note = wait_for(shows, STEP_TIMEOUT, what)
    except TestFailure as failure:
        raise TestFailure(f"{failure}: the page's note is {seen[0]}") from None
    require(note["live"] == "polite", f"{what}: the note is announced as {note['live']!r}")
    page = browser.pipe.evaluate(browser.tab, """(() => {
      const note = [...document.querySelectorAll(':popover-open')].find(
          (e) => e.getBoundingClientRect().height < innerHeight / 2);
      const box = note?.getBoundingClientRect();
      return {focusKept: document.activeElement === window.lumensnapTestFocus,
              focus: document.activeElement?.localName,
              pointerPasses: !!box && document.elementFromPoint(box.left + box.width / 2,
                                                                box.top + box.height / 2) !== note};
    })()""")
    require(page["focusKept"], f"{what}: the focus moved to {page['focus']}")
    require(page["pointerPasses"], f"{what}: the note takes the pointer, or is not on the page")
    return note["text"]


class Browser(session.ExtensionBrowser):
    """The extension's browser on the X display, with the tab that shows the test pages."""

    def __init__(self, args, home, scratch, cleanup, language="en"):
        env = session.account_environment(home)
        # A desktop browser takes its language from the locale, not from --lang.
        env.update(LANGUAGE=language, LANG={"en": "en_US.UTF-8", "ja": "ja_JP.UTF-8"}[language])
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        super().__init__(args.chromium, args.extension,
                         os.path.join(home, ".config", "chromium"), scratch, cleanup,
                         flags=CHROMIUM_FLAGS + [f"--lang={language}"], env=env)

    def window(self):
        return session.x_window(self.process, "Lumensnap test")

    def press(self, keys):
        self.window()
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=10)

    def open_page(self, server, path):
        self.pipe.send("Page.navigate", {"url": server.url(path)}, self.tab)
        if path not in ("/paste", "/editor"):
            return server.next("loaded")

    def popup(self):
        """The action's popup, opened by its shortcut; returns its DevTools session."""
        self.press("alt+shift+l")
        target = wait_for(lambda: [t for t in self.pipe.targets()
                                   if t["url"] == self.base + "popup/popup.html"
                                   and t["targetId"] != self.reader_target],
                          STEP_TIMEOUT, "the popup")[0]
        popup = self.pipe.attach(target["targetId"])
        wait_for(lambda: self.pipe.evaluate(popup, "document.body?.dataset.ready"),
                 STEP_TIMEOUT, "the popup's tray")
        return popup, target["targetId"]


def capture_visible(browser, server, texts, colour, count, size):
    page = browser.open_page(server, f"/{colour}")
    remember_focus(browser)
    browser.press("alt+shift+s")
    tray = browser.wait_tray(count, f"the capture of the {colour} page")
    note = note_shows(browser, sentence(texts, "capturedOne", count=count),
                      f"the note of the {colour} capture")
    shot = tray[-1]
    expected = (round(page["width"] * page["ratio"]), round(page["height"] * page["ratio"]))
    require((shot["width"], shot["height"]) == expected,
            f"the {colour} capture is {shot['width']}x{shot['height']}, expected {expected}")
    size.update(width=expected[0], height=expected[1], ratio=page["ratio"])
    say(f"Alt+Shift+S captured the {colour} page: {expected[0]}x{expected[1]}; "
        f"the page said {note!r}")


def choose_whole_page(browser, page, value):
    """Chooses how "Whole page" hands over a page, in the popup's own setting."""
    browser.pipe.evaluate(page, f"""(() => {{
      const select = document.getElementById('whole-page');
      select.value = {json.dumps(value)};
      select.dispatchEvent(new Event('change'));
    }})()""")
    wait_for(lambda: browser.state("wholePage") == value, STEP_TIMEOUT, f"the setting {value}")


def capture_whole_page(browser, server, size):
    """Screen by screen, as the popup's setting chooses: the tall page's three screens,
    without the scroll bar."""
    browser.open_page(server, "/tall")
    size["tall_width"] = round(browser.pipe.evaluate(
        browser.tab, "document.documentElement.clientWidth") * size["ratio"])
    popup, target = browser.popup()
    choose_whole_page(browser, popup, "screens")
    browser.pipe.evaluate(popup, "document.getElementById('capture-page').click()")
    tray = browser.wait_tray(6, "the whole-page capture")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    scroll = browser.pipe.evaluate(browser.tab, "scrollY")
    require(scroll == 0, f"the page's scroll position was not restored: {scroll}")
    say("the popup's \"Whole page\", screen by screen, added three screenshots; scroll restored")
    return tray


# The colours down one column of each screenshot given, as runs of one colour (within the
# tolerance of close_enough): [r, g, b, rows]. `at` is the column, as a fraction of the width.
COLUMN_RUNS = """
(async (ids, at) => {
  const store = await import('/shared/tray-store.js');
  const byId = new Map((await store.listShots()).map((shot) => [shot.id, shot]));
  const runs = [];
  for (const id of ids) {
    const bitmap = await createImageBitmap(byId.get(id).blob);
    const canvas = new OffscreenCanvas(1, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, Math.round((bitmap.width - 1) * at), 0, 1, bitmap.height,
                      0, 0, 1, bitmap.height);
    const data = context.getImageData(0, 0, 1, bitmap.height).data;
    const found = [];
    for (let y = 0; y < bitmap.height; ++y) {
      const pixel = [data[4 * y], data[4 * y + 1], data[4 * y + 2]];
      const last = found[found.length - 1];
      if (last && pixel.every((value, i) => Math.abs(value - last[i]) <= 6)) ++last[3];
      else found.push([...pixel, 1]);
    }
    runs.push(found);
  }
  return runs;
})"""


def column_runs(browser, shots, at):
    """The runs of colour down a column of the screenshots, one after the other."""
    images = browser.pipe.evaluate(
        browser.reader, f"{COLUMN_RUNS}({json.dumps([s['id'] for s in shots])}, {at})",
        timeout=60)
    runs = []
    for image in images:
        for *colour, rows in image:
            if runs and close_enough(runs[-1][0], colour):
                runs[-1][1] += rows
            else:
                runs.append([colour, rows])
    return runs


def require_runs(browser, shots, expected, what):
    """Down the middle and down the last column: exactly these colours, each this many
    rows (a lost or repeated row, a scroll bar or a repeated bar shows as a difference)."""
    for at in (0.5, 1):
        runs = column_runs(browser, shots, at)
        require(len(runs) == len(expected) and all(
            close_enough(colour, want) and rows == want_rows
            for (colour, rows), (want, want_rows) in zip(runs, expected)),
            f"{what}, column at {at:.0%}: {runs}, expected {expected}")


def whole_page(browser, server, path, timeout=60):
    """Presses "Whole page" on `path`; the outcome stored and the screenshots it added."""
    browser.open_page(server, path)
    before = {s["id"] for s in browser.tray()}
    start = browser.now()
    browser.click("capture-page")
    status = wait_for(lambda: (lambda s: s if s and s["at"] > start and s["kind"] in (
        "captured", "error") else None)(browser.state("status")), timeout, f"Whole page of {path}")
    return status, [s for s in browser.tray() if s["id"] not in before]


def resize_window(browser, width):
    """The test tab's window made `width` pixels wide; returns the width it had."""
    window = browser.pipe.send("Browser.getWindowForTarget", session=browser.tab)
    before = browser.pipe.evaluate(browser.tab, "innerWidth")
    browser.pipe.send("Browser.setWindowBounds", {"windowId": window["windowId"],
                                                  "bounds": {"width": width}})
    wait_for(lambda: browser.pipe.evaluate(browser.tab, "innerWidth") != before, STEP_TIMEOUT,
             "the window's new size")
    return window["bounds"]["width"]


def long_page_runs(ratio):
    expected = [(HEADER, 40 * ratio)]
    for i, band in enumerate(LONG_BANDS):
        expected.append((band, LONG_BAND * ratio))
        if i == 5:
            expected.append((STICKY, 30 * ratio))
    return expected


def whole_page_as_one_image(browser, server, ratio):
    """More than 12 screens as one image where the host's limits allow it, and in the fewest
    where they do not; the sticky header and the sticky heading each once, in their places."""
    choose_whole_page(browser, browser.reader, "one-image")
    wide = resize_window(browser, NARROW_WINDOW)
    try:
        status, shots = whole_page(browser, server, "/long")
        screens = browser.pipe.evaluate(
            browser.tab, "document.documentElement.scrollHeight / innerHeight")
    finally:
        resize_window(browser, wide)
    require(status["kind"] == "captured" and len(shots) == 1,
            f"the long page in a narrow window ended {status} with {len(shots)} images")
    require(screens >= 12, f"the long page is only {screens:.1f} screens")
    require_runs(browser, shots, long_page_runs(ratio), "the long page as one image")
    say(f"a page of {screens:.1f} screens came as one image "
        f"({shots[0]['width']}x{shots[0]['height']}), its bands in order, the sticky header "
        "and heading once")
    status, shots = whole_page(browser, server, "/long")
    require(status["kind"] == "captured" and len(shots) == 2,
            f"the long page in the wide window ended {status} with {len(shots)} images")
    require_runs(browser, shots, long_page_runs(ratio), "the long page in two images")
    say("in a wider window, past the host's 16,000,000 pixels, it came as the fewest images, "
        f"{[(s['width'], s['height']) for s in shots]}, the bands continuing across them")


def whole_page_without_scroll_bars(browser, server, ratio):
    """A horizontal scroll bar: no rows lost at the joins, no scroll bar in the image."""
    status, shots = whole_page(browser, server, "/wide")
    require(status["kind"] == "captured" and len(shots) == 1, f"the wide page ended {status}")
    visible = browser.pipe.evaluate(browser.tab, """[document.documentElement.clientWidth,
        innerHeight - document.documentElement.clientHeight]""")
    require(visible[1] > 0, f"the wide page has no horizontal scroll bar: {visible}")
    size = (round(visible[0] * ratio), round(6 * WIDE_BAND * ratio))
    require((shots[0]["width"], shots[0]["height"]) == size,
            f"the wide page is {shots[0]['width']}x{shots[0]['height']}, expected {size}")
    require_runs(browser, shots, [(band, WIDE_BAND * ratio) for band in LONG_BANDS[:6]],
                 "the wide page")
    say(f"with a horizontal scroll bar ({visible[1]} px) the bands continue across the joins "
        "and no scroll bar is in the image")


def whole_page_of_an_element(browser, server, ratio):
    """The document does not scroll but its main element does; a page where only a small
    panel scrolls says only the visible part was taken."""
    for path, scroller in (("/app", "main"), ("/body-app", "body")):
        status, shots = whole_page(browser, server, path)
        require(status["kind"] == "captured" and len(shots) == 1 and
                not status.get("visibleOnly"), f"{path} ended {status} with {len(shots)} images")
        require_runs(browser, shots, [(band, LONG_BAND * ratio) for band in LONG_BANDS[:4]],
                     f"{path}, its {scroller} scrolled")
        scroll = browser.pipe.evaluate(browser.tab,
                                       f"document.querySelector('{scroller}').scrollTop")
        require(scroll == 0, f"{path}: its {scroller} was left scrolled to {scroll}")
    say("pages whose main element or body scrolls came as one image of all it holds")
    status, shots = whole_page(browser, server, "/panel")
    require(status["kind"] == "captured" and status.get("visibleOnly") and len(shots) == 1,
            f"the panel page ended {status}")
    say("a page where only a small panel scrolls: the visible part, and the popup says so: "
        f"{browser.status_text()!r}")


def whole_page_refused(browser, server, texts):
    """A page that scrolls itself back and one that navigates: refused, nothing added."""
    expected = sentence(texts, "errorPageChanged")
    for path in ("/resetting", "/navigating"):
        status, shots = whole_page(browser, server, path)
        require(status["kind"] == "error" and status["code"] == "page-changed" and not shots,
                f"{path} ended {status}, adding {len(shots)}")
        shown = browser.wait_status_text(expected, f"the refusal of {path}")
    landed = server.next("loaded")
    require(landed["page"] == "/red", f"the navigating page went to {landed['page']}")
    say(f"a page scrolling itself back and one navigating away were refused: {shown!r}")


def whole_page_cases(browser, server, texts, ratio):
    browser.pipe.evaluate(browser.reader, """
      import('/shared/tray-store.js').then((store) => store.clearTray())""")
    whole_page_as_one_image(browser, server, ratio)
    whole_page_without_scroll_bars(browser, server, ratio)
    whole_page_of_an_element(browser, server, ratio)
    whole_page_refused(browser, server, texts)


# The picker as the page sees it: a popover showing over the whole viewport, its inside
# out of reach. (A shortcut's note is a popover too, a small one.)
PICKER = """[...document.querySelectorAll(':popover-open')].some(
    (e) => e.getBoundingClientRect().height >= innerHeight - 1)"""


def escape(browser):
    """Escape into the page itself: the browser window's focus may be in its toolbar."""
    for kind in ("rawKeyDown", "keyUp"):
        browser.pipe.send("Input.dispatchKeyEvent", {
            "type": kind, "key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27},
            browser.tab)


def drag(browser, start, end):
    """A real drag of the mouse with the left button, in CSS pixels of the viewport."""
    (x1, y1), (x2, y2) = start, end
    mouse = lambda kind, x, y, buttons: browser.pipe.send("Input.dispatchMouseEvent", {
        "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons, "clickCount": 1},
        browser.tab)
    mouse("mouseMoved", x1, y1, 0)
    mouse("mousePressed", x1, y1, 1)
    for step in range(1, 6):
        mouse("mouseMoved", x1 + (x2 - x1) * step / 5, y1 + (y2 - y1) * step / 5, 1)
    mouse("mouseReleased", x2, y2, 0)


def capture_region(browser, server, texts):
    browser.open_page(server, "/region")
    picker = PICKER
    browser.press("alt+shift+g")
    wait_for(lambda: browser.pipe.evaluate(browser.tab, picker), STEP_TIMEOUT, "the region picker")
    escape(browser)
    browser.wait_status_text(sentence(texts, "cancelled"), "the cancelled region")
    require(not browser.pipe.evaluate(browser.tab, picker) and len(browser.tray()) == 6,
            "Escape left the picker or changed the tray")
    say("Escape cancelled a region capture")
    # The picker takes the focus while it shows; the note must leave it where it was.
    remember_focus(browser)
    browser.press("alt+shift+g")
    wait_for(lambda: browser.pipe.evaluate(browser.tab, picker), STEP_TIMEOUT, "the region picker")
    drag(browser, *DRAG)
    tray = browser.wait_tray(7, "the region capture")
    note = note_shows(browser, sentence(texts, "capturedOne", count=7), "the region's note")
    say(f"a dragged region was captured: {tray[-1]['width']}x{tray[-1]['height']}; the page "
        f"said {note!r}")
    return tray


def browser_page_refused(browser, texts):
    """On a page of the browser's own, all three captures are refused with the same
    sentence: none can half work there. The tray is left as it was."""
    before = browser.tray()
    browser.pipe.send("Page.navigate", {"url": "chrome://settings"}, browser.tab)
    # The window's title changes before the tab has the page: a key pressed then would
    # capture the page before.
    wait_for(lambda: browser.pipe.evaluate(
        browser.tab, "location.href.startsWith('chrome://settings') && "
                     "document.readyState === 'complete'"), STEP_TIMEOUT, "chrome://settings")
    window = session.x_window(browser.process, "Settings")

    def press(keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True, timeout=10)

    def whole_page():
        press("alt+shift+l")
        target = wait_for(lambda: [t for t in browser.pipe.targets()
                                   if t["url"] == browser.base + "popup/popup.html"
                                   and t["targetId"] != browser.reader_target],
                          STEP_TIMEOUT, "the popup")[0]
        popup = browser.pipe.attach(target["targetId"])
        wait_for(lambda: browser.pipe.evaluate(popup, "document.body?.dataset.ready"),
                 STEP_TIMEOUT, "the popup's tray")
        browser.pipe.evaluate(popup, "document.getElementById('capture-page').click()")
        return target["targetId"]

    expected = sentence(texts, "errorCaptureRestricted")
    for what, act in (("the visible part", lambda: press("alt+shift+s")),
                      ("a region", lambda: press("alt+shift+g")),
                      ("the whole page", whole_page)):
        start = browser.now()
        opened = act()
        status = wait_for(lambda: (lambda s: s if s and s["at"] > start and s["kind"] not in (
            "capturing-page",) else None)(browser.state("status")), STEP_TIMEOUT,
            f"the outcome of {what}")
        if opened:
            browser.pipe.send("Target.closeTarget", {"targetId": opened})
        require(status["kind"] == "error" and status["code"] == "capture-restricted",
                f"{what} of chrome://settings ended {status}")
        shown = browser.wait_status_text(expected, f"the refusal of {what}")
    require([s["id"] for s in browser.tray()] == [s["id"] for s in before],
            "a browser page changed the tray")
    # No note can go on the browser's page: the action's title says it, its badge marks it.
    action = browser.pipe.evaluate(browser.reader, """
      chrome.tabs.query({active: true, windowType: 'normal'}).then(async ([tab]) => ({
        title: await chrome.action.getTitle({tabId: tab.id}),
        badge: await chrome.action.getBadgeText({tabId: tab.id})}))""")
    require(action == {"title": f"{texts['extensionName']}: {expected}", "badge": "!"},
            f"after the shortcuts' refusals the action shows {action}")
    say(f"chrome://settings: the visible part, a region and the whole page all say {shown!r}; "
        "the action's title says so and its badge shows !")


def picking(browser, expected, what):
    wait_for(lambda: browser.pipe.evaluate(browser.tab, PICKER) == expected or None,
             STEP_TIMEOUT, what)


def outcome_since(browser, start, what):
    """The first outcome stored after the time `start`, whatever its kind."""
    return wait_for(lambda: (lambda s: s if s and s["at"] > start else None)(
        browser.state("status")), STEP_TIMEOUT, what)


def dragged(browser, ratio, what):
    """A region dragged over the picker; it must reach the tray at the drag's size."""
    count = len(browser.tray())
    drag(browser, *DRAG)
    shot = browser.wait_tray(count + 1, what)[-1]
    size = (round((DRAG[1][0] - DRAG[0][0]) * ratio), round((DRAG[1][1] - DRAG[0][1]) * ratio))
    require((shot["width"], shot["height"]) == size,
            f"{what}: {shot['width']}x{shot['height']}, expected {size}")


def region_over_covering_page(browser, server, ratio):
    """Modal dialogs below and above the picker, and styles that hide anything added."""
    browser.open_page(server, "/covering")
    browser.press("alt+shift+g")
    server.next("covered")
    picking(browser, True, "the picker over two modal dialogs")
    dragged(browser, ratio, "a region dragged over two modal dialogs and hostile styles")
    say("over two modal dialogs, one opened after it, and styles that hide anything added, "
        "the picker took a drag")


def region_over_fullscreen_element(browser, server, ratio):
    """An element of the page in fullscreen when the picker starts."""
    browser.open_page(server, "/fullscreen")
    entered = browser.pipe.send("Runtime.evaluate", {
        "expression": "stage.requestFullscreen().then(() => true)", "awaitPromise": True,
        "userGesture": True, "returnByValue": True}, browser.tab)
    require(entered.get("result", {}).get("value") is True, f"no fullscreen: {entered}")
    # In fullscreen the browser shows a bubble of its own, a window of no name.
    windows = wait_for(lambda: [window for window in subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(browser.process.pid), "--name",
         "Lumensnap test fullscreen"], capture_output=True, text=True).stdout.split()
        if subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                          text=True).stdout.strip()], STEP_TIMEOUT, "the fullscreen window")
    try:
        subprocess.run(["xdotool", "windowfocus", "--sync", windows[0]], check=True, timeout=10)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+shift+g"], check=True,
                       timeout=10)
        picking(browser, True, "the picker over a fullscreen element")
        dragged(browser, ratio, "a region dragged over a fullscreen element")
    finally:
        browser.pipe.evaluate(browser.tab, "document.exitFullscreen().catch(() => {})")
    say("over an element in fullscreen, the picker took a drag")


def region_on_faking_page(browser, server, ratio):
    """A page that fakes a drag and Escape and swallows the user's events: only the
    user's count, and the shortcut pressed again is a way out."""
    browser.open_page(server, "/faking")
    before = (browser.state("status"), len(browser.tray()))
    browser.press("alt+shift+g")
    server.next("faked")
    picking(browser, True, "the picker after the page's fake events")
    after = (browser.state("status"), len(browser.tray()))
    require(after == before, f"fake events from the page counted: {after}")
    start = browser.now()
    escape(browser)
    status = outcome_since(browser, start, "the outcome of Escape")
    require(status["kind"] == "cancelled", f"Escape ended {status}")
    picking(browser, False, "the picker's end by Escape")
    browser.press("alt+shift+g")
    picking(browser, True, "the picker again")
    start = browser.now()
    browser.press("alt+shift+g")
    picking(browser, False, "the picker's end by its shortcut pressed again")
    status = outcome_since(browser, start, "the outcome of the shortcut pressed again")
    require(status["kind"] == "cancelled", f"the shortcut pressed again ended {status}")
    browser.press("alt+shift+g")
    picking(browser, True, "the picker once more")
    dragged(browser, ratio, "a region dragged on a page that swallows events")
    say("a page faking a drag and Escape moved nothing; on it the user's Escape, the "
        "shortcut pressed again and a drag worked")


def region_on_removing_page(browser, server, ratio):
    """A page that removes the picker: it ends as cancelled, and the next shortcut works."""
    browser.open_page(server, "/removing")
    start = browser.now()
    browser.press("alt+shift+g")
    server.next("removed")
    status = outcome_since(browser, start, "the outcome of the removed picker")
    require(status["kind"] == "cancelled", f"the removed picker ended {status}")
    browser.pipe.evaluate(browser.tab, "removing = false")
    browser.press("alt+shift+g")
    picking(browser, True, "the picker after the page removed the last one")
    dragged(browser, ratio, "a region after the page removed the picker")
    say("a picker removed by the page ended as cancelled; the next shortcut worked")


def screen_colour(browser, x, y):
    """The colour the tab shows at a point, in CSS pixels, as the browser painted it."""
    png = browser.pipe.send("Page.captureScreenshot", {"format": "png", "clip": {
        "x": x, "y": y, "width": 1, "height": 1, "scale": 1}}, browser.tab)["data"]
    return browser.pipe.evaluate(browser.reader, f"""
      fetch('data:image/png;base64,{png}').then((r) => r.blob()).then(createImageBitmap)
          .then((bitmap) => {{
            const context = new OffscreenCanvas(1, 1).getContext('2d');
            context.drawImage(bitmap, 0, 0);
            return Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
          }})""")


def region_on_strict_page(browser, server, texts, ratio):
    """A page whose policy lets in no inline style or script and wants Trusted Types: the
    picker dims the page, a drag gives the block's own pixels, the note shows in its place,
    and the browser reports nothing of theirs blocked."""
    browser.open_page(server, "/strict")
    session.wait_strict_reporting(server)
    count = len(browser.tray())
    remember_focus(browser)
    browser.press("alt+shift+g")
    picking(browser, True, "the picker on a strict page")
    dimmed = screen_colour(browser, 20, 20)
    require(close_enough(dimmed, session.STRICT_DIMMED),
            f"under the picker the strict page shows {dimmed}, not dimmed")
    dragged(browser, ratio, "a region dragged on a strict page")
    shot = browser.tray()[-1]
    off = browser.pipe.evaluate(browser.reader, f"{OFF_COLOUR}({json.dumps(shot['id'])}, "
                                                f"{json.dumps(PAGE_COLOURS['green'])})")
    require(off == 0, f"the region of the strict page has {off} pixels not of its block")
    note_shows(browser, sentence(texts, "capturedOne", count=count + 1),
               "the note on a strict page")
    session.require_note_in_place(browser.pipe.evaluate(browser.tab, session.NOTE_PLACE),
                                  "the strict page")
    blocked = session.blocked_on_strict_page(server)
    require(not blocked, f"the strict page blocked {blocked}")
    say("on a page that allows no inline style or script the picker dimmed it and took a "
        "drag, the region has the block's pixels, the note showed in its place; the browser "
        "reported nothing else blocked")


def reorder_from_keyboard(browser, texts, before):
    popup, target = browser.popup()
    browser.pipe.evaluate(popup, "document.querySelector('#tray li').focus()")
    for kind in ("rawKeyDown", "keyUp"):
        browser.pipe.send("Input.dispatchKeyEvent", {
            "type": kind, "modifiers": 1, "key": "ArrowDown", "code": "ArrowDown",
            "windowsVirtualKeyCode": 40}, popup)
    expected = [before[1], before[0]] + before[2:]
    wait_for(lambda: [s["id"] for s in browser.tray()] == [s["id"] for s in expected],
             STEP_TIMEOUT, "the move of the first screenshot")
    announced = browser.wait_status_text(sentence(texts, "movedTo", index=2, count=7),
                                         "the announcement of the move", page=popup)
    focused = browser.pipe.evaluate(popup, "document.activeElement.dataset.index")
    require(focused == "1", f"the focus did not follow the moved screenshot: {focused}")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    say(f"Alt+Down moved screenshot 1 to 2; the popup said {announced!r}")
    return expected


def reorder_by_dragging(browser):
    """Screenshot 3 dragged onto the top half of screenshot 1, through the popup's own
    drag and drop: the browser hands the drag it started to the test, which drops it."""
    before = browser.tray()
    popup, target = browser.popup()
    boxes = browser.pipe.evaluate(popup, """
      [...document.querySelectorAll('#tray li')].slice(0, 3).map((li) => {
        const box = li.getBoundingClientRect();
        return {x: box.left + box.width / 2, y: box.top + box.height / 2, height: box.height};
      })""")
    source, over = boxes[2], boxes[0]

    def mouse(kind, x, y, buttons):
        browser.pipe.send("Input.dispatchMouseEvent", {
            "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons,
            "clickCount": 1}, popup)

    browser.pipe.send("Input.setInterceptDrags", {"enabled": True}, popup)
    mouse("mousePressed", source["x"], source["y"], 1)
    for step in range(1, 6):
        mouse("mouseMoved", source["x"], source["y"] + (over["y"] - source["y"]) * step / 5, 1)
    data = browser.pipe.next_event("Input.dragIntercepted", popup, STEP_TIMEOUT)["data"]
    drop = {"x": over["x"], "y": over["y"] - over["height"] / 4}
    for kind in ("dragEnter", "dragOver", "drop"):
        browser.pipe.send("Input.dispatchDragEvent", {"type": kind, **drop, "data": data}, popup)
    mouse("mouseReleased", drop["x"], drop["y"], 0)
    expected = [before[2], before[0], before[1]] + before[3:]
    wait_for(lambda: [s["id"] for s in browser.tray()] == [s["id"] for s in expected],
             STEP_TIMEOUT, "the move of the dragged screenshot")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    say("screenshot 3 dragged above screenshot 1 became the first")


def copy_and_paste(browser, server, texts, count):
    browser.open_page(server, "/paste")
    start = browser.now()
    remember_focus(browser)
    browser.press("alt+shift+y")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == count, f"the copy ended {status}")
    shown = browser.status_text()
    expected = sentence(texts, "copiedMany", count=count, keys="Ctrl+V")
    require(shown == expected, f"the popup says {shown!r}")
    note_shows(browser, expected, "the note of the copy")
    say(f"Alt+Shift+Y copied: {shown!r}, in the popup and on the page")
    window = browser.window()
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "400", "click", "1"],
                   check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], check=True, timeout=10)
    return server.next("paste")["files"]


def paste_into_editor(browser, server):
    """Ctrl+V into a rich editor: the images it inserts, in document order."""
    browser.open_page(server, "/editor")
    window = browser.window()
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "400", "click", "1"],
                   check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], check=True, timeout=10)
    return server.next("editor")["images"]


def check_pasted(files, size, home):
    cache = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    batches = [name for name in os.listdir(cache) if name.startswith("batch-")]
    require(len(batches) == 1, f"expected one batch in {cache}, found {batches}")
    names = session.image_names(os.path.join(cache, batches[0]), 7, described=True)
    require([f["name"] for f in files] == names, f"pasted {[f['name'] for f in files]}")
    check_images(files, size)
    say("Ctrl+V gave the page the 7 files in the tray's order, each with its page's "
        "size and colours")


def check_inserted(images, size):
    require(len(images) == 7, f"the editor holds {len(images)} images")
    alts = [f"Screenshot {i} of 7" for i in range(1, 8)]
    require([image["alt"] for image in images] == alts and all(i["inline"] for i in images),
            f"the editor's images: {[(i['alt'], i['inline']) for i in images]}")
    for image, alt in zip(images, alts):
        image["name"] = alt
    check_images(images, size)
    say("Ctrl+V into a rich editor inserted the 7 screenshots inline, in the tray's order, "
        "each with its page's size and colours")


def check_images(files, size):
    width, height = size["width"], size["height"]
    expected = [
        ("blue", (width, height), PAGE_COLOURS["blue"], PAGE_COLOURS["blue"]),
        ("green", (width, height), PAGE_COLOURS["green"], PAGE_COLOURS["green"]),
        ("red", (width, height), PAGE_COLOURS["red"], PAGE_COLOURS["red"]),
        ("tall 1", (size["tall_width"], height), HEADER, BANDS[0]),
        ("tall 2", (size["tall_width"], height), BANDS[1], BANDS[1]),  # the fixed header hidden
        ("tall 3", (size["tall_width"], height), BANDS[2], BANDS[2]),
        ("region", (round((DRAG[1][0] - DRAG[0][0]) * size["ratio"]),
                    round((DRAG[1][1] - DRAG[0][1]) * size["ratio"])), PAGE_COLOURS["green"],
         PAGE_COLOURS["green"]),
    ]
    for file, (what, dimensions, top, centre) in zip(files, expected):
        require((file["width"], file["height"]) == dimensions,
                f"{file['name']} ({what}) is {file['width']}x{file['height']}, "
                f"expected {dimensions}")
        require(close_enough(file["top"], top) and close_enough(file["centre"], centre)
                and close_enough(file["bottom"], centre) and
                (what.startswith("tall 1") or close_enough(file["corner"], top)),
                f"{file['name']} ({what}) has the colours {file}, expected {top} and {centre}")


def refuse_41st(browser, server, texts):
    before = browser.tray()
    browser.open_page(server, "/red")
    remember_focus(browser)
    browser.press("alt+shift+s")
    expected = sentence(texts, "errorTrayFull", max=session.extension_constant(
        browser.extension, "shared/limits.js", "maxImages"))
    shown = browser.wait_status_text(expected, "the refusal of the 41st capture")
    note_shows(browser, expected, "the note of the refused capture")
    after = browser.tray()
    require([s["id"] for s in after] == [s["id"] for s in before] and len(after) == 40,
            f"the tray changed: {len(before)} before, {len(after)} after")
    say(f"the 41st capture was refused: {shown!r}, on the page too; the tray still holds 40")


def kill_worker_mid_copy(browser, server, texts):
    before = browser.tray()
    browser.open_page(server, "/paste")
    browser.pipe.evaluate(browser.reader, "document.getElementById('progress').value = 0")
    browser.press("alt+shift+y")
    wait_for(lambda: (browser.pipe.evaluate(
        browser.reader, "document.getElementById('progress').value") or 0) >= 5,
        COPY_TIMEOUT, "the copy's progress", pause=0.02)
    worker = browser.worker()
    browser.pipe.send("Target.closeTarget", {"targetId": worker["targetId"]})
    wait_for(lambda: (lambda now: not now or now["targetId"] != worker["targetId"])(
        browser.worker()), STEP_TIMEOUT, "the service worker's end")
    progress = browser.pipe.evaluate(browser.reader, "document.getElementById('progress').value")
    say(f"killed the service worker at {progress} % of the copy")
    require([s["id"] for s in browser.tray()] == [s["id"] for s in before],
            "the tray changed when the worker was killed")
    # Nothing wakes the worker but the popup opened afterwards: it must not show the dead
    # copy's progress, but the failure, with "Try again".
    popup, target = browser.popup()
    shown = browser.pipe.evaluate(popup, """({
      progress: !document.getElementById('progress').hidden,
      retry: !document.getElementById('retry').hidden,
      status: document.getElementById('status').textContent})""")
    require(shown == {"progress": False, "retry": True,
                      "status": sentence(texts, "errorCopyInterrupted")},
            f"the popup opened after the worker's end shows {shown}")
    require((browser.state("status") or {}).get("code") == "copy-interrupted",
            f"the stored outcome is {browser.state('status')}")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    say(f"the popup opened afterwards says {shown['status']!r} and offers Try again")
    start = browser.now()
    browser.press("alt+shift+y")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == 40,
            f"the copy after the kill ended {status}")
    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=10)
    paths = [urllib.parse.unquote(urllib.parse.urlparse(uri).path)
             for uri in read.stdout.decode().split("\r\n") if uri]
    sizes = [os.path.getsize(path) for path in paths]
    require(sizes == [s["bytes"] for s in before],
            f"the clipboard holds {len(paths)} files of other sizes than the tray's")
    say("the tray was intact; the next Alt+Shift+Y copied all 40, in order, to the clipboard")


def clear_after_copy(browser):
    """The choice after a copy: "Clear the tray", remembered."""
    page = browser.reader
    wait_for(lambda: browser.pipe.evaluate(page, "!document.getElementById('choice').hidden"),
             STEP_TIMEOUT, "the choice after the copy")
    browser.pipe.evaluate(page, "document.getElementById('remember').click()")
    browser.pipe.evaluate(page, "document.getElementById('clear-after').focus()")
    browser.click("clear-after")
    browser.wait_tray(0, "the tray's clearing")
    require(browser.state("afterCopy") == "clear", "the choice was not remembered")
    # The question and "Copy" are gone: the focus is on a capture button, not the body.
    wait_for(lambda: browser.pipe.evaluate(page, "document.activeElement.id") ==
             "capture-visible", STEP_TIMEOUT, "the focus on \"Visible part\"")
    say('"Clear the tray" with "Remember my choice" emptied the tray and was kept')


def capture_during_copy(browser, server, texts, size):
    """With "clear after copy" remembered, a screenshot taken while a copy runs stays in
    the tray: only what the copy sent is removed, and the clipboard holds just that."""
    require(browser.state("afterCopy") == "clear", "clearing after a copy is not the setting")
    browser.add_shots([{"width": FILLER_SIDE + i, "height": FILLER_SIDE, "copies": 11}
                       for i in range(3)])
    sent = browser.wait_tray(33, "the screenshots to copy")
    browser.open_page(server, "/green")
    browser.pipe.evaluate(browser.reader, "document.getElementById('progress').value = 0")
    start = browser.now()
    remember_focus(browser)
    browser.press("alt+shift+y")
    wait_for(lambda: (browser.pipe.evaluate(
        browser.reader, "document.getElementById('progress').value") or 0) >= 5,
        COPY_TIMEOUT, "the copy's progress", pause=0.02)
    # The copy's note is on the page: the screenshot must not show it.
    note_shows(browser, sentence(texts, "copying"), "the note of the running copy")
    browser.press("alt+shift+s")
    taken = browser.wait_tray(34, "the capture taken during the copy")[-1]
    require((browser.state("transfer") or {}).get("state") == "copying",
            "the copy ended before the capture was in the tray; it proves nothing")
    off = browser.pipe.evaluate(browser.reader, f"{OFF_COLOUR}({json.dumps(taken['id'])}, "
                                                f"{json.dumps(PAGE_COLOURS['green'])})")
    require(off == 0, f"the capture taken under the copy's note has {off} pixels not green")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == 33, f"the copy ended {status}")
    left = browser.wait_tray(1, "the clearing of the copied screenshots")
    require(left[0]["id"] == taken["id"] and
            (left[0]["width"], left[0]["height"]) == (size["width"], size["height"]),
            f"the tray holds {left}, not the capture taken during the copy")
    read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-o"],
                          capture_output=True, timeout=10)
    paths = [urllib.parse.unquote(urllib.parse.urlparse(uri).path)
             for uri in read.stdout.decode().split("\r\n") if uri]
    require([os.path.getsize(path) for path in paths] == [s["bytes"] for s in sent],
            f"the clipboard holds {len(paths)} files, not the 33 copied")
    say("a capture taken during a copy with clearing after it stayed in the tray; the 33 "
        "copied were removed")
    browser.pipe.evaluate(browser.reader, """
      import('/shared/tray-store.js').then((store) => store.clearTray())""")
    browser.wait_tray(0, "the emptied tray")


# How many pixels of a screenshot in the tray stray from one colour.
OFF_COLOUR = """
(async (id, colour) => {
  const store = await import('/shared/tray-store.js');
  const shot = (await store.listShots()).find((item) => item.id === id);
  const bitmap = await createImageBitmap(shot.blob);
  const context = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const {data} = context.getImageData(0, 0, bitmap.width, bitmap.height);
  let off = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (colour.some((value, channel) => Math.abs(data[i + channel] - value) > 6)) ++off;
  }
  return off;
})"""


def check_connection(browser, expected, what):
    """"Check connection" in the popup, pressed with Enter: the status line says
    `expected` and the focus stays on the button."""
    popup, target = browser.popup()
    before = browser.status_text(popup)
    require(before != expected, f"the popup says {before!r} before the check: it proves nothing")
    browser.pipe.evaluate(popup, "document.getElementById('check-connection').focus()")
    for kind, text in (("keyDown", {"text": "\r"}), ("keyUp", {})):
        browser.pipe.send("Input.dispatchKeyEvent", {
            "type": kind, "key": "Enter", "code": "Enter", "windowsVirtualKeyCode": 13,
            **text}, popup)
    shown = browser.wait_status_text(expected, what, page=popup)
    focus = browser.pipe.evaluate(popup, "document.activeElement.id")
    require(focus == "check-connection", f"after the check the focus is on {focus!r}")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    return shown


def retry_when_busy(browser, texts, host_binary, home):
    """Another transfer holds the storage: the copy says so, offers Retry, and Retry
    copies once that transfer has ended."""
    blocker = subprocess.Popen([host_binary, browser.base], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=session.account_environment(home))
    try:
        begin = {"op": "begin", "v": 1, "count": 1, "batch": str(uuid.uuid4())}
        require(session.framed_exchange(blocker, {"op": "hello", "v": 1}).get("ok") is True
                and session.framed_exchange(blocker, begin).get("ok") is True,
                "the blocking transfer did not begin")
        browser.add_shots([{"width": 80, "height": 60, "colour": [40, 120, 200]}])
        browser.wait_tray(1, "the one screenshot")
        browser.press("alt+shift+y")
        shown = browser.wait_status_text(sentence(texts, "errorHostBusy"),
                                         "the sentence for a busy host", timeout=COPY_TIMEOUT)
        require(browser.pipe.evaluate(browser.reader, "!document.getElementById('retry').hidden"),
                "no Retry beside the busy host's sentence")
        say(f"with another transfer under way the popup says {shown!r} and offers Retry")
    finally:
        blocker.stdin.close()
        blocker.wait(timeout=STEP_TIMEOUT)
    start = browser.now()
    browser.pipe.evaluate(browser.reader, "document.getElementById('retry').focus()")
    browser.click("retry")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == 1,
            f"Retry after the other transfer ended gave {status}")
    # "Try again" is gone, and with the tray cleared after the copy, "Copy" is disabled.
    focus = lambda: browser.pipe.evaluate(
        browser.reader, "document.activeElement.id || document.activeElement.tagName")
    try:
        wait_for(lambda: focus() == "capture-visible", STEP_TIMEOUT, "the focus's move")
    except TestFailure:
        raise TestFailure(f"after Retry the focus is on {focus()}") from None
    say("Retry copied once the other transfer had ended; the focus went to \"Visible part\"")


def host_not_found(args, browser, texts, home, scratch):
    cache = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    batches = sorted(name for name in os.listdir(cache) if name.startswith("batch-"))
    removed = subprocess.run([args.installer, "--remove", home], capture_output=True, text=True,
                             timeout=common.INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    require(removed.returncode == 0, f"removal failed: {removed.stderr.strip()}")
    shown = check_connection(browser, sentence(texts, "errorHostNotFound"),
                             "the Helper sentence after \"Check connection\"")
    say(f"without the host \"Check connection\" says {shown!r}")
    browser.add_shots([{"width": 64, "height": 64, "colour": [90, 90, 90]}])
    browser.press("alt+shift+y")
    expected = sentence(texts, "errorHostNotFound")
    shown = browser.wait_status_text(expected, "the Helper sentence")
    say(f"without the host the popup says {shown!r}")
    left = sorted(name for name in os.listdir(cache) if name.startswith("batch-"))
    require(left == batches and len(left) == 4, f"the cached batches {batches} became {left}")
    say("the removal left the four copied batches for pending pastes")


# The hint's text as the lines the browser laid it out in.
LINES_OF_HINT = """(() => {
  const text = document.getElementById('tray-help').firstChild;
  const lines = [];
  let top = null;
  for (let i = 0; i < text.length; ++i) {
    const range = document.createRange();
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    const box = range.getClientRects()[0];
    if (!box) continue;
    if (top === null || box.top > top + 2) {
      lines.push('');
      top = box.top;
    }
    lines[lines.length - 1] += text.data[i];
  }
  return lines;
})()"""
UNBROKEN_WORDS = ["並べ替え", "ドラッグ", "選択", "移動", "削除"]


def japanese_popup(args, english, server, home, scratch, cleanup):
    """The same profile with the browser in Japanese: the popup speaks Japanese, and
    without the host it gives the Helper sentence in Japanese."""
    common.stop_session(english.process)
    texts = session.messages(args.extension, "ja")
    browser = Browser(args, home, scratch, cleanup, language="ja")
    page = browser.reader
    count = len(browser.tray())
    expected = (sentence(texts, "copyOne") if count == 1
                else sentence(texts, "copyMany", count=count))
    seen = {}

    def japanese():
        seen.update(browser.pipe.evaluate(page, """({
          language: document.documentElement.lang,
          label: document.getElementById('copy').textContent})"""))
        return seen["language"] == "ja" and seen["label"] == expected

    try:
        wait_for(japanese, STEP_TIMEOUT, "the popup in Japanese")
    except TestFailure:
        raise TestFailure(f"the popup's language is {seen.get('language')!r} and its Copy "
                          f"button says {seen.get('label')!r}") from None
    label = seen["label"]
    # The hint wraps in the popup's width: between phrases, never inside a word.
    lines = browser.pipe.evaluate(page, LINES_OF_HINT)
    split = [word for word in UNBROKEN_WORDS if word in texts["trayHelp"]
             and not any(word in line for line in lines)]
    require(len(lines) > 1 and not split,
            f"the hint's lines are {lines}: {split} broken inside")
    say(f"the Japanese hint breaks between phrases: {lines}")
    browser.click("copy")
    shown = browser.wait_status_text(sentence(texts, "errorHostNotFound"),
                                     "the Helper sentence in Japanese")
    say(f"in Japanese the button says {label!r} and without the host the popup says "
        f"{shown!r}")
    browser.open_page(server, "/red")
    remember_focus(browser)
    browser.press("alt+shift+y")
    note = note_shows(browser, sentence(texts, "errorHostNotFound"), "the copy's note in Japanese")
    say(f"Alt+Shift+Y left the page the note {note!r}")


def run(args, scratch, cleanup):
    texts = session.messages(args.extension)
    home = session.fresh_home(scratch)
    host_binary = session.install(args.installer, home, scratch)
    server = session.PageServer(pages())
    cleanup.append(server.stop)
    cleanup.append(lambda: common.kill_leftovers(host_binary))
    browser = Browser(args, home, scratch, cleanup)
    say(f"Chromium runs the extension {browser.id} from {args.extension}")

    size = {}
    for count, colour in enumerate(PAGE_COLOURS, start=1):
        capture_visible(browser, server, texts, colour, count, size)
    version = session.host_version([host_binary, browser.base], home)
    shown = check_connection(browser, sentence(texts, "connectedHelper", version=version),
                             "the host's version after \"Check connection\"")
    say(f"\"Check connection\" pressed with Enter says {shown!r}")
    capture_whole_page(browser, server, size)
    tray = capture_region(browser, server, texts)
    browser_page_refused(browser, texts)
    reorder_from_keyboard(browser, texts, tray)
    reorder_by_dragging(browser)
    check_pasted(copy_and_paste(browser, server, texts, 7), size, home)
    check_inserted(paste_into_editor(browser, server), size)

    browser.add_shots([{"width": FILLER_SIDE + i, "height": FILLER_SIDE, "copies": 11}
                       for i in range(3)])
    browser.wait_tray(40, "the filling of the tray")
    refuse_41st(browser, server, texts)
    kill_worker_mid_copy(browser, server, texts)
    clear_after_copy(browser)
    capture_during_copy(browser, server, texts, size)
    retry_when_busy(browser, texts, host_binary, home)
    for hostile in (region_over_covering_page, region_over_fullscreen_element,
                    region_on_faking_page, region_on_removing_page):
        hostile(browser, server, size["ratio"])
    region_on_strict_page(browser, server, texts, size["ratio"])
    whole_page_cases(browser, server, texts, size["ratio"])
    browser.pipe.evaluate(browser.reader, """
      import('/shared/tray-store.js').then((store) => store.clearTray())""")
    host_not_found(args, browser, texts, home, scratch)
    japanese_popup(args, browser, server, home, scratch, cleanup)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True)
    parser.add_argument("--extension", required=True, help="the extension folder as shipped")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--keep", action="store_true")
    args = parser.parse_args()
    require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return common.run_cleaning_up(run, args, "lumensnap-extension-e2e-", ["chromium.log"],
                                  "captured, reordered by keys and drag, copied and pasted in order, each shortcut's "
                                  "outcome noted on the page; 41st "
                                  "refused; worker killed mid-copy; a capture during a copy kept; busy host retried; "
                                  "region picker on hostile pages; connection checked; host missing, in English and "
                                  "Japanese")


if __name__ == "__main__":
    sys.exit(main())
