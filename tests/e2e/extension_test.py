#!/usr/bin/env python3
"""The Lumensnap extension, as shipped, in real Chromium on an X display.

A fresh account gets the host from the installer, as the Helper installs it; no
manifest is placed here. Chromium loads the extension folder from the source
tree and is driven with real key presses (xdotool) for its shortcuts; the
DevTools protocol (over --remote-debugging-pipe) navigates tabs, clicks in the
extension's own popup and reads its tray from an extension page. Local pages of
known colours are captured: the visible part of three, a whole page three
screens tall with a fixed header, and a region dragged over a fourth (after one
cancelled with Escape). The tray is reordered from the keyboard and by a drag in
the popup (the browser's own drag, handed to the test to drop), "Copy" is
pressed through its shortcut, and a real Ctrl+V into a page receives the files
in the tray's order with the pixels of the pages they came from. Then the tray is filled to 40 and a 41st capture
is refused; the service worker is killed in the middle of a copy, the tray is
intact and the next copy succeeds; "Clear the tray", remembered, empties it;
with that choice a screenshot taken while a copy runs stays in the tray; while another transfer holds the host's storage a copy is refused with Retry
offered, and Retry copies once it has ended; after the host's removal the popup
says to open the Helper, and says it in Japanese when the browser is restarted in
Japanese.
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import urllib.parse
import uuid

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser_test as common  # noqa: E402
import extension_session as session  # noqa: E402
from browser_test import TestFailure, require, say  # noqa: E402
from extension_session import COPY_TIMEOUT, STEP_TIMEOUT, sentence, wait_for  # noqa: E402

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


def pages():
    served = {f"/{name}": solid_page(name) + REPORT_SCRIPT for name in PAGE_COLOURS}
    served["/tall"] = TALL_PAGE + REPORT_SCRIPT
    served["/region"] = region_page() + REPORT_SCRIPT
    served["/paste"] = session.PASTE_PAGE
    return served


def close_enough(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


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
        if path != "/paste":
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


def capture_visible(browser, server, colour, count, size):
    page = browser.open_page(server, f"/{colour}")
    browser.press("alt+shift+s")
    tray = browser.wait_tray(count, f"the capture of the {colour} page")
    shot = tray[-1]
    expected = (round(page["width"] * page["ratio"]), round(page["height"] * page["ratio"]))
    require((shot["width"], shot["height"]) == expected,
            f"the {colour} capture is {shot['width']}x{shot['height']}, expected {expected}")
    size.update(width=expected[0], height=expected[1], ratio=page["ratio"])
    say(f"Alt+Shift+S captured the {colour} page: {expected[0]}x{expected[1]}")


def capture_whole_page(browser, server):
    browser.open_page(server, "/tall")
    popup, target = browser.popup()
    browser.pipe.evaluate(popup, "document.getElementById('capture-page').click()")
    tray = browser.wait_tray(6, "the whole-page capture")
    browser.pipe.send("Target.closeTarget", {"targetId": target})
    scroll = browser.pipe.evaluate(browser.tab, "scrollY")
    require(scroll == 0, f"the page's scroll position was not restored: {scroll}")
    say("the popup's \"Whole page\" added three screenshots; scroll restored")
    return tray


def capture_region(browser, server, texts):
    browser.open_page(server, "/region")
    picker = "!!document.querySelector('[role=application]')"
    browser.press("alt+shift+g")
    wait_for(lambda: browser.pipe.evaluate(browser.tab, picker), STEP_TIMEOUT, "the region picker")
    # Into the page itself: the browser window's focus may be in its toolbar.
    for kind in ("rawKeyDown", "keyUp"):
        browser.pipe.send("Input.dispatchKeyEvent", {
            "type": kind, "key": "Escape", "code": "Escape", "windowsVirtualKeyCode": 27},
            browser.tab)
    browser.wait_status_text(sentence(texts, "cancelled"), "the cancelled region")
    require(not browser.pipe.evaluate(browser.tab, picker) and len(browser.tray()) == 6,
            "Escape left the picker or changed the tray")
    say("Escape cancelled a region capture")
    browser.press("alt+shift+g")
    wait_for(lambda: browser.pipe.evaluate(browser.tab, picker), STEP_TIMEOUT, "the region picker")
    (x1, y1), (x2, y2) = DRAG
    mouse = lambda kind, x, y, buttons: browser.pipe.send("Input.dispatchMouseEvent", {
        "type": kind, "x": x, "y": y, "button": "left", "buttons": buttons, "clickCount": 1},
        browser.tab)
    mouse("mouseMoved", x1, y1, 0)
    mouse("mousePressed", x1, y1, 1)
    for step in range(1, 6):
        mouse("mouseMoved", x1 + (x2 - x1) * step / 5, y1 + (y2 - y1) * step / 5, 1)
    mouse("mouseReleased", x2, y2, 0)
    tray = browser.wait_tray(7, "the region capture")
    say(f"a dragged region was captured: {tray[-1]['width']}x{tray[-1]['height']}")
    return tray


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
    browser.press("alt+shift+y")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == count, f"the copy ended {status}")
    shown = browser.status_text()
    require(shown == sentence(texts, "copiedMany", count=count, keys="Ctrl+V"),
            f"the popup says {shown!r}")
    say(f"Alt+Shift+Y copied: {shown!r}")
    window = browser.window()
    subprocess.run(["xdotool", "mousemove", "--window", window, "400", "400", "click", "1"],
                   check=True, timeout=10)
    subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+v"], check=True, timeout=10)
    return server.next("paste")["files"]


def check_pasted(files, size, home):
    cache = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    batches = [name for name in os.listdir(cache) if name.startswith("batch-")]
    require(len(batches) == 1, f"expected one batch in {cache}, found {batches}")
    names = session.image_names(os.path.join(cache, batches[0]), 7, described=True)
    require([f["name"] for f in files] == names, f"pasted {[f['name'] for f in files]}")
    width, height = size["width"], size["height"]
    expected = [
        ("blue", (width, height), PAGE_COLOURS["blue"], PAGE_COLOURS["blue"]),
        ("green", (width, height), PAGE_COLOURS["green"], PAGE_COLOURS["green"]),
        ("red", (width, height), PAGE_COLOURS["red"], PAGE_COLOURS["red"]),
        ("tall 1", (width, height), HEADER, BANDS[0]),
        ("tall 2", (width, height), BANDS[1], BANDS[1]),  # the fixed header hidden
        ("tall 3", (width, height), BANDS[2], BANDS[2]),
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
    say("Ctrl+V gave the page the 7 files in the tray's order, each with its page's "
        "size and colours")


def refuse_41st(browser, server, texts):
    before = browser.tray()
    browser.open_page(server, "/red")
    browser.press("alt+shift+s")
    expected = sentence(texts, "errorTrayFull", max=40)
    shown = browser.wait_status_text(expected, "the refusal of the 41st capture")
    after = browser.tray()
    require([s["id"] for s in after] == [s["id"] for s in before] and len(after) == 40,
            f"the tray changed: {len(before)} before, {len(after)} after")
    say(f"the 41st capture was refused: {shown!r}; the tray still holds 40")


def kill_worker_mid_copy(browser, server):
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
    # The next worker first tells that the copy died with the last one.
    browser.pipe.evaluate(browser.reader, "chrome.runtime.sendMessage({}).catch(() => {})")
    wait_for(lambda: (browser.state("status") or {}).get("code") == "copy-interrupted",
             STEP_TIMEOUT, "the report of the interrupted copy")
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
    browser.click("clear-after")
    browser.wait_tray(0, "the tray's clearing")
    require(browser.state("afterCopy") == "clear", "the choice was not remembered")
    say('"Clear the tray" with "Remember my choice" emptied the tray and was kept')


def capture_during_copy(browser, server, size):
    """With "clear after copy" remembered, a screenshot taken while a copy runs stays in
    the tray: only what the copy sent is removed, and the clipboard holds just that."""
    require(browser.state("afterCopy") == "clear", "clearing after a copy is not the setting")
    browser.add_shots([{"width": FILLER_SIDE + i, "height": FILLER_SIDE, "copies": 11}
                       for i in range(3)])
    sent = browser.wait_tray(33, "the screenshots to copy")
    browser.open_page(server, "/green")
    browser.pipe.evaluate(browser.reader, "document.getElementById('progress').value = 0")
    start = browser.now()
    browser.press("alt+shift+y")
    wait_for(lambda: (browser.pipe.evaluate(
        browser.reader, "document.getElementById('progress').value") or 0) >= 5,
        COPY_TIMEOUT, "the copy's progress", pause=0.02)
    browser.press("alt+shift+s")
    taken = browser.wait_tray(34, "the capture taken during the copy")[-1]
    require((browser.state("transfer") or {}).get("state") == "copying",
            "the copy ended before the capture was in the tray; it proves nothing")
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


def framed_exchange(host, message):
    """One message to a host started by hand, and its reply."""
    body = json.dumps(message).encode()
    host.stdin.write(struct.pack("<I", len(body)) + body)
    host.stdin.flush()
    (length,) = struct.unpack("<I", host.stdout.read(4))
    return json.loads(host.stdout.read(length))


def retry_when_busy(browser, texts, host_binary, home):
    """Another transfer holds the storage: the copy says so, offers Retry, and Retry
    copies once that transfer has ended."""
    blocker = subprocess.Popen([host_binary, browser.base], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               env=session.account_environment(home))
    try:
        require(framed_exchange(blocker, {"op": "hello", "v": 1}).get("ok") is True
                and framed_exchange(blocker, {"op": "begin", "v": 1, "count": 1,
                                              "batch": str(uuid.uuid4())}).get("ok") is True,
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
    browser.click("retry")
    status = browser.outcome(start)
    require(status["kind"] == "copied" and status["count"] == 1,
            f"Retry after the other transfer ended gave {status}")
    say("Retry copied once the other transfer had ended")


def host_not_found(args, browser, texts, home, scratch):
    cache = os.path.join(home, ".cache", "LumensnapStore", "Clipboard")
    batches = sorted(name for name in os.listdir(cache) if name.startswith("batch-"))
    removed = subprocess.run([args.installer, "--remove", home], capture_output=True, text=True,
                             timeout=common.INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    require(removed.returncode == 0, f"removal failed: {removed.stderr.strip()}")
    browser.add_shots([{"width": 64, "height": 64, "colour": [90, 90, 90]}])
    browser.press("alt+shift+y")
    expected = sentence(texts, "errorHostNotFound")
    shown = browser.wait_status_text(expected, "the Helper sentence")
    say(f"without the host the popup says {shown!r}")
    left = sorted(name for name in os.listdir(cache) if name.startswith("batch-"))
    require(left == batches and len(left) == 4, f"the cached batches {batches} became {left}")
    say("the removal left the four copied batches for pending pastes")


def japanese_popup(args, english, home, scratch, cleanup):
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
    browser.click("copy")
    shown = browser.wait_status_text(sentence(texts, "errorHostNotFound"),
                                     "the Helper sentence in Japanese")
    say(f"in Japanese the button says {label!r} and without the host the popup says "
        f"{shown!r}")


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
        capture_visible(browser, server, colour, count, size)
    capture_whole_page(browser, server)
    tray = capture_region(browser, server, texts)
    reorder_from_keyboard(browser, texts, tray)
    reorder_by_dragging(browser)
    check_pasted(copy_and_paste(browser, server, texts, 7), size, home)

    browser.add_shots([{"width": FILLER_SIDE + i, "height": FILLER_SIDE, "copies": 11}
                       for i in range(3)])
    browser.wait_tray(40, "the filling of the tray")
    refuse_41st(browser, server, texts)
    kill_worker_mid_copy(browser, server)
    clear_after_copy(browser)
    capture_during_copy(browser, server, size)
    retry_when_busy(browser, texts, host_binary, home)
    host_not_found(args, browser, texts, home, scratch)
    japanese_popup(args, browser, home, scratch, cleanup)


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
                                  "captured, reordered by keys and drag, copied and pasted in order; 41st "
                                  "refused; worker killed mid-copy; a capture during a copy kept; busy host retried; "
                                  "host missing, in English and Japanese")


if __name__ == "__main__":
    sys.exit(main())
