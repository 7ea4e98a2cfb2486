#!/usr/bin/env python3
"""The browser benchmark: the host's share of a batch in a real browser.

Installs the built host into a fresh test home with the installer core, and
beside it a do-nothing host that answers every message with {"ok":true}; loads
the benchmark extension into headless Chromium, which sends the same batch of
40 PNGs of 1200x800 to each in turn and times every batch, every "commit" and
every start up to the "hello" reply. Prints the medians and the host's share.
Reuses the end-to-end test's helpers for Chromium, processes and the install.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import http.server
import queue

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "e2e"))
import browser_test as e2e  # noqa: E402

NULL_HOST_NAME = "com.lumensnap.nothing"
INSTALL_TIMEOUT = 30
DRAWN_TIMEOUT = 120
REPORT_TIMEOUT = 120  # one whole batch in the slowest run
HOST_EXIT_TIMEOUT = 10
SHARE_GOAL = 0.03


class Server:
    """Loopback HTTP server: /report queues the extension's figures; /tidy waits
    until no host of the browser is left running and removes stored batches, so
    that every batch meets the same empty cache and a free storage lock."""

    def __init__(self, tidy):
        reports = self.reports = queue.Queue()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length))
                if self.path == "/tidy":
                    tidy()
                else:
                    reports.put(body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def next(self, timeout, waiting_for):
        try:
            return self.reports.get(timeout=timeout)
        except queue.Empty:
            raise e2e.TestFailure(f"no report within {timeout} s while waiting for {waiting_for}")

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def install_null_host(args, user_data, origin):
    manifest = {"name": NULL_HOST_NAME, "description": "do-nothing host of the benchmark",
                "path": os.path.abspath(args.null_host), "type": "stdio",
                "allowed_origins": [origin]}
    with open(os.path.join(user_data, "NativeMessagingHosts", NULL_HOST_NAME + ".json"), "w") as f:
        json.dump(manifest, f)


def median_ms(values):
    return statistics.median(values) if values else float("nan")


def run(args, scratch, cleanup):
    home = e2e.private_home(scratch)
    user_data = os.path.join(scratch, "user-data")
    extension = os.path.join(scratch, "extension")
    with open(os.path.join(args.extension, "public-key.b64")) as f:
        origin = f"chrome-extension://{e2e.extension_id(f.read().strip())}/"

    installed = subprocess.run(
        [args.installer, home, user_data], capture_output=True, text=True,
        timeout=INSTALL_TIMEOUT, env=dict(os.environ, HOME=scratch))
    e2e.require(installed.returncode == 0, f"install failed: {installed.stderr.strip()}")
    host_binary = dict(line.split(" ", 1) for line in installed.stdout.splitlines())["host"]
    install_null_host(args, user_data, origin)
    cache = os.path.join(home, "Library", "Caches", "LumensnapStore", "Clipboard")
    chromium = None

    def tidy():
        if chromium is not None:
            e2e.wait_until(lambda: not [p for p, session in e2e.processes_running(host_binary)
                                        if session == chromium.pid],
                           HOST_EXIT_TIMEOUT, "the end of the last host")
        if os.path.isdir(cache):
            for name in os.listdir(cache):
                if name.startswith(("batch-", "partial-")):
                    shutil.rmtree(os.path.join(cache, name), ignore_errors=True)

    server = Server(tidy)
    cleanup.append(server.stop)
    shutil.copytree(args.extension, extension)
    with open(os.path.join(extension, "config.json"), "w") as f:
        json.dump({"port": server.port, "hostName": args.host_name,
                   "nullHostName": NULL_HOST_NAME, "batchRuns": args.batch_runs,
                   "samples": args.samples}, f)

    log = open(os.path.join(scratch, "chromium.log"), "wb")
    chromium = subprocess.Popen(
        [args.chromium, *e2e.CHROMIUM_FLAGS, f"--user-data-dir={user_data}",
         f"--load-extension={extension}", "about:blank"],
        stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
        env=dict(os.environ, HOME=home), start_new_session=True)
    cleanup.append(lambda: e2e.stop_session(chromium))
    cleanup.append(lambda: e2e.kill_leftovers(host_binary))

    drawn = server.next(DRAWN_TIMEOUT, "the extension's drawn images")
    e2e.require(drawn.get("kind") == "drawn", f"the extension reported {drawn}")
    e2e.say(f"the extension drew 40 PNGs, {drawn['bytes'] / 1e6:.1f} MB in all")

    batch = {args.host_name: [], NULL_HOST_NAME: []}
    batch_commit = {args.host_name: [], NULL_HOST_NAME: []}
    hello = {args.host_name: [], NULL_HOST_NAME: []}
    commit = {args.host_name: [], NULL_HOST_NAME: []}
    while True:
        report = server.next(REPORT_TIMEOUT, "the next figure")
        kind = report.get("kind")
        if kind == "failure":
            raise e2e.TestFailure(f"the extension failed: {report['error']}")
        if kind == "done":
            break
        name = report["hostName"]
        if kind == "batch":
            batch[name].append(report["batchMs"])
            batch_commit[name].append(report["commitMs"])
            e2e.say(f"{name}: batch {report['batchMs']:.0f} ms")
        elif kind == "single":
            hello[name].append(report["helloMs"])
            commit[name].append(report["commitMs"])

    host, nothing = args.host_name, NULL_HOST_NAME
    share = median_ms(batch[host]) / median_ms(batch[nothing]) - 1
    load = open("/proc/loadavg").read().split()[:3]
    print()
    print(f"| Figure (median, ms) | Host | Do-nothing host | Samples |")
    print(f"|---|---|---|---|")
    print(f"| Batch of 40 PNGs, start to commit reply | {median_ms(batch[host]):.0f} "
          f"| {median_ms(batch[nothing]):.0f} | {len(batch[host])} |")
    print(f"| Commit of the 40-PNG batch | {median_ms(batch_commit[host]):.1f} "
          f"| {median_ms(batch_commit[nothing]):.1f} | {len(batch_commit[host])} |")
    print(f"| Commit of a 1-PNG batch | {median_ms(commit[host]):.1f} "
          f"| {median_ms(commit[nothing]):.1f} | {len(commit[host])} |")
    print(f"| Start to \"hello\" reply | {median_ms(hello[host]):.1f} "
          f"| {median_ms(hello[nothing]):.1f} | {len(hello[host])} |")
    print()
    print(f"Batch: {drawn['bytes'] / 1e6:.1f} MB of PNG; "
          f"the browser moved {drawn['bytes'] / 1e3 / median_ms(batch[nothing]):.1f} MB/s "
          f"to the do-nothing host")
    print(f"Host's share of the batch time: {share * 100:+.1f} % "
          f"(goal at most {SHARE_GOAL * 100:.0f} %): {'met' if share <= SHARE_GOAL else 'NOT met'}")
    print(f"Load average (1, 5, 15 min) at the end: {' '.join(load)}; "
          f"{os.cpu_count()} processors")
    return share <= SHARE_GOAL


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--installer", required=True,
                        help="the program that installs the host with the installer core")
    parser.add_argument("--null-host", required=True, help="the do-nothing host")
    parser.add_argument("--extension", required=True, help="the benchmark extension's folder")
    parser.add_argument("--host-name", default="com.lumensnap.bridge")
    parser.add_argument("--chromium", default="chromium")
    parser.add_argument("--batch-runs", type=int, default=10, help="counted batches per host")
    parser.add_argument("--samples", type=int, default=20,
                        help="starts and 1-PNG commits per host")
    args = parser.parse_args()

    e2e.require(os.environ.get("DISPLAY"), "DISPLAY is not set: run under tests/with-display")
    scratch = tempfile.mkdtemp(prefix="lumensnap-bench-browser-")
    cleanup = []
    status = 2
    try:
        status = 0 if run(args, scratch, cleanup) else 1
    except (e2e.TestFailure, subprocess.TimeoutExpired) as failure:
        e2e.say(f"FAIL: {failure}")
        log_path = os.path.join(scratch, "chromium.log")
        if os.path.exists(log_path):
            with open(log_path, errors="replace") as f:
                lines = [line for line in f if "dbus" not in line]
            sys.stdout.writelines(lines[-30:])
    finally:
        for step in reversed(cleanup):
            try:
                step()
            except Exception as error:  # cleanup goes on whatever one step says
                e2e.say(f"cleanup: {error}")
        shutil.rmtree(scratch, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
