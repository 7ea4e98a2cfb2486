"""Chromium with the Lumensnap extension loaded as shipped, and the DevTools protocol
(over --remote-debugging-pipe) on it: the extension's service worker, and its popup
document opened in a background tab, through which a test reads the tray, adds
drawn PNGs with the extension's own store and presses the popup's buttons. Nothing
of this is in the extension itself."""

import http.server
import json
import os
import queue
import re
import struct
import subprocess
import threading
import time

import browser_test as common
from browser_test import TestFailure, require, say, wait_for
from devtools import DevToolsPipe

STEP_TIMEOUT = 30
COPY_TIMEOUT = 120
SELF_INSTALL_TIMEOUT = 120
INSTALL_TIMEOUT = 30

# A desktop browser: its window on the X display, so that key presses and pastes are real.
WINDOW_FLAGS = [flag for flag in common.CHROMIUM_FLAGS if not flag.startswith("--headless")] + [
    "--password-store=basic",
    "--window-position=0,0",
    "--window-size=900,700",
]

DESCRIBE_SCRIPT = """
// An image's size and the colours at a few points.
async function describe(source) {
  const bitmap = await createImageBitmap(source);
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const at = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
  const w = bitmap.width, h = bitmap.height;
  return {width: w, height: h, top: at(w >> 1, 10), centre: at(w >> 1, h >> 1),
          bottom: at(w >> 1, h - 3), corner: at(2, 2)};
}
"""

PASTE_PAGE = """<!doctype html><title>Lumensnap test paste</title>
<body style="margin:0;height:100vh" contenteditable>
<script>""" + DESCRIBE_SCRIPT + """
// Each pasted file's name, size and colours, in the order given.
document.addEventListener('paste', async (event) => {
  event.preventDefault();
  const files = await Promise.all(Array.from(event.clipboardData.files, async (file) =>
    Object.assign({name: file.name, type: file.type}, await describe(file))));
  fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'paste', files})});
});
document.body.focus();
</script>"""

# A rich editor that takes the paste as the browser inserts it: once the inserted
# images have stood still for a moment, it reports each one in document order.
EDITOR_PAGE = """<!doctype html><title>Lumensnap test editor</title>
<body style="margin:0;height:100vh" contenteditable>
<script>""" + DESCRIBE_SCRIPT + """
let settle;
new MutationObserver(() => {
  clearTimeout(settle);
  settle = setTimeout(async () => {
    const images = await Promise.all(Array.from(document.images, async (image) => {
      await image.decode();
      return Object.assign({alt: image.alt, inline: image.src.startsWith('data:image/png;base64,')},
                           await describe(image));
    }));
    fetch('/report', {method: 'POST', body: JSON.stringify({kind: 'editor', images})});
  }, 1000);
}).observe(document.body, {childList: true, subtree: true, attributes: true});
document.body.focus();
</script>"""


# Pages that fight the region picker. Each reports when it has done its worst.
REPORT = "fetch('/report', {method: 'POST', body: JSON.stringify(%s)});"

# A modal dialog over the whole page, a second one opened once something (the picker) is
# added, and styles that would hide, fade or let through anything added to the page.
COVERING_PAGE = """<!doctype html><title>Lumensnap test covering</title>
<style>
body{margin:0;height:100vh;background:rgb(250,250,250)}
dialog{margin:0;padding:0;border:0;inset:0;width:100vw;height:100vh;max-width:none;
  max-height:none;background:rgb%s}
dialog+dialog{background:rgb%s}
html>*:not(head):not(body),dialog>*,[popover],:popover-open{display:none!important;
  opacity:0!important;pointer-events:none!important;visibility:hidden!important}
</style>
<dialog id="first"></dialog><dialog id="second"></dialog>
<script>
first.showModal();
new MutationObserver((records) => {
  const added = records.some((record) => [...record.addedNodes].some(
      (node) => node.nodeType === 1 && node.localName !== 'script'));
  if (added && !second.open) {
    second.showModal();
    %s
  }
}).observe(document, {childList: true, subtree: true});
</script>""" % ((220, 30, 40), (30, 70, 200), REPORT % "{kind: 'covered'}")


class Served:
    """A response other than a plain HTML page: its own headers (a Content-Type among
    them replaces text/html)."""

    def __init__(self, body, **headers):
        self.body = body
        self.headers = {name.replace("_", "-"): value for name, value in headers.items()}


