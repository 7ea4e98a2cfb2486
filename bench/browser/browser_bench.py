#!/usr/bin/env python3
"""The browser benchmark: the Lumensnap extension's "Copy" of 40 screenshots.

Each browser in turn, alone, loads the extension as shipped: headless Chromium over
DevTools, then headless Firefox ESR over Marionette with the extension as a temporary
add-on, each with the host installed into a fresh home. 40 screenshot-like PNGs of
1920x1080 are drawn into its tray with its own store. Each run then times, in a
rotating order:
- "Copy" pressed in the extension's popup document until it reports the copy
  done, with the real host (whose reply comes after its read-back of the
  clipboard: the verified clipboard) and with a do-nothing host, through the
  same extension: the manifest of the host's name is pointed at one or the
  other between runs. Of each copy also the transfer alone, from the port's
  opening to the commit reply, as the extension measures it in its background
  context's performance timeline ("lumensnap-transfer"): the copy first reads the tray;
- the floor: the same batch's messages, made with the extension's own modules from the
  tray before the clock starts, sent request-reply to the do-nothing host from where the
  copy runs with nothing else around them: the rate at which the browser passes native
  messages. Its reading of the tray is timed too.
Prints the medians side by side and each browser's paired ratios against the goals: the
real host adds at most 5 % to the copy, and the extension sends a batch (its transfer) at
no less than 90 % of the floor's rate. Reuses the end-to-end tests' helpers for the
browsers and processes.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import browser_test as e2e  # noqa: E402
import extension_session as session  # noqa: E402
import firefox_test  # noqa: E402
from marionette import MarionetteError  # noqa: E402

INSTALL_TIMEOUT = 30
HOST_EXIT_TIMEOUT = 10
HOST_SHARE_GOAL = 0.05
RATE_GOAL = 0.90
SHOTS = 40

# 40 distinct screenshots-to-be: a page-like layout of bars, text and boxes, and a
# photo-like block of noise, so that each PNG weighs about what a real one does. Each
# becomes a shot as a capture makes it, and enters the tray through its own store.
DRAW_TRAY = """
(async () => {
  const store = await import('/shared/tray-store.js');
  const {shotRecord} = await import('/shared/shot-record.js');
  const {channelName} = await import('/shared/events.js');
  await store.clearTray();
  const shots = [];
  for (let n = 0; n < %d; ++n) {
    const canvas = new OffscreenCanvas(1920, 1080);
    const context = canvas.getContext('2d');
    context.fillStyle = '#f7f8fa';
    context.fillRect(0, 0, 1920, 1080);
    context.fillStyle = `hsl(${n * 9}, 60%%, 40%%)`;
    context.fillRect(0, 0, 1920, 72);
    context.font = '22px sans-serif';
    for (let line = 0; line < 34; ++line) {
      context.fillStyle = line %% 7 ? '#222' : '#0b57d0';
      context.fillText(`Screenshot ${n + 1}, line ${line + 1}: ` +
                       'lorem ipsum dolor sit amet '.repeat(2 + (line * n) %% 3), 40, 120 + line * 27);
    }
    for (let box = 0; box < 6; ++box) {
      context.fillStyle = `hsl(${(n * 37 + box * 53) %% 360}, 70%%, 60%%)`;
      context.fillRect(1100 + (box %% 2) * 380, 120 + Math.floor(box / 2) * 160, 340, 130);
    }
    const photo = context.createImageData(480, 270);
    crypto.getRandomValues(photo.data.subarray(0, 65536));
    for (let at = 0; at < photo.data.length; at += 4) {
      photo.data[at] = (at / 4) %% 480 / 2 + photo.data[at %% 65536] / 8;
      photo.data[at + 1] = Math.floor(at / 1920) + photo.data[(at + 1) %% 65536] / 8;
      photo.data[at + 2] = 128 + photo.data[(at + 2) %% 65536] / 8;
      photo.data[at + 3] = 255;
    }
    context.putImageData(photo, 1180, 640);
    const blob = await canvas.convertToBlob({type: 'image/png'});
    shots.push(await shotRecord(blob, canvas, `bench ${n + 1}`));
  }
  await store.addShots(shots);
  // The popup hears of it as from the worker: a channel of the page's own is not heard
  // by the page's other one.
  new BroadcastChannel(channelName).postMessage({type: 'tray'});
  return shots.reduce((sum, shot) => sum + shot.bytes, 0);
})()""" % SHOTS

# "Copy" in the popup's document, timed to the outcome it announces.
TIMED_COPY = """
new Promise((resolve) => {
  const channel = new BroadcastChannel('lumensnap');
  const start = performance.now();
  channel.onmessage = ({data}) => {
    if (data.type !== 'status' || !['copied', 'error'].includes(data.status.kind)) return;
    channel.close();
    resolve({ms: performance.now() - start, status: data.status});
  };
  document.getElementById('copy').click();
})"""

# The floor in two steps. The popup's document makes the batch's messages with the
# extension's own modules (the tray read as the copy reads it, all at once, and that is
# timed too) and leaves them in a database of the benchmark's own...
FLOOR_DATABASE = "lumensnap-bench-floor"
OPEN_FLOOR = """
const floorDatabase = () => new Promise((resolve, reject) => {
  const request = indexedDB.open('%s', 1);
  request.onupgradeneeded = () => request.result.createObjectStore('batch');
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});
const finished = (request) => new Promise((resolve, reject) => {
  request.onsuccess = () => resolve(request.result);
  request.onerror = () => reject(request.error);
});""" % FLOOR_DATABASE

PREPARE_FLOOR = """
(async () => {
  %s
  const {listShots} = await import('/shared/tray-store.js');
  const protocol = await import('/shared/protocol.js');
  const {hostName} = await import('/background/host-port.js');
  const shots = await listShots();
  const reading = performance.now();
  const images = await Promise.all(shots.map(async (shot) =>
    new Uint8Array(await shot.blob.arrayBuffer())));
  const readMs = performance.now() - reading;
  const messages = [protocol.hello(), protocol.begin(crypto.randomUUID(), images.length)];
  for (const [i, bytes] of images.entries()) {
    messages.push(protocol.image(i + 1, bytes.length), ...protocol.chunks(i + 1, bytes),
                  protocol.endImage(i + 1));
  }
  messages.push(protocol.commit());
  const db = await floorDatabase();
  await finished(db.transaction('batch', 'readwrite').objectStore('batch')
                   .put({hostName, messages}, 'next'));
  db.close();
  return readMs;
})()""" % OPEN_FLOOR

# ... from which they are taken where the copy runs (Chromium's service worker may not
# import modules), before the clock starts, and only sent, request-reply, with nothing
# else around them.
SEND_FLOOR = """
(async () => {
  %s
  const db = await floorDatabase();
  const {hostName, messages} = await finished(
      db.transaction('batch').objectStore('batch').get('next'));
  db.close();
  const start = performance.now();
  const port = chrome.runtime.connectNative(hostName);
  let next = null;
  let gone = null;
  port.onMessage.addListener((reply) => next.resolve(reply));
  // A host that is not found or ends early would otherwise leave the loop waiting.
  port.onDisconnect.addListener(() => {
    gone = new Error(`the host went away: ${chrome.runtime.lastError?.message}`);
    if (next) next.reject(gone);
  });
  for (const message of messages) {
    if (gone) throw gone;
    const reply = await new Promise((resolve, reject) => {
      next = {resolve, reject};
      port.postMessage(message);
    });
    if (reply.ok !== true) throw new Error(JSON.stringify(reply));
  }
  const ms = performance.now() - start;
  port.disconnect();
  return ms;
})()""" % OPEN_FLOOR

# The last copy's transfer alone, from the extension's own measure in the timeline of its
# background context.
TRANSFER_MEASURE = "performance.getEntriesByName('lumensnap-transfer').at(-1)?.duration ?? null"


class Chromium:
    """Headless Chromium with the extension, over DevTools."""

    name = "Chromium"
    log = "chromium.log"

    def __init__(self, args, scratch, cleanup):
        home = e2e.private_home(scratch)
        user_data = os.path.join(scratch, "user-data")
        installed = subprocess.run(
            [args.installer, home, user_data], capture_output=True, text=True,
            timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
        e2e.require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
        paths = dict(line.split(" ", 1) for line in installed.stdout.splitlines())
        self.home, self.host_binary, self.manifest = home, paths["host"], paths["manifest"]
        self.version = version_of(args.chromium)
        self.browser = session.ExtensionBrowser(args.chromium, args.extension, user_data,
                                                scratch, cleanup, flags=e2e.CHROMIUM_FLAGS,
                                                env=dict(os.environ, HOME=home))
        self.session_id = self.browser.process.pid
        self.attached = {}

    def page(self, expression, timeout=session.STEP_TIMEOUT):
        """The value of the expression (awaited) in the popup's document."""
        return self.browser.pipe.evaluate(self.browser.reader, expression, timeout=timeout)

    def sender(self, expression, timeout=session.STEP_TIMEOUT):
        """The value of the expression where the copy runs: the service worker."""
        return self.browser.pipe.evaluate(self.worker(), expression, timeout=timeout)

    def transfer(self):
        return self.sender(TRANSFER_MEASURE)

    def worker(self):
        """A DevTools session with the extension's service worker, attached once."""
        # A worker stopped while idle is started again by any message to it.
        self.page("chrome.runtime.sendMessage({}).catch(() => {})")
        target = session.wait_for(self.browser.worker, session.STEP_TIMEOUT,
                                  "the service worker")
        if target["targetId"] not in self.attached:
            self.attached[target["targetId"]] = self.browser.pipe.attach(target["targetId"])
        return self.attached[target["targetId"]]


