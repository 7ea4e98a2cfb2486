#!/usr/bin/env python3
"""The browser benchmark: the Lumensnap extension's "Copy" of 40 screenshots.

Headless Chromium loads the extension as shipped; 40 screenshot-like PNGs of
1920x1080 are drawn into its tray with its own store. Each run then times, in
a rotating order:
- "Copy" pressed in the extension's popup document until it reports the copy
  done, with the real host (whose reply comes after its read-back of the
  clipboard: the verified clipboard) and with a do-nothing host, through the
  same extension: the manifest of the host's name is pointed at one or the
  other between runs. Of each copy also the transfer alone, from the port's
  opening to the commit reply, as the extension measures it in its worker's
  performance timeline ("lumensnap-transfer"): the copy first reads the tray;
- the floor: the same batch's messages, read from the tray and encoded before
  the clock starts, sent request-reply to the do-nothing host from the
  extension's service worker with nothing else around them: the rate at which
  Chromium passes native messages. Its reading of the tray is timed too.
Prints the medians and the paired ratios against the goals: the real host adds
at most 5 % to the copy, and the extension sends a batch (its transfer) at no
less than 90 % of the floor's rate. Reuses the end-to-end tests' helpers for
Chromium and processes.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import browser_test as e2e  # noqa: E402
import extension_session as session  # noqa: E402

INSTALL_TIMEOUT = 30
HOST_EXIT_TIMEOUT = 10
HOST_SHARE_GOAL = 0.05
RATE_GOAL = 0.90

# 40 distinct screenshots-to-be: a page-like layout of bars, text and boxes, and a
# photo-like block of noise, so that each PNG weighs about what a real one does.
DRAW_TRAY = """
(async () => {
  const store = await import('/shared/tray-store.js');
  await store.clearTray();
  const shots = [];
  for (let n = 0; n < 40; ++n) {
    const canvas = new OffscreenCanvas(1920, 1080);
    const context = canvas.getContext('2d');
    context.fillStyle = '#f7f8fa';
    context.fillRect(0, 0, 1920, 1080);
    context.fillStyle = `hsl(${n * 9}, 60%, 40%)`;
    context.fillRect(0, 0, 1920, 72);
    context.font = '22px sans-serif';
    for (let line = 0; line < 34; ++line) {
      context.fillStyle = line % 7 ? '#222' : '#0b57d0';
      context.fillText(`Screenshot ${n + 1}, line ${line + 1}: ` +
                       'lorem ipsum dolor sit amet '.repeat(2 + (line * n) % 3), 40, 120 + line * 27);
    }
    for (let box = 0; box < 6; ++box) {
      context.fillStyle = `hsl(${(n * 37 + box * 53) % 360}, 70%, 60%)`;
      context.fillRect(1100 + (box % 2) * 380, 120 + Math.floor(box / 2) * 160, 340, 130);
    }
    const photo = context.createImageData(480, 270);
    crypto.getRandomValues(photo.data.subarray(0, 65536));
    for (let at = 0; at < photo.data.length; at += 4) {
      photo.data[at] = (at / 4) % 480 / 2 + photo.data[at % 65536] / 8;
      photo.data[at + 1] = Math.floor(at / 1920) + photo.data[(at + 1) % 65536] / 8;
      photo.data[at + 2] = 128 + photo.data[(at + 2) % 65536] / 8;
      photo.data[at + 3] = 255;
    }
    context.putImageData(photo, 1180, 640);
    const blob = await canvas.convertToBlob({type: 'image/png'});
    const small = new OffscreenCanvas(160, 90);
    small.getContext('2d').drawImage(canvas, 0, 0, 160, 90);
    shots.push({blob, thumbnail: await small.convertToBlob({type: 'image/png'}),
                bytes: blob.size, width: 1920, height: 1080, title: `bench ${n + 1}`,
                capturedAt: Date.now()});
  }
  await store.addShots(shots);
  new BroadcastChannel('lumensnap').postMessage({type: 'tray'});
  return shots.reduce((sum, shot) => sum + shot.bytes, 0);
})()"""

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

# The floor, in the service worker: the tray's messages prepared first, then only sent.
# The tray is read as the copy reads it, all at once, and that is timed too.
RAW_SEND = """
(async () => {
  const request = (r) => new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });
  const db = await request(indexedDB.open('lumensnap'));
  const tx = db.transaction(['shots', 'state']);
  const [shots, order] = await Promise.all([request(tx.objectStore('shots').getAll()),
                                            request(tx.objectStore('state').get('order'))]);
  const byId = new Map(shots.map((shot) => [shot.id, shot]));
  const reading = performance.now();
  const images = await Promise.all(order.map(async (id) =>
    new Uint8Array(await byId.get(id).blob.arrayBuffer())));
  const readMs = performance.now() - reading;
  const messages = [{op: 'hello', v: 1},
                    {op: 'begin', v: 1, batch: crypto.randomUUID(), count: images.length}];
  for (const [i, bytes] of images.entries()) {
    messages.push({op: 'image', v: 1, index: i + 1, bytes: bytes.length, mime: 'image/png'});
    for (let offset = 0; offset < bytes.length; offset += 98304) {
      messages.push({op: 'chunk', v: 1, index: i + 1, offset,
                     data: bytes.subarray(offset, offset + 98304).toBase64()});
    }
    messages.push({op: 'endImage', v: 1, index: i + 1});
  }
  messages.push({op: 'commit', v: 1});
  const start = performance.now();
  const port = chrome.runtime.connectNative('com.lumensnap.bridge');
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
  return {ms, readMs};
})()"""

# The last copy's transfer alone, from the extension's own measure.
TRANSFER_MS = "performance.getEntriesByName('lumensnap-transfer').at(-1)?.duration ?? null"


def paired(figures, a, b, runs):
    """Per run, a's time over b's: the pairing cancels the machine's drift between runs.
    (median, lower quartile, upper quartile)."""
    ratios = sorted(figures[a][run] / figures[b][run] for run in runs)
    if len(ratios) < 2:
        return (ratios[0],) * 3 if ratios else (float("nan"),) * 3
    low, middle, high = statistics.quantiles(ratios, n=4)
    return middle, low, high


def run(args, scratch, cleanup):
    home = e2e.private_home(scratch)
    user_data = os.path.join(scratch, "user-data")
    installed = subprocess.run(
        [args.installer, home, user_data], capture_output=True, text=True,
        timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    e2e.require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    paths = dict(line.split(" ", 1) for line in installed.stdout.splitlines())
    host_binary, manifest_path = paths["host"], paths["manifest"]
    with open(manifest_path) as f:
        real_manifest = json.load(f)
    null_manifest = dict(real_manifest, path=os.path.abspath(args.null_host))
    programs = {host_binary, os.path.abspath(args.null_host)}
    caches = [os.path.join(home, "Library", "Caches", "LumensnapStore", "Clipboard"),
              os.path.join(home, ".cache", "LumensnapStore", "Clipboard")]

    browser = session.ExtensionBrowser(args.chromium, args.extension, user_data, scratch,
                                       cleanup, flags=e2e.CHROMIUM_FLAGS,
                                       env=dict(os.environ, HOME=home))
    cleanup.append(lambda: e2e.kill_leftovers(host_binary))
    total = browser.pipe.evaluate(browser.reader, DRAW_TRAY, timeout=600)
    e2e.say(f"40 PNGs of 1920x1080 in the tray, {total / 1e6:.1f} MB")

    def use(manifest):
        """Points the host's name at a program, once the last host has ended and with
        an empty cache, so that every run starts alike."""
        e2e.wait_until(lambda: not [pid for pid, sid, exe in e2e.process_table()
                                    if sid == browser.process.pid and exe in programs],
                       HOST_EXIT_TIMEOUT, "the end of the last host")
        for cache in caches:
            if os.path.isdir(cache):
                for name in os.listdir(cache):
                    if name.startswith(("batch-", "partial-")):
                        shutil.rmtree(os.path.join(cache, name), ignore_errors=True)
        with open(manifest_path, "w") as f:
            json.dump(manifest, f)

    attached = {}

    def worker():
        """A DevTools session with the extension's service worker, attached once."""
        # A worker stopped while idle is started again by any message to it.
        browser.pipe.evaluate(browser.reader, "chrome.runtime.sendMessage({}).catch(() => {})")
        target = session.wait_for(browser.worker, session.STEP_TIMEOUT, "the service worker")
        if target["targetId"] not in attached:
            attached[target["targetId"]] = browser.pipe.attach(target["targetId"])
        return attached[target["targetId"]]

    def copy(manifest, expect_files):
        use(manifest)
        result = browser.pipe.evaluate(browser.reader, TIMED_COPY, timeout=300)
        # The do-nothing host's commit reply carries no count.
        e2e.require(result["status"]["kind"] == "copied"
                    and result["status"].get("count", 40) == 40,
                    f"the copy ended {result['status']}")
        transfer = browser.pipe.evaluate(worker(), TRANSFER_MS)
        e2e.require(transfer, "the extension measured no transfer")
        if expect_files:
            read = subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/uri-list",
                                   "-o"], capture_output=True, timeout=10)
            uris = [uri for uri in read.stdout.decode().split("\r\n") if uri]
            e2e.require(len(uris) == 40, f"the clipboard holds {len(uris)} files")
        return {"copy": result["ms"], "transfer": transfer}

    def floor():
        use(null_manifest)
        sent = browser.pipe.evaluate(worker(), RAW_SEND, timeout=300)
        return {"floor": sent["ms"], "read": sent["readMs"]}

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
            e2e.say(f"run {run_index + 1}: " + ", ".join(
                f"{name} {times[run_index]:.0f} ms" for name, times in figures.items()))
    use(real_manifest)

    runs = range(args.runs)
    median = {name: statistics.median(times.values()) for name, times in figures.items()}
    share, share_low, share_high = paired(figures, "host copy", "nothing copy", runs)
    rate, rate_low, rate_high = paired(figures, "floor floor", "nothing transfer", runs)
    whole, whole_low, whole_high = paired(figures, "floor floor", "nothing copy", runs)
    load = open("/proc/loadavg").read().split()[:3]
    print()
    print("| Figure (median of %d runs) | ms | MB/s |" % args.runs)
    print("|---|---|---|")
    for title, name in (("\"Copy\" to verified clipboard, real host", "host copy"),
                        ("- of which the transfer (port opened to commit reply)",
                         "host transfer"),
                        ("\"Copy\" to done, do-nothing host", "nothing copy"),
                        ("- of which the transfer", "nothing transfer"),
                        ("Floor: prepared messages to the do-nothing host", "floor floor"),
                        ("Reading the tray from IndexedDB, all at once", "floor read")):
        print(f"| {title} | {median[name]:.0f} | {total / 1e3 / median[name]:.1f} |")
    print()
    print(f"Batch: 40 PNGs of 1920x1080, {total / 1e6:.1f} MB")
    print(f"The real host adds {(share - 1) * 100:+.1f} % to the copy (paired median, middle "
          f"half {(share_low - 1) * 100:+.1f} to {(share_high - 1) * 100:+.1f} %; goal at most "
          f"{HOST_SHARE_GOAL * 100:.0f} %): {'met' if share - 1 <= HOST_SHARE_GOAL else 'NOT met'}")
    print(f"The extension's transfer runs at {rate * 100:.1f} % of the floor's rate (middle half "
          f"{rate_low * 100:.1f} to {rate_high * 100:.1f} %; goal at least "
          f"{RATE_GOAL * 100:.0f} %): {'met' if rate >= RATE_GOAL else 'NOT met'}")
    print(f"The whole copy, reading the tray included, at {whole * 100:.1f} % of the floor's "
          f"rate (middle half {whole_low * 100:.1f} to {whole_high * 100:.1f} %)")
    print(f"Load average (1, 5, 15 min) at the end: {' '.join(load)}; "
          f"{os.cpu_count()} processors")
    return share - 1 <= HOST_SHARE_GOAL and rate >= RATE_GOAL


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--null-host", required=True, help="the do-nothing host")
    parser.add_argument("--extension", required=True, help="the extension folder as shipped")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--runs", type=int, default=10, help="counted runs of each figure")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folder")
    args = parser.parse_args()

    e2e.require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    return e2e.run_cleaning_up(run, args, "lumensnap-bench-browser-", ["chromium.log"],
                               "the benchmark ran to its end")


if __name__ == "__main__":
    sys.exit(main())