# A page as a strict site sends it: its policy lets in only its own files (no inline style
# or script, no style attribute), wants Trusted Types, and has the browser report what it
# blocks. Its one style attribute is blocked on purpose: the report of it shows reporting
# works, so that no other report means nothing else was blocked.
STRICT_POLICY = ("default-src 'none'; script-src 'self' 'report-sample'; "
                 "style-src 'self' 'report-sample'; img-src 'self'; connect-src 'self'; "
                 "require-trusted-types-for 'script'; trusted-types 'none'; "
                 "report-uri /csp-report")


def strict_pages(box, colour):
    """The strict page at /strict: a block of `colour` at `box` (left, top, width, height)
    on a light background; it reports when it has loaded, as the other test pages do."""
    style = ("body{margin:0;height:100vh;background:rgb(250,250,250)}p{margin:0}"
             f"#block{{position:absolute;left:{box['left']}px;top:{box['top']}px;"
             f"width:{box['width']}px;height:{box['height']}px;background:rgb{tuple(colour)}}}")
    script = """addEventListener('load', () => fetch('/report', {method: 'POST',
  body: JSON.stringify({kind: 'loaded', page: location.pathname, width: innerWidth,
    height: innerHeight, contentWidth: document.documentElement.clientWidth,
    ratio: devicePixelRatio})}));"""
    page = ("<!doctype html><title>Lumensnap test strict</title>"
            "<link rel='stylesheet' href='/strict.css'><div id='block'></div>"
            "<p style='color:red'></p><script src='/strict.js'></script>")
    return {"/strict": Served(page, Content_Security_Policy=STRICT_POLICY),
            "/strict.css": Served(style, Content_Type="text/css"),
            "/strict.js": Served(script, Content_Type="text/javascript")}


# The strict page's light background under the picker's dimming (a quarter black).
STRICT_DIMMED = (188, 188, 188)

# Where the shortcut's note is on the page (the smaller popover), as CSS pixels: its height,
# its bottom's distance from the viewport's and its middle's from the viewport's.
NOTE_PLACE = """(() => {
  const note = [...document.querySelectorAll(':popover-open')].find(
      (e) => e.getBoundingClientRect().height < innerHeight / 2);
  const box = note?.getBoundingClientRect();
  const {clientWidth, clientHeight} = document.documentElement;
  return box ? {height: box.height, fromBottom: clientHeight - box.bottom,
                offCentre: box.left + box.width / 2 - clientWidth / 2} : null;
})()"""


def require_note_in_place(place, what):
    """The note as its own style places it: 24 px above the viewport's bottom, centred (a
    popover without that style sits in the viewport's middle)."""
    require(place and place["height"] > 0 and abs(place["fromBottom"] - 24) <= 1 and
            abs(place["offCentre"]) <= 1, f"{what}: the note is at {place}")


def own_violation(report):
    return (report.get("effective-directive") == "style-src-attr" and
            report.get("script-sample") == "color:red")


def wait_strict_reporting(server):
    """Waits for the report of the strict page's own blocked style attribute."""
    wait_for(lambda: any(map(own_violation, server.violations())), STEP_TIMEOUT,
             "the report of the strict page's own blocked style")


def blocked_on_strict_page(server):
    """What the browser has reported blocked on the strict page besides its own style."""
    return [report for report in server.violations() if not own_violation(report)]


class PageServer:
    """Serves test pages by path (each an HTML string, or a Served with headers of its own)
    and queues what they report (POST /report)."""

    def __init__(self, pages):
        reports = self.reports = queue.Queue()
        violations = self._violations = []
        lock = self._lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                page = pages.get(self.path.split("?")[0])
                if page is None:
                    self.send_error(404)
                    return
                served = page if isinstance(page, Served) else Served(page)
                headers = {"Content-Type": "text/html; charset=utf-8", **served.headers}
                body = served.body.encode()
                self.send_response(200)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                report = json.loads(self.rfile.read(length))
                if self.path == "/csp-report":
                    # What the browser blocked on a page, reported by itself.
                    with lock:
                        violations.append(report.get("csp-report", report))
                else:
                    reports.put(report)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def next(self, kind, timeout=STEP_TIMEOUT):
        deadline = time.monotonic() + timeout
        while True:
            try:
                report = self.reports.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                raise TestFailure(f"no {kind} report within {timeout} s")
            if report.get("kind") == kind:
                return report

    def violations(self):
        """The content security policy violations the browser has reported so far."""
        with self._lock:
            return list(self._violations)

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def extension_identity(extension):
    with open(os.path.join(extension, "manifest.json")) as f:
        identifier = common.extension_id(json.load(f)["key"])
    return identifier, f"chrome-extension://{identifier}/"