class Firefox:
    """Headless Firefox ESR with the extension as a temporary add-on, over Marionette. Its
    copy runs in the background page, on the thread of its other pages."""

    name = "Firefox"
    log = "firefox.log"

    def __init__(self, args, scratch, cleanup):
        self.home = session.fresh_home(scratch)
        self.host_binary = session.install(args.installer, self.home, scratch)
        # The one manifest the installer wrote for Firefox, whatever the build names the host.
        folder = os.path.join(self.home, ".mozilla", "native-messaging-hosts")
        written = os.listdir(folder)
        e2e.require(len(written) == 1, f"{folder} holds {written}")
        self.manifest = os.path.join(folder, written[0])
        self.version = version_of(args.firefox)
        self.browser = firefox_test.Firefox(args, self.home, scratch, cleanup)
        self.session_id = self.browser.process.pid

    def page(self, expression, timeout=session.STEP_TIMEOUT):
        """The value of the expression (awaited) in the popup's document."""
        self.browser.in_popup()
        outcome = self.browser.marionette.script(
            "const done = arguments[arguments.length - 1];\n"
            f"Promise.resolve().then(() => ({expression})).then(\n"
            "  (value) => done({value}), (error) => done({error: String(error)}));",
            asynchronous=True, timeout_ms=timeout * 1000)
        e2e.require("error" not in outcome, f"the script failed: {outcome.get('error')}")
        return outcome.get("value")

    # The background page, where the copy runs, shares its thread with the popup's document.
    sender = page

    def transfer(self):
        return self.page("chrome.runtime.getBackgroundPage().then((background) => "
                         f"background.{TRANSFER_MEASURE})")


BROWSERS = {"chromium": Chromium, "firefox": Firefox}


def version_of(program):
    return subprocess.run([program, "--version"], capture_output=True, text=True,
                          timeout=30).stdout.strip().splitlines()[0]


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def paired(figures, a, b, runs):
    """Per run, a's time over b's: the pairing cancels the machine's drift between runs.
    (median, lower quartile, upper quartile)."""
    ratios = sorted(figures[a][run] / figures[b][run] for run in runs)
    if len(ratios) < 2:
        return (ratios[0],) * 3 if ratios else (float("nan"),) * 3
    low, middle, high = statistics.quantiles(ratios, n=4)
    return middle, low, high


def measure(browser, args, cleanup):
    """Every figure of `args.runs` runs in one browser: {figure: {run: ms}}, and the batch's
    bytes."""
    with open(browser.manifest) as f:
        real_manifest = json.load(f)
    null_manifest = dict(real_manifest, path=os.path.abspath(args.null_host))
    programs = {browser.host_binary, os.path.abspath(args.null_host)}
    caches = [os.path.join(browser.home, "Library", "Caches", "LumensnapStore", "Clipboard"),
              os.path.join(browser.home, ".cache", "LumensnapStore", "Clipboard")]
    cleanup.append(lambda: e2e.kill_leftovers(browser.host_binary))
    total = browser.page(DRAW_TRAY, timeout=600)
    e2e.say(f"{browser.version}: {SHOTS} PNGs of 1920x1080 in the tray, {total / 1e6:.1f} MB")

    def use(manifest):
        """Points the host's name at a program, once the last host has ended and with
        an empty cache, so that every run starts alike."""
        e2e.wait_for(lambda: not [pid for pid, sid, exe in e2e.process_table()
                                    if sid == browser.session_id and exe in programs],
                       HOST_EXIT_TIMEOUT, "the end of the last host")
        for cache in caches:
            if os.path.isdir(cache):
                for name in os.listdir(cache):
                    if name.startswith(("batch-", "partial-")):
                        shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
        with open(browser.manifest, "w") as f:
            json.dump(manifest, f)

    def copy(manifest, real):
        use(manifest)
        result = browser.page(TIMED_COPY, timeout=300)
        # Only the real host's commit reply carries a count: it also shows that the
        # browser started the program the manifest names now.
        status = result["status"]
        e2e.require(status["kind"] == "copied" and
                    status.get("count") == (SHOTS if real else None),
                    f"the copy ended {status}")
        transfer = browser.transfer()
        e2e.require(transfer, "the extension measured no transfer")
        if real:
            read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list",
                                   "-o"], capture_output=True, timeout=10)
            uris = [uri for uri in read.stdout.decode().split("\r\n") if uri]
            e2e.require(len(uris) == SHOTS, f"the clipboard holds {len(uris)} files")
        return {"copy": result["ms"], "transfer": transfer}

    def floor():
        use(null_manifest)
        read_ms = browser.page(PREPARE_FLOOR, timeout=300)
        return {"floor": browser.sender(SEND_FLOOR, timeout=300), "read": read_ms}

    measures = {
        "host": lambda: copy(real_manifest, True),
        "nothing": lambda: copy(null_manifest, False),
        "floor": floor,
    }
    figures = {}
    names = list(measures)
    for run_index in range(-1, args.runs):  # run -1 warms up and is not counted
        for name in names[run_index % len(names):] + names[:run_index % len(names)]:
            for part, ms in measures[name]().items():
                if run_index >= 0:
                    figures.setdefault(f"{name} {part}", {})[run_index] = ms
        if run_index >= 0:
            e2e.say(f"{browser.name} run {run_index + 1}: " + ", ".join(
                f"{name} {times[run_index]:.0f} ms" for name, times in figures.items()))
    use(real_manifest)
    return figures, total