def extension_constant(extension, module, name):
    """A number the extension's module exports, read from its source (`export const name =
    <a number>;`): a limit the extension changes changes in its tests too."""
    with open(os.path.join(extension, module), encoding="utf-8") as f:
        found = re.search(rf"^export const {name} = ([0-9_]+);$", f.read(), re.MULTILINE)
    require(found, f"{module} exports no number {name}")
    return int(found.group(1))


def messages(extension, language="en"):
    with open(os.path.join(extension, "_locales", language, "messages.json"),
              encoding="utf-8") as f:
        return {key: value["message"] for key, value in json.load(f).items()}


def sentence(texts, key, **values):
    """A message with its placeholders filled, as chrome.i18n.getMessage gives it."""
    text = texts[key]
    for name, value in values.items():
        text = text.replace(f"${name.upper()}$", str(value))
    return text


# Draws PNGs in the extension page and adds them with the extension's own store, as
# captures would, in the record captures make: "noise" (incompressible) or a solid colour,
# each WIDTHxHEIGHT, and "copies" times (one drawing: noise is slow to encode).
ADD_SHOTS = """
(async (specs) => {
  const [store, {shotRecord}, {channelName}] = await Promise.all([
    import('/shared/tray-store.js'), import('/shared/shot-record.js'),
    import('/shared/events.js')]);
  const shots = [];
  for (const {width, height, colour, title = 'drawn', copies = 1} of specs) {
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d');
    if (colour) {
      context.fillStyle = `rgb(${colour.join(',')})`;
      context.fillRect(0, 0, width, height);
    } else {
      const pixels = context.createImageData(width, height);
      for (let at = 0; at < pixels.data.length; at += 65536)
        crypto.getRandomValues(pixels.data.subarray(at, at + 65536));
      for (let at = 3; at < pixels.data.length; at += 4) pixels.data[at] = 255;
      context.putImageData(pixels, 0, 0);
    }
    const blob = await canvas.convertToBlob({type: 'image/png'});
    const shot = await shotRecord(blob, canvas, title);
    for (let copy = 0; copy < copies; ++copy) shots.push({...shot});
  }
  const count = await store.addShots(shots);
  // The page hears of the change as it would from the worker.
  new BroadcastChannel(channelName).postMessage({type: 'tray'});
  return count;
})"""

TRAY_DIGESTS = """
import('/shared/tray-store.js').then((store) => store.listShots()).then((tray) =>
  Promise.all(tray.map(async (shot) => {
    const hash = new Uint8Array(await crypto.subtle.digest('SHA-256',
                                                           await shot.blob.arrayBuffer()));
    return {bytes: shot.bytes, width: shot.width, height: shot.height,
            sha256: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('')};
  })))"""