ROWS = (("\"Copy\" to verified clipboard, real host", "host copy"),
        ("- of which the transfer (port opened to commit reply)", "host transfer"),
        ("\"Copy\" to done, do-nothing host", "nothing copy"),
        ("- of which the transfer", "nothing transfer"),
        ("Floor: prepared messages to the do-nothing host", "floor floor"),
        ("Reading the tray from IndexedDB, all at once", "floor read"))


def report(results, runs):
    """One table with a column pair for each browser, then each browser's paired ratios."""
    medians = {name: {figure: statistics.median(times.values())
                      for figure, times in figures.items()}
               for name, (figures, _, _) in results.items()}
    print()
    print(f"| Figure (median of {runs} runs) | " +
          " | ".join(f"{name} ms | MB/s" for name in results) + " |")
    print("|---|" + "---|---|" * len(results))
    for title, figure in ROWS:
        print(f"| {title} | " + " | ".join(
            f"{medians[name][figure]:.0f} | {total / 1e3 / medians[name][figure]:.1f}"
            for name, (_, total, _) in results.items()) + " |")
    print()
    for name, (figures, total, about) in results.items():
        counted = range(runs)
        share, share_low, share_high = paired(figures, "host copy", "nothing copy", counted)
        rate, rate_low, rate_high = paired(figures, "floor floor", "nothing transfer", counted)
        whole, whole_low, whole_high = paired(figures, "floor floor", "nothing copy", counted)
        print(f"{name} ({about['version']}); batch: {SHOTS} PNGs of 1920x1080, "
              f"{total / 1e6:.1f} MB")
        print(f"- the real host adds {(share - 1) * 100:+.1f} % to the copy (paired median, "
              f"middle half {(share_low - 1) * 100:+.1f} to {(share_high - 1) * 100:+.1f} %; "
              f"goal at most {HOST_SHARE_GOAL * 100:.0f} %): "
              f"{'met' if share - 1 <= HOST_SHARE_GOAL else 'NOT met'}")
        print(f"- the extension's transfer runs at {rate * 100:.1f} % of the floor's rate "
              f"(middle half {rate_low * 100:.1f} to {rate_high * 100:.1f} %; goal at least "
              f"{RATE_GOAL * 100:.0f} %): {'met' if rate >= RATE_GOAL else 'NOT met'}")
        print(f"- the whole copy, reading the tray included, at {whole * 100:.1f} % of the "
              f"floor's rate (middle half {whole_low * 100:.1f} to {whole_high * 100:.1f} %)")
        print(f"- load average (1, 5, 15 min) {about['before']} before, {about['after']} "
              f"after; {os.cpu_count()} processors")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--null-host", required=True, help="the do-nothing host")
    parser.add_argument("--extension", required=True, help="the extension folder as shipped")
    parser.add_argument("--browsers", default="chromium,firefox",
                        help="which browsers, one after another: chromium, firefox")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--firefox", default="firefox-esr")
    parser.add_argument("--runs", type=int, default=10, help="counted runs of each figure")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    args = parser.parse_args()
    e2e.require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    names = args.browsers.split(",")
    e2e.require(all(name in BROWSERS for name in names), f"unknown browsers in {names}")

    results = {}
    status = 0
    for name in names:
        def run(args, scratch, cleanup, kind=BROWSERS[name]):
            before = load_average()
            try:
                browser = kind(args, scratch, cleanup)
                figures, total = measure(browser, args, cleanup)
            except MarionetteError as error:
                raise e2e.TestFailure(f"Marionette: {error}") from error
            results[browser.name] = (figures, total, {"version": browser.version,
                                                      "before": before,
                                                      "after": load_average()})
        # Each browser alone on the machine, in a scratch folder of its own.
        status |= e2e.run_cleaning_up(run, args, f"lumensnap-bench-{name}-",
                                      [BROWSERS[name].log],
                                      f"{name}: the benchmark ran to its end")
    if results:
        report(results, args.runs)
    return status


if __name__ == "__main__":
    sys.exit(main())