class ExtensionBrowser:
    """Chromium with the extension; `account` is subprocess's user and group options."""

    def __init__(self, chromium, extension, user_data, scratch, cleanup, flags=(), env=None,
                 url="about:blank", account=None, load=True):
        """load=False: the browser is to install the extension by itself; `extension`
        is then only where its manifest, and so its ID, is read."""
        self.pipe = DevToolsPipe()
        self.extension = extension
        self.id, self.base = extension_identity(extension)
        log = open(os.path.join(scratch, "chromium.log"), "wb")
        loading = [f"--load-extension={extension}"] if load else []
        self.process = subprocess.Popen(
            [chromium, *flags, "--remote-debugging-pipe", f"--user-data-dir={user_data}",
             *loading, url],
            stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            env=env or os.environ, start_new_session=True, preexec_fn=self.pipe.child_setup,
            pass_fds=(3, 4), **(account or {}))
        self.pipe.started()
        cleanup.append(lambda: common.stop_session(self.process))
        cleanup.append(self.pipe.close)
        # An extension the browser installs by itself is unpacked and checked first,
        # which on a busy machine takes longer than loading a folder.
        wait_for(self.worker, STEP_TIMEOUT if load else SELF_INSTALL_TIMEOUT,
                 "the extension's service worker")
        tab = wait_for(lambda: [t for t in self.pipe.targets() if t["type"] == "page"],
                       STEP_TIMEOUT, "the first tab")[0]
        self.tab = self.pipe.attach(tab["targetId"])
        self.pipe.send("Page.enable", session=self.tab)
        created = self.pipe.send("Target.createTarget", {"url": self.base + "popup/popup.html",
                                                         "background": True})
        self.reader_target = created["targetId"]
        self.reader = self.pipe.attach(self.reader_target)
        wait_for(lambda: self.pipe.evaluate(self.reader, "document.body?.dataset.ready"),
                 STEP_TIMEOUT, "the extension page")

    def worker(self):
        found = [t for t in self.pipe.targets()
                 if t["type"] == "service_worker" and t["url"].startswith(self.base)]
        return found[0] if found else None

    def tray(self):
        return self.pipe.evaluate(self.reader, """
          import('/shared/tray-store.js').then((store) => store.listSummaries()).then((tray) =>
            tray.map(({id, width, height, bytes}) => ({id, width, height, bytes})))""")

    def tray_digests(self):
        return self.pipe.evaluate(self.reader, TRAY_DIGESTS, timeout=60)

    def add_shots(self, specs):
        """specs: dicts of width, height, an optional colour [r, g, b] and copies."""
        return self.pipe.evaluate(self.reader, f"{ADD_SHOTS}({json.dumps(specs)})", timeout=180)

    def state(self, key):
        return self.pipe.evaluate(self.reader, f"""
          import('/shared/tray-store.js').then((store) => store.readState({json.dumps(key)}))""")

    def status_text(self, page=None):
        """What the live region of the popup's document says (the reader's, or `page`'s)."""
        return self.pipe.evaluate(page or self.reader,
                                  "document.getElementById('status').textContent")

    def wait_status_text(self, expected, what, timeout=STEP_TIMEOUT, page=None):
        """Waits until the popup's live region says `expected`; a timeout tells what it
        said instead and the outcome the extension stored."""
        seen = [None]

        def says():
            seen[0] = self.status_text(page)
            return seen[0] if seen[0] == expected else None

        try:
            return wait_for(says, timeout, what)
        except TestFailure as failure:
            raise TestFailure(f"{failure}: the popup says {seen[0]!r}, the stored outcome is "
                              f"{self.state('status')}") from None

    def wait_tray(self, count, what):
        """The tray once it holds `count` screenshots."""
        found = wait_for(lambda: (lambda tray: [tray] if len(tray) == count else None)(
            self.tray()), STEP_TIMEOUT, what)
        return found[0]

    def click(self, button_id):
        """Presses a button of the extension page, as a click does."""
        self.pipe.evaluate(self.reader, f"document.getElementById('{button_id}').click()")

    def outcome(self, after=0, timeout=COPY_TIMEOUT):
        """The first copy outcome ("copied" or "error") stored after the time `after`."""
        return wait_for(lambda: (lambda s: s if s and s["kind"] in ("copied", "error")
                                 and s["at"] > after else None)(self.state("status")),
                        timeout, "the copy's outcome")

    def now(self):
        return self.pipe.evaluate(self.reader, "Date.now()")

    def copy(self):
        """Presses "Copy" in the extension page and returns the outcome."""
        wait_for(lambda: self.pipe.evaluate(self.reader,
                                            "!document.getElementById('copy').disabled"),
                 STEP_TIMEOUT, "the popup's Copy button")
        start = self.now()
        self.click("copy")
        return self.outcome(start)


def x_window(process, title):
    """The browser's X window showing a page of this title, focused for key presses."""
    found = wait_for(lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--pid", str(process.pid), "--name", title],
        capture_output=True, text=True).stdout.split(), STEP_TIMEOUT, "the browser window")
    window = found[-1]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True, timeout=10)
    return window


def fresh_home(scratch):
    home = os.path.join(scratch, "home")
    os.mkdir(home)
    os.chmod(home, 0o755)
    return home


def account_environment(home):
    """A desktop session's environment for this account: no XDG folders named."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = home
    return env


def framed_exchange(host, message):
    """One message to a host started by hand, and its reply."""
    body = json.dumps(message).encode()
    host.stdin.write(struct.pack("<I", len(body)) + body)
    host.stdin.flush()
    (length,) = struct.unpack("<I", host.stdout.read(4))
    return json.loads(host.stdout.read(length))


def host_version(command, home, cwd=None):
    """The version the installed host gives in its "hello", started by hand with `command`
    (the host and what the browser passes it) in the account `home`."""
    host = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=account_environment(home), cwd=cwd)
    try:
        reply = framed_exchange(host, {"op": "hello", "v": 1})
    finally:
        host.stdin.close()
        host.wait(timeout=STEP_TIMEOUT)
        host.stdout.close()
    require(reply.get("ok") is True and isinstance(reply.get("version"), str),
            f"the host's hello by hand: {reply}")
    return reply["version"]


def install(installer, home, scratch, **account):
    """Installs into the home as the Helper does, as the account given by subprocess's
    user and group options (this process's own by default); returns the host's path."""
    say(f"installing into the fresh home {home} as the Helper does")
    installed = subprocess.run(
        [installer, "--as-installed", home], capture_output=True, text=True,
        timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch), **account)
    require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    lines = [line.split(" ", 1) for line in installed.stdout.splitlines()]
    browsers = [value for key, value in lines if key == "browser"]
    host_binary = dict(lines)["host"]
    require(browsers == ["Chrome", "Chromium", "Firefox"], f"registered with {browsers}")
    require(host_binary == os.path.join(home, ".local/share/LumensnapStore/NativeBridge/"
                                        "lumensnap-host"), f"the host is at {host_binary}")
    require(not os.path.exists(os.path.join(home, ".cache")), "the installer made ~/.cache")
    say(f"registered with {', '.join(browsers)}; the host is {host_binary}")
    return host_binary


# A stored image of the Linux edition: its batch's start in local time, the last six
# hexadecimal digits of the batch's UUID, its position.
DESCRIBED_NAME = re.compile(
    r"lumensnap-(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)-([0-9a-f]{6})-(\d\d)\.png")


def image_names(batch, count, described):
    """The names the host gives the images 1 to count of the batch folder `batch`, in order:
    numbered in the reference, described in the Linux edition, where the batch's start is read
    from the folder's images and must be a moment of the last hour on this machine's clock."""
    if not described:
        return [f"{i:03d}.png" for i in range(1, count + 1)]
    starts = {match.group(1) for match in map(DESCRIBED_NAME.fullmatch, os.listdir(batch))
              if match}
    require(len(starts) == 1, f"the images in {batch} carry the starts {sorted(starts)}")
    began = starts.pop()
    age = time.time() - time.mktime(time.strptime(began, "%Y-%m-%d_%H-%M-%S"))
    require(-120 < age < 3600, f"the batch {batch} began at {began}, {age:.0f} s ago")
    piece = os.path.basename(batch)[-6:].lower()
    return [f"lumensnap-{began}-{piece}-{i:02d}.png" for i in range(1, count + 1)]


def cached_batch(root, digests, described):
    """The one committed batch under the cache root, checked byte for byte against the
    tray's PNGs in order; returns the stored files' paths. `described`: the Linux edition's
    names."""
    batches = [name for name in os.listdir(root) if name.startswith(("batch-", "partial-"))]
    require(len(batches) == 1 and batches[0].startswith("batch-"),
            f"expected one complete batch in {root}, found {batches}")
    batch = os.path.join(root, batches[0])
    stored = [os.path.join(batch, name) for name in image_names(batch, len(digests), described)]
    for path, shot in zip(stored, digests):
        require(os.stat(path).st_mode & 0o777 == 0o600, f"{path} is not private")
        require(common.sha256_of(path) == shot["sha256"], f"{path} differs from the tray's PNG")
    with open(os.path.join(batch, "complete.json")) as f:
        complete = json.load(f)
    require(complete == {"ok": True, "count": len(digests), "order": [os.path.basename(p)
                                                                       for p in stored],
                         "dimensions": [[s["width"], s["height"]] for s in digests],
                         "bytes": sum(s["bytes"] for s in digests)},
            f"complete.json says {complete}")
    say(f"the batch {batch} holds the tray's {len(digests)} PNGs in order, byte for byte")
    return stored
